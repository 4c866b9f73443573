#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvesk {

// A button on a message bar, such as undo.
struct MessageAction {
    QString label;
    std::function<void()> onPressed;
};

struct MessageContent {
    QString text;
    bool failure = false;  // the red failure bar with an error icon
    std::optional<MessageAction> action;
    std::chrono::milliseconds duration{3000};
};

// One transient bar: the text, for a failure an error icon before it, and an optional action.
class MessageBar : public QFrame {
    Q_OBJECT

public:
    MessageBar(const MessageContent& content, QWidget* parent);

    const QString& text() const { return content_.text; }
    bool isFailure() const { return content_.failure; }
    std::chrono::milliseconds duration() const { return content_.duration; }

signals:
    // The bar went (its time ran out, another bar replaced it, it was hidden) without its action pressed.
    void closedWithoutAction();

private:
    friend class MessageBarHost;
    MessageContent content_;
    bool actionPressed_ = false;
};

// Shows transient message bars floating at the bottom of its widget, one at a time, each for its own
// duration. The shell hosts one; screens reach it through of().
class MessageBarHost : public QObject {
    Q_OBJECT

public:
    // How long a bar stays without a duration of its own.
    static constexpr std::chrono::milliseconds defaultDuration{3000};
    static constexpr std::chrono::milliseconds failureDuration{4000};

    explicit MessageBarHost(QWidget* host);

    // The host of the nearest ancestor that has one, else one made for the context's window.
    static MessageBarHost* of(QWidget* context);

    // Replaces the bar showing, if any.
    void show(MessageContent content);
    void showMessage(const QString& text, std::optional<MessageAction> action = std::nullopt);
    void showFailure(const QString& text);
    void hideCurrent();

    MessageBar* current() const { return current_; }
    // Room to keep free under the bars (a bottom navigation bar).
    void setBottomInset(int pixels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* host_;
    QPointer<MessageBar> current_;
    QTimer timer_;
    int bottomInset_ = 0;
};

}  // namespace tarvesk
