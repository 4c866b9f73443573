/*
 * Turns a failed sign-in into one Arabic sentence for the user, and a typed user name into the
 * address sent to the backend. Authentication errors are sorted by kind, code and status; other
 * failures get the no-connection text.
 */
#include "base/features/auth/login_problem.h"

#include "base/core/errors/app_errors.h"

#include <QRegularExpression>

namespace tarvesk {
namespace {

QString _forAuthError(const AuthError& error) {
    // Tested first, before the code and status are read: a transport failure says nothing about
    // the password.
    if (dynamic_cast<const AuthTransportError*>(&error)) {
        return QStringLiteral(u"لا يوجد اتصال بالخادم. تحقق من الإنترنت ثم حاول مرة أخرى. كلمة المرور لم تُفحص بعد.");
    }
    const QString& code = error.code();
    const QString& status = error.status();
    if (code == QLatin1String("user_banned")) return QStringLiteral(u"هذا الحساب موقوف. راجع المسؤول.");
    if (code == QLatin1String("over_request_rate_limit") || status == QLatin1String("429")) {
        return QStringLiteral(u"محاولات كثيرة. انتظر دقيقة ثم حاول مرة أخرى.");
    }
    if (code == QLatin1String("invalid_credentials") || status == QLatin1String("400")) {
        return QStringLiteral(u"اسم المستخدم أو كلمة المرور غير صحيحة.");
    }
    return QStringLiteral(u"تعذر تسجيل الدخول. حاول مرة أخرى.");
}

}  // namespace

QString loginProblem(const std::exception_ptr& failure) {
    try {
        // A null pointer throws nothing and falls through to the last text, like a failure of
        // another type.
        if (failure) std::rethrow_exception(failure);
    } catch (const AuthError& error) {
        return _forAuthError(error);
    } catch (...) {
    }
    return QStringLiteral(u"لا يوجد اتصال بالخادم. تحقق من الإنترنت ثم حاول مرة أخرى. كلمة المرور لم تُفحص بعد.");
}

std::optional<QString> signInAddress(const QString& userName, const QString& domain) {
    // Anchored, so the whole name must match: " Ali.1 " becomes "ali.1" and passes, "ali 1" fails
    // on the inner space.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9._-]+")));
    const QString name = userName.trimmed().toLower();
    if (!pattern.match(name).hasMatch()) return std::nullopt;
    return name + u'@' + domain;
}

}  // namespace tarvesk
