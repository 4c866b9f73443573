/*
 * Shows one frame at a time for the state of the session: the shell, a progress bar or the login
 * screen. The constructor draws the first frame, then listens to the session and starts it. From
 * there each change signal leads to rebuild(), which names the wanted frame by a key and swaps the
 * widget when the key differs. The login screen reaches back through two small coroutines, one for
 * signing in and one for opening the session.
 */
#include "base/features/auth/auth_gate.h"

#include "base/data/services/backend_client.h"
#include "base/features/auth/login_screen.h"
#include "base/features/shell/session_shell.h"
#include "base/features/shell/tarvesk_app.h"

#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

// Made without a parent; rebuild() hands it to the new TarveskApp. The range 0 to 0 turns the bar
// into Qt's endless busy indicator.
QWidget* progressScreen() {
    auto* screen = new QWidget;
    auto* layout = new QVBoxLayout(screen);
    auto* indicator = new QProgressBar;
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedWidth(160);
    layout->addStretch();
    layout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addStretch();
    return screen;
}

// A coroutine with parameters by value, so the e-mail and password live in its own frame while it
// is suspended. The client is held by reference and must outlive the call.
QCoro::Task<void> signInVia(BackendClient& client, QString email, QString password) {
    co_await client.signInWithPassword(std::move(email), std::move(password));
}

// Does nothing when the session is already gone.
QCoro::Task<void> openVia(QPointer<SessionLifecycle> session) {
    if (session) co_await session->open();
}

}  // namespace

AuthGate::AuthGate(BackendClient& client, SecureStore& secrets, QString syncEndpoint, QString flavor,
                   QString appVersion, std::shared_ptr<NotificationService> notifications, QList<AppModule> modules,
                   QWidget* parent, SessionLifecycleOptions options)
    : QWidget(parent),
      session_(client, secrets, std::move(syncEndpoint), std::move(flavor), std::move(appVersion),
               std::move(notifications), std::move(modules), std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Drawn before the session starts, so frame() is set by the end of the constructor whatever
    // start() does.
    rebuild();
    QObject::connect(&session_, &SessionLifecycle::changed, this, &AuthGate::rebuild);
    session_.start();
}

AuthGate::~AuthGate() {
    // The shell's screens watch the session's container, so they go while it still stands.
    delete frame_;
    frame_ = nullptr;
}

void AuthGate::rebuild() {
    QString key;
    QWidget* home = nullptr;
    if (ProviderContainer* const container = session_.container()) {
        // The container's address tells one session from the next, so a new container gets a new
        // shell and a repeated signal for the same one keeps the user's place.
        key = u"session:"_s + QString::number(reinterpret_cast<quintptr>(container));
        if (frame_ && frameKey_ == key) return;
        home = new SessionShell(*container);
    } else if (session_.isOpening()) {
        key = u"opening"_s;
        if (frame_ && frameKey_ == key) return;
        home = progressScreen();
    } else {
        const QString problem = session_.openError().value_or(QString());
        // The failure text is part of the key: the same text keeps the login screen with what was
        // typed, another text builds a new one.
        key = u"signed-out:"_s + problem;
        if (frame_ && frameKey_ == key) return;
        BackendClient& client = session_.client();
        const QPointer<SessionLifecycle> session(&session_);
        home = new LoginScreen(
            [&client](QString email, QString password) {
                return signInVia(client, std::move(email), std::move(password));
            },
            [session] { return openVia(session); }, problem);
    }
    auto* next = new TarveskApp(home, this);
    // The change signal can come while a coroutine of the old login screen is still running, so
    // the old frame is hidden now and deleted from the event loop.
    if (frame_) {
        frame_->hide();
        frame_->deleteLater();
    }
    layout()->addWidget(next);
    frame_ = next;
    frameKey_ = key;
    emit frameChanged();
}

}  // namespace tarvesk
