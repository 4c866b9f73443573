#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvesk {

// What the sign-in gate shows while no session is open: user name and password, signing in, then
// asking the gate to open the user's data. Shows why a sign-in failed, or the gate's own failure text.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    // Signs in to the backend with the e-mail address and password; fails with the backend client's
    // authentication failures.
    using SignIn = std::function<QCoro::Task<void>(QString email, QString password)>;
    // The gate's open operation.
    using OnSignedIn = std::function<QCoro::Task<void>()>;

    LoginScreen(SignIn signIn, OnSignedIn onSignedIn, QString message = {}, QWidget* parent = nullptr,
                QString domain = defaultDomain());

    static QString defaultDomain();

    // One sign-in attempt; does nothing while one runs.
    QCoro::Task<void> login();

    bool isBusy() const { return busy_; }
    // The problem text shown, or empty.
    QString problemText() const;

private:
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);
    void toggleShowPassword();

    SignIn signIn_;
    OnSignedIn onSignedIn_;
    QString message_;
    QString domain_;
    bool busy_ = false;
    bool showPassword_ = false;
    std::optional<QString> problem_;

    QLineEdit* userName_;
    QLineEdit* password_;
    QAction* passwordToggle_;
    QLabel* problemLabel_;
    QPushButton* button_;
};

}  // namespace tarvesk
