#pragma once

#include "base/providers/session/session_lifecycle.h"

#include <QWidget>

namespace tarvesk {

class TarveskApp;

// The root screen: the login screen while no session is open, a progress screen while one opens, and
// the session's shell, in the session's state container, while one is open. The session itself (opening,
// closing, access checks, sign-out) is its SessionLifecycle's; the gate only picks the frame to show.
class AuthGate : public QWidget {
    Q_OBJECT

public:
    AuthGate(BackendClient& client, SecureStore& secrets, QString syncEndpoint, QString flavor, QString appVersion,
             std::shared_ptr<NotificationService> notifications, QList<AppModule> modules, QWidget* parent = nullptr,
             SessionLifecycleOptions options = {});
    // The frame goes first, then the session closes, keeping its data, without waiting for the close.
    ~AuthGate() override;

    SessionLifecycle& session() { return session_; }
    const SessionLifecycle& session() const { return session_; }
    // The frame shown now.
    TarveskApp* frame() const { return frame_; }

signals:
    // The gate now shows another frame.
    void frameChanged();

private:
    void rebuild();

    SessionLifecycle session_;
    TarveskApp* frame_ = nullptr;
    QString frameKey_;
};

}  // namespace tarvesk
