/*
 * Chooses the user's sentence by the failure's dynamic type, one test after another, and turns to
 * the failure's own text when no type matches. The pointer form rethrows to reach the object, then
 * hands it to the reference form.
 */
#include "base/core/errors/friendly_error.h"

#include "base/core/errors/app_errors.h"

#include <QRegularExpression>

namespace tarvesk {
namespace {

// Compiled once, on first use. It matches a single character, so one Arabic letter anywhere is
// enough.
const QRegularExpression& _arabic() {
    static const QRegularExpression pattern(QStringLiteral(u"[\u0600-\u06FF]"));
    return pattern;
}

// Anchored at the start, so the same words further inside a message stay.
const QRegularExpression& _prefix() {
    static const QRegularExpression pattern(QStringLiteral(R"(^(Exception|Bad state|Invalid argument\(s\)): )"));
    return pattern;
}

QString _unexpected() { return QStringLiteral(u"حدث خطأ غير متوقع. حاول مرة أخرى."); }

QString _noConnection() { return QStringLiteral(u"لا يوجد اتصال بالإنترنت. التغيير محفوظ على الهاتف وسيُرسل لاحقاً."); }

// A null or unlisted code matches none of the comparisons and gets the last, general text.
QString _backendRefusal(const QString& code) {
    if (code == QLatin1String("42501")) return QStringLiteral(u"ليست لديك صلاحية لهذا الإجراء.");
    if (code == QLatin1String("23505")) return QStringLiteral(u"هذا السجل موجود بالفعل.");
    if (code == QLatin1String("23503")) return QStringLiteral(u"هذا السجل مرتبط ببيانات أخرى.");
    return QStringLiteral(u"رفض الخادم هذا الطلب. حاول مرة أخرى، وإن تكرر أخبر الإدارة.");
}

// Takes an AppError's message directly, which spares the way through UTF-8 and back.
QString _textForm(const std::exception& error) {
    if (const auto* own = dynamic_cast<const AppError*>(&error)) return own->message();
    return QString::fromUtf8(error.what());
}

// The prefix comes off before the test: "Exception: " followed by an Arabic sentence gives the
// sentence alone, while "Bad state: closed" ends as the generic text.
QString _arabicOrGeneric(const std::exception& error) {
    QString text = _textForm(error);
    const QRegularExpressionMatch prefix = _prefix().match(text);
    if (prefix.hasMatch()) text.remove(0, prefix.capturedLength());
    if (_arabic().match(text).hasMatch()) return text;
    return _unexpected();
}

}  // namespace

QString friendlyError(const std::exception& error) {
    if (const auto* message = dynamic_cast<const UserMessage*>(&error)) return message->message();
    if (const auto* refusal = dynamic_cast<const BackendError*>(&error)) return _backendRefusal(refusal->code());
    if (dynamic_cast<const NetworkError*>(&error) || dynamic_cast<const TimeoutError*>(&error)) {
        return _noConnection();
    }
    if (dynamic_cast<const AuthError*>(&error)) return QStringLiteral(u"انتهت الجلسة. سجّل الدخول من جديد.");
    if (dynamic_cast<const FormatError*>(&error)) return QStringLiteral(u"القيمة المدخلة غير صحيحة.");
    return _arabicOrGeneric(error);
}

QString friendlyError(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined, hence the check. Something thrown that is no
    // std::exception falls through the empty catch to the generic text.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return friendlyError(e);
        } catch (...) {
        }
    }
    return _unexpected();
}

}  // namespace tarvesk
