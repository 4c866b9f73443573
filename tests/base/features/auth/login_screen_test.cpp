/*
 * Drives a LoginScreen through its fields and button, with a fake sign-in coroutine where the
 * backend would be. make() has to run first, because the other helpers look up child widgets of
 * the screen it builds. An accepted click or Enter runs the fake sign-in, which records its
 * arguments and then does what the test chose; after a success the screen calls the opening
 * callback, which counts. Tests then compare the recorded arguments, that count and the visible
 * problem text.
 */
#include "base/features/auth/login_screen.h"

#include "base/core/errors/app_errors.h"
#include "tests/base/core/state/gate.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace tarvesk {
namespace {

const QString kDomain = QStringLiteral("plant.local");
const QString kBadUser = QStringLiteral(u"أدخل اسم المستخدم");

class LoginScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // A screen whose sign-in records its arguments and then does what `outcome` says.
    void make(std::function<QCoro::Task<void>()> outcome, QString message = {}) {
        // Both arguments are taken by value, so they live in the coroutine's own frame. They are
        // recorded before the wait, so a sign-in that hangs or fails is counted too.
        signIn_ = [this, outcome](QString email, QString password) -> QCoro::Task<void> {
            emails_ << email;
            passwords_ << password;
            co_await outcome();
        };
        auto onSignedIn = [this]() -> QCoro::Task<void> {
            ++opened_;
            co_return;
        };
        // A second make() in one test replaces the screen, but emails_, passwords_ and opened_
        // keep what they gathered.
        screen_ = std::make_unique<LoginScreen>(signIn_, onSignedIn, std::move(message), nullptr, kDomain);
        screen_->resize(480, 640);
        // shownProblem() relies on isVisible(), which is false for a child of a window that is not
        // shown.
        screen_->show();
    }

    void type(const QString& user, const QString& password) {
        test::child<QLineEdit>(screen_.get(), QStringLiteral("UserNameInput"))->setText(user);
        test::child<QLineEdit>(screen_.get(), QStringLiteral("PasswordInput"))->setText(password);
    }

    QPushButton* button() { return test::child<QPushButton>(screen_.get(), QStringLiteral("LoginButton")); }
    // A hidden label counts as no problem, whatever text it still holds.
    QString shownProblem() {
        auto* label = test::child<QLabel>(screen_.get(), QStringLiteral("LoginProblem"));
        return label->isVisible() ? label->text() : QString();
    }
    // Waits for the idle state and not for a busy phase first, so it also fits a name refused
    // before any sign-in starts.
    void signInAndSettle() {
        QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(test::spinUntil([this] { return !screen_->isBusy(); }));
    }

    LoginScreen::SignIn signIn_;
    QStringList emails_;
    QStringList passwords_;
    int opened_ = 0;
    // Declared last and so destroyed first, while the lists and the counter that the callbacks
    // write to still exist.
    std::unique_ptr<LoginScreen> screen_;
};

QCoro::Task<void> succeed() { co_return; }

TEST_F(LoginScreenTest, RefusesABadUserNameWithoutAskingTheBackend) {
    make(succeed);
    // Empty, only blanks, a blank inside, letters outside ASCII, and an "@": none of them can form
    // an address.
    for (const QString& name : {QString(), QStringLiteral("  "), QStringLiteral("shift lead"),
                                QStringLiteral(u"\u0639\u0644\u064a"), QStringLiteral("me@plant")}) {
        type(name, QStringLiteral("secret"));
        signInAndSettle();
        EXPECT_EQ(shownProblem(), kBadUser) << name.toStdString();
    }
    // emails_ gathers over the whole test, so one check covers all five names.
    EXPECT_TRUE(emails_.isEmpty());
    EXPECT_EQ(button()->text(), QStringLiteral(u"دخول"));
    EXPECT_TRUE(button()->isEnabled());
}

TEST_F(LoginScreenTest, SignsInWithTheFormedAddressAndTheUntrimmedPasswordThenOpens) {
    make(succeed);
    // The name is trimmed and put in lower case, but the blanks in the password are part of it and
    // must arrive unchanged.
    type(QStringLiteral("  Shift.Lead_2  "), QStringLiteral(" pass word "));
    signInAndSettle();
    EXPECT_EQ(emails_, QStringList{QStringLiteral("shift.lead_2@plant.local")});
    EXPECT_EQ(passwords_, QStringList{QStringLiteral(" pass word ")});
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(shownProblem(), QString());
}

TEST_F(LoginScreenTest, ShowsTheTextOfEachSignInFailure) {
    // The error code is told apart before the status: "user_banned" and "invalid_credentials" both
    // come with 400 and differ in text. Without a code, 429 still gives the text for too many
    // attempts, and 500 falls to the general one.
    const struct {
        std::function<void()> fail;
        QString text;
    } cases[] = {
        {[] { throw AuthTransportError(QStringLiteral("no route")); },
         QStringLiteral(u"لا يوجد اتصال بالخادم. تحقق من الإنترنت ثم حاول مرة أخرى. كلمة المرور لم تُفحص بعد.")},
        {[] { throw AuthError(QStringLiteral("x"), QStringLiteral("user_banned"), QStringLiteral("400")); },
         QStringLiteral(u"هذا الحساب موقوف. راجع المسؤول.")},
        {[] { throw AuthError(QStringLiteral("x"), QStringLiteral("over_request_rate_limit"), QStringLiteral("429")); },
         QStringLiteral(u"محاولات كثيرة. انتظر دقيقة ثم حاول مرة أخرى.")},
        {[] { throw AuthError(QStringLiteral("x"), {}, QStringLiteral("429")); },
         QStringLiteral(u"محاولات كثيرة. انتظر دقيقة ثم حاول مرة أخرى.")},
        {[] { throw AuthError(QStringLiteral("x"), QStringLiteral("invalid_credentials"), QStringLiteral("400")); },
         QStringLiteral(u"اسم المستخدم أو كلمة المرور غير صحيحة.")},
        {[] { throw AuthError(QStringLiteral("x"), {}, QStringLiteral("500")); },
         QStringLiteral(u"تعذر تسجيل الدخول. حاول مرة أخرى.")},
    };
    for (const auto& c : cases) {
        const auto fail = c.fail;
        // The co_return makes this lambda a coroutine, so what fail() throws is kept in the task
        // and comes out at the co_await inside signIn_.
        make([fail]() -> QCoro::Task<void> {
            fail();
            co_return;
        });
        type(QStringLiteral("lead"), QStringLiteral("wrong"));
        signInAndSettle();
        EXPECT_EQ(shownProblem(), c.text);
        EXPECT_EQ(opened_, 0);
        EXPECT_TRUE(button()->isEnabled());
    }
}

TEST_F(LoginScreenTest, WhileSigningInTheButtonAndEnterDoNothing) {
    test::Gate<bool> answer;
    make([&answer]() -> QCoro::Task<void> { co_await answer.wait(); });
    type(QStringLiteral("lead"), QStringLiteral("secret"));
    // Clicked directly, since signInAndSettle() would wait for an end that cannot come while the
    // gate is closed.
    QTest::mouseClick(button(), Qt::LeftButton);
    test::spin(10);
    EXPECT_TRUE(screen_->isBusy());
    EXPECT_EQ(button()->text(), QStringLiteral(u"جارٍ الدخول…"));
    EXPECT_FALSE(button()->isEnabled());

    // Enter in the password field is the other way to sign in; neither way may start a second one
    // while the first runs.
    QTest::keyClick(test::child<QLineEdit>(screen_.get(), QStringLiteral("PasswordInput")), Qt::Key_Return);
    QTest::mouseClick(button(), Qt::LeftButton);
    test::spin(10);
    EXPECT_EQ(emails_.size(), 1);

    answer.open(true);
    ASSERT_TRUE(test::spinUntil([this] { return !screen_->isBusy(); }));
    EXPECT_EQ(button()->text(), QStringLiteral(u"دخول"));
    EXPECT_EQ(opened_, 1);

    // Once idle, the same key works again, which shows that it was the busy state that held it
    // back.
    QTest::keyClick(test::child<QLineEdit>(screen_.get(), QStringLiteral("PasswordInput")), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([this] { return emails_.size() == 2; }));
}

TEST_F(LoginScreenTest, ShowsTheGatesTextUntilAProblemOfItsOwn) {
    const QString gateText = QStringLiteral("gate text");
    make(succeed, gateText);
    // The message given at construction is visible at once, before any attempt.
    EXPECT_EQ(shownProblem(), gateText);
    type(QStringLiteral("a b"), QStringLiteral("secret"));
    signInAndSettle();
    EXPECT_EQ(shownProblem(), kBadUser);
}

TEST_F(LoginScreenTest, ThePasswordIsHiddenUntilTheEyeIsPressed) {
    make(succeed);
    auto* password = test::child<QLineEdit>(screen_.get(), QStringLiteral("PasswordInput"));
    auto* toggle = test::child<QAction>(screen_.get(), QStringLiteral("PasswordToggle"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The tooltip names what the next press will do, so it changes together with the echo mode.
    EXPECT_EQ(toggle->toolTip(), QStringLiteral(u"إظهار كلمة المرور"));
    toggle->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral(u"إخفاء كلمة المرور"));
    toggle->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST_F(LoginScreenTest, EnterInTheUserNameMovesToThePassword) {
    make(succeed);
    // A widget has focus only in the active window, and showing a window does not ensure that it
    // is active.
    QApplication::setActiveWindow(screen_.get());
    auto* user = test::child<QLineEdit>(screen_.get(), QStringLiteral("UserNameInput"));
    user->setFocus();
    QTest::keyClick(user, Qt::Key_Return);
    EXPECT_TRUE(test::child<QLineEdit>(screen_.get(), QStringLiteral("PasswordInput"))->hasFocus());
    EXPECT_TRUE(emails_.isEmpty());
}

}  // namespace
}  // namespace tarvesk
