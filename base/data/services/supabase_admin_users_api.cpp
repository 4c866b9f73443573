/*
 * Turns each account operation into a JSON body with an action name and sends it through one
 * shared coroutine to the backend function. That coroutine also translates failures for the user:
 * a refusal is read from the status and JSON body of the answer, while another application error
 * becomes a message about the connection. Codes are looked up in a fixed table, and a code without
 * an entry gets a general text.
 */
#include "base/data/services/supabase_admin_users_api.h"

#include "base/data/services/backend_client.h"

#include <QHash>
#include <QJsonDocument>

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

// Built on the first call and shared afterwards; the language makes that first initialisation
// thread-safe. Three codes about a malformed request deliberately lead to one text.
const QHash<QString, QString>& messages() {
    static const QHash<QString, QString> table{
        {QStringLiteral("forbidden"), QStringLiteral(u"ليست لديك صلاحية إدارة المستخدمين.")},
        {QStringLiteral("not_signed_in"), QStringLiteral(u"انتهت الجلسة. سجّل الدخول من جديد.")},
        {QStringLiteral("invalid_username"),
         QStringLiteral(u"اسم المستخدم يجب أن يكون من 3 إلى 32 حرفاً إنجليزياً صغيراً أو رقماً (ويُسمح بالنقطة والشرطة).")},
        {QStringLiteral("username_taken"), QStringLiteral(u"اسم المستخدم مستخدم بالفعل.")},
        {QStringLiteral("weak_password"), QStringLiteral(u"كلمة المرور قصيرة: 12 حرفاً على الأقل.")},
        {QStringLiteral("long_password"), QStringLiteral(u"كلمة المرور طويلة: 128 حرفاً على الأكثر.")},
        {QStringLiteral("invalid_display_name"),
         QStringLiteral(u"الاسم الظاهر من 1 إلى 64 حرفاً، بدون أسطر جديدة أو رموز تحكم.")},
        {QStringLiteral("busy"), QStringLiteral(u"الخادم مشغول الآن. حاول مرة أخرى بعد قليل.")},
        {QStringLiteral("unknown_role"), QStringLiteral(u"الدور غير موجود.")},
        {QStringLiteral("user_not_found"), QStringLiteral(u"المستخدم غير موجود.")},
        {QStringLiteral("last_manager"),
         QStringLiteral(u"لا يمكن تنفيذ ذلك: لن يبقى أي مستخدم يستطيع إدارة الحسابات.")},
        {QStringLiteral("cannot_deactivate_self"), QStringLiteral(u"لا يمكنك إيقاف حسابك أنت.")},
        {QStringLiteral("missing_field"), QStringLiteral(u"البيانات المرسلة غير مكتملة.")},
        {QStringLiteral("invalid_body"), QStringLiteral(u"البيانات المرسلة غير مكتملة.")},
        {QStringLiteral("unknown_action"), QStringLiteral(u"البيانات المرسلة غير مكتملة.")},
    };
    return table;
}

}  // namespace

// A missing code and an unlisted one end at the same general text, so a code added on the server
// still shows a message before it gets a row in the table.
QString adminUsersMessage(const std::optional<QString>& code) {
    if (code) {
        if (const auto found = messages().constFind(*code); found != messages().cend()) return *found;
    }
    return QStringLiteral(u"تعذر تنفيذ العملية على الخادم.");
}

AdminUsersException adminUsersRefusal(int status, const QByteArray& body) {
    // Text that is not JSON, or JSON whose top level is not an object, becomes an empty object
    // here. The lookups below then find nothing instead of failing.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    std::optional<QString> code;
    if (const QJsonValue error = object.value(QStringLiteral("error")); error.isString()) code = error.toString();

    // A 404 without a code is read as the function itself being absent. A 404 that carries a code,
    // such as user_not_found, goes on to the table.
    if (!code && status == 404)
        return AdminUsersException(QStringLiteral(u"خدمة إدارة المستخدمين غير مفعّلة على الخادم بعد."));
    QString message = adminUsersMessage(code);
    // These two codes have no table entry, so the general text comes first and the server's detail
    // follows on a second line.
    if (code == QStringLiteral("auth_error") || code == QStringLiteral("database_error"))
        message += u'\n' + object.value(QStringLiteral("detail")).toString();
    return AdminUsersException(message, code);
}

// The body is taken by value, so the coroutine owns it while it is suspended.
QCoro::Task<void> SupabaseAdminUsersApi::call(QJsonObject body) {
    try {
        co_await backend_.invokeFunction(QStringLiteral("admin-users"), std::move(body));
    } catch (const BackendRefusal& refusal) {
        // Stands before the AppError handler because handlers are tried in order. What is thrown
        // here is not caught by the handler beside it, so the specific message reaches the caller.
        throw adminUsersRefusal(refusal.status(), refusal.body());
    } catch (const AppError&) {
        // No answer of the function: no connection, a time-out, an unreadable answer.
        throw AdminUsersException(QStringLiteral(u"تعذر الاتصال بالخادم. إدارة المستخدمين تحتاج إنترنت."));
    }
}

// The bodies are built outside any coroutine: each operation only hands its body to the call.
QCoro::Task<void> SupabaseAdminUsersApi::createUser(QString username, QString password, QString displayName,
                                                    QString role) {
    return call({{u"action"_s, u"create"_s},
                 {u"username"_s, username},
                 {u"password"_s, password},
                 {u"display_name"_s, displayName},
                 {u"role"_s, role}});
}

QCoro::Task<void> SupabaseAdminUsersApi::setActive(QString userId, bool active) {
    return call({{u"action"_s, u"set_active"_s}, {u"user_id"_s, userId}, {u"active"_s, active}});
}

QCoro::Task<void> SupabaseAdminUsersApi::resetPassword(QString userId, QString password) {
    return call({{u"action"_s, u"reset_password"_s}, {u"user_id"_s, userId}, {u"password"_s, password}});
}

QCoro::Task<void> SupabaseAdminUsersApi::setRole(QString userId, QString role) {
    return call({{u"action"_s, u"set_role"_s}, {u"user_id"_s, userId}, {u"role"_s, role}});
}

QCoro::Task<void> SupabaseAdminUsersApi::setUsername(QString userId, QString username) {
    return call({{u"action"_s, u"set_username"_s}, {u"user_id"_s, userId}, {u"username"_s, username}});
}

}  // namespace tarvesk
