/*
 * Builds the sign-in form and runs one attempt at a time. The button and the Return key both lead
 * to login(), which turns the user name into an address, awaits the sign-in and then the gate's
 * open operation, and reports a failure through setProblem(). The busy flag guards the whole
 * attempt. The text given by the gate stands in the problem label whenever the form has no problem
 * of its own.
 */
#include "base/features/auth/login_screen.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/auth/login_problem.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/styling.h"
#include "tarvesk/build_settings.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// The object name is set here for both inputs; the left-to-right direction holds although the
// labels around them are Arabic.
QLineEdit* _input(QWidget* parent, const QString& name) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(name);
    input->setLayoutDirection(Qt::LeftToRight);  // Latin user names and passwords
    return input;
}

QLabel* _fieldLabel(const QString& text, QLineEdit* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("fieldLabel", true);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

LoginScreen::LoginScreen(SignIn signIn, OnSignedIn onSignedIn, QString message, QWidget* parent, QString domain)
    : QWidget(parent),
      signIn_(std::move(signIn)),
      onSignedIn_(std::move(onSignedIn)),
      message_(std::move(message)),
      domain_(std::move(domain)) {
    setObjectName(QStringLiteral("Page"));
    setAttribute(Qt::WA_StyledBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto* form = new QWidget(this);
    form->setMaximumWidth(400);
    form->setMinimumWidth(280);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = Styling::label(QStringLiteral(u"تسجيل الدخول"), TextRole::headlineLarge, form);
    title->setObjectName(QStringLiteral("LoginTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(28);

    userName_ = _input(form, QStringLiteral("UserNameInput"));
    userName_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    userName_->setAccessibleName(QStringLiteral(u"اسم المستخدم"));
    column->addWidget(_fieldLabel(QStringLiteral(u"اسم المستخدم"), userName_, form));
    column->addSpacing(6);
    column->addWidget(userName_);
    column->addSpacing(18);

    password_ = _input(form, QStringLiteral("PasswordInput"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                   Qt::ImhNoAutoUppercase);
    password_->setAccessibleName(QStringLiteral(u"كلمة المرور"));
    passwordToggle_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    passwordToggle_->setObjectName(QStringLiteral("PasswordToggle"));
    column->addWidget(_fieldLabel(QStringLiteral(u"كلمة المرور"), password_, form));
    column->addSpacing(6);
    column->addWidget(password_);
    column->addSpacing(14);

    problemLabel_ = new QLabel(form);
    problemLabel_->setObjectName(QStringLiteral("LoginProblem"));
    problemLabel_->setProperty("textStyle", textRoleName(TextRole::bodyMedium));
    problemLabel_->setProperty("tone", QStringLiteral("danger"));
    problemLabel_->setAlignment(Qt::AlignCenter);
    problemLabel_->setWordWrap(true);
    column->addWidget(problemLabel_);
    column->addSpacing(14);

    button_ = Styling::button(QStringLiteral(u"دخول"), QStringLiteral("filled"), form);
    button_->setObjectName(QStringLiteral("LoginButton"));
    column->addWidget(button_);

    outer->addWidget(form, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    setTabOrder(userName_, password_);
    setTabOrder(password_, button_);

    // Return in the user name moves on to the password; Return in the password starts the attempt.
    connect(userName_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (!busy_) login();  // runs on by itself
    });
    connect(button_, &QPushButton::clicked, this, [this] { login(); });
    connect(passwordToggle_, &QAction::triggered, this, &LoginScreen::toggleShowPassword);

    // Starts as true because toggleShowPassword() flips it first: the call ends with false, the
    // password masked and the "show" icon and tooltip set.
    showPassword_ = true;
    toggleShowPassword();  // hidden at first, with its icon and tooltip
    // With no problem yet, this shows the gate's message, or hides the label when that is empty.
    setProblem(std::nullopt);
}

QString LoginScreen::defaultDomain() { return QString::fromUtf8(build::kSignInDomain); }

// Asks isHidden() and not isVisible(), which would be false for a label whose window is not shown
// yet.
QString LoginScreen::problemText() const { return problemLabel_->isHidden() ? QString() : problemLabel_->text(); }

// The checks up to the first co_await run at once in the caller, so the busy flag is set before a
// second click can be handled.
QCoro::Task<void> LoginScreen::login() {
    if (busy_) co_return;
    const std::optional<QString> email = signInAddress(userName_->text(), domain_);
    // This also catches names with characters that signInAddress() refuses, such as Arabic letters
    // or inner spaces, with the same text as an empty name. The busy flag is still false here, so
    // there is nothing to undo.
    if (!email) {
        setProblem(QStringLiteral(u"أدخل اسم المستخدم"));
        co_return;
    }
    // Taken as typed, without the trimming that the user name gets.
    const QString password = password_->text();
    setBusy(true);
    // Clears the problem of the last attempt; the gate's message, if there is one, comes back in
    // its place.
    setProblem(std::nullopt);

    // Copies: this screen may be gone (replaced by the gate) when the calls return.
    const SignIn signIn = signIn_;
    const OnSignedIn onSignedIn = onSignedIn_;
    // Turns null when the screen is deleted, which is how the code after the awaits learns whether
    // it may touch members.
    const QPointer<LoginScreen> self(this);
    std::exception_ptr failure;
    try {
        co_await signIn(*email, password);
        // Runs only when the sign-in did not throw. Both steps share one handler, so a failed open
        // is worded by loginProblem() too.
        co_await onSignedIn();
    } catch (...) {
        // Kept for later, because the screen must be checked before the failure can be shown.
        failure = std::current_exception();
    }
    // After a successful open the gate has usually replaced this screen, so nothing below may run
    // on it.
    if (!self) co_return;
    if (failure) setProblem(loginProblem(failure));
    // Reached after success as well, so a screen that is still there can be used again.
    setBusy(false);
}

// Flag, button and caption change together. The inputs stay editable, which is harmless to the
// running attempt: it works on copies of their text.
void LoginScreen::setBusy(bool busy) {
    busy_ = busy;
    button_->setEnabled(!busy);
    button_->setText(busy ? QStringLiteral(u"جارٍ الدخول…") : QStringLiteral(u"دخول"));
}

void LoginScreen::setProblem(std::optional<QString> problem) {
    problem_ = std::move(problem);
    // A problem that is set but empty hides the label; only a missing one falls back to the
    // message.
    const QString shown = problem_ ? *problem_ : message_;
    problemLabel_->setText(shown);
    problemLabel_->setVisible(!shown.isEmpty());
    if (!shown.isEmpty()) {
        // The label does not take the focus, so a screen reader is told of the new text by an
        // alert event.
        QAccessibleEvent event(problemLabel_, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void LoginScreen::toggleShowPassword() {
    showPassword_ = !showPassword_;
    password_->setEchoMode(showPassword_ ? QLineEdit::Normal : QLineEdit::Password);
    // The colour is read at each toggle, so the icon takes the one in force at that moment.
    const QColor color = SignalColors::of(this).inkMuted;
    passwordToggle_->setIcon(AppIcons::icon(showPassword_ ? AppIcon::visibilityOff : AppIcon::visibility, color));
    passwordToggle_->setToolTip(showPassword_ ? QStringLiteral(u"إخفاء كلمة المرور")
                                              : QStringLiteral(u"إظهار كلمة المرور"));
}

}  // namespace tarvesk
