/*
 * Pins how a failed sign-in becomes the text a user reads, and how a typed user name becomes a
 * sign-in address or is refused. Both are checked as plain calls, without a backend or a window.
 */
#include "base/features/auth/login_problem.h"

#include "base/core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvesk {
namespace {

// Either argument may be {}, a null string, to model an answer that lacks the code or the status.
std::exception_ptr auth(const QString& code, const QString& status) {
    return std::make_exception_ptr(AuthError(QStringLiteral("refused"), code, status));
}

TEST(LoginProblem, MapsEachFailureToItsTextFirstMatchWins) {
    const QString network =
        QStringLiteral(u"لا يوجد اتصال بالخادم. تحقق من الإنترنت ثم حاول مرة أخرى. كلمة المرور لم تُفحص بعد.");
    const QString banned = QStringLiteral(u"هذا الحساب موقوف. راجع المسؤول.");
    const QString rate = QStringLiteral(u"محاولات كثيرة. انتظر دقيقة ثم حاول مرة أخرى.");
    const QString invalid = QStringLiteral(u"اسم المستخدم أو كلمة المرور غير صحيحة.");
    const QString generic = QStringLiteral(u"تعذر تسجيل الدخول. حاول مرة أخرى.");
    const struct {
        // May be null, which is expected to give the network text like an unknown exception type.
        std::exception_ptr failure;
        QString text;
    } cases[] = {
        {std::make_exception_ptr(AuthTransportError(QStringLiteral("no route"))), network},
        {std::make_exception_ptr(NetworkError(QStringLiteral("socket"))), network},
        {std::make_exception_ptr(std::runtime_error("anything")), network},
        {nullptr, network},
        {auth(QStringLiteral("user_banned"), QStringLiteral("400")), banned},
        {auth(QStringLiteral("over_request_rate_limit"), QStringLiteral("400")), rate},
        {auth({}, QStringLiteral("429")), rate},
        {auth(QStringLiteral("invalid_credentials"), {}), invalid},
        {auth({}, QStringLiteral("400")), invalid},
        {auth(QStringLiteral("unexpected_failure"), QStringLiteral("500")), generic},
        {auth({}, {}), generic},
    };
    // The code outranks the status: user_banned with 400 gives the banned text, while 400 without
    // a code means wrong credentials. Likewise 429 alone is enough for the rate text.
    for (const auto& c : cases) EXPECT_EQ(loginProblem(c.failure), c.text);
}

TEST(SignInAddress, TrimsLowerCasesAndRefusesAnythingElse) {
    const QString domain = QStringLiteral("plant.local");
    // Outer spaces go and capitals are lowered, while the dot, underscore and digit stay.
    EXPECT_EQ(signInAddress(QStringLiteral("  Shift.Lead_2  "), domain), QStringLiteral("shift.lead_2@plant.local"));
    EXPECT_EQ(signInAddress(QStringLiteral("a-b"), domain), QStringLiteral("a-b@plant.local"));
    // Trimming helps only at the ends: an inner space or line break refuses the name, as do an @
    // and letters outside ASCII. A blank name is refused too, so no address starts with the @.
    for (const QString& refused :
         {QString(), QStringLiteral("   "), QStringLiteral("shift lead"), QStringLiteral(u"\u0639\u0644\u064a"),
          QStringLiteral("me@plant"), QStringLiteral("a\nb"), QStringLiteral(u"caf\u00e9")}) {
        EXPECT_EQ(signInAddress(refused, domain), std::nullopt) << refused.toStdString();
    }
}

}  // namespace
}  // namespace tarvesk
