/*
 * Builds a message bar and keeps at most one current on its host widget. show() drops the present
 * bar, makes the next as a child of the host, wires its button, places it and starts the timer.
 * The timeout, the button and the next show() all end in hideCurrent(), which emits the bar's
 * closedWithoutAction() unless its button was pressed. Resizes of the host, seen through an event
 * filter, place the bar again.
 */
#include "base/features/widgets/message_bar_host.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/styling.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tarvesk {
namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 640;

}  // namespace

MessageBar::MessageBar(const MessageContent& content, QWidget* parent)
    : QFrame(parent),
      content_(content) {
    setObjectName(QStringLiteral("MessageBar"));
    if (content.failure) setProperty("signal", QStringLiteral("danger"));
    const SignalColors colors = SignalColors::of(parent);

    auto* row = new QHBoxLayout(this);
    Styling::setDirectionalMargins(row, parent, 16, 10, content.action ? 8 : 16, 10);
    row->setSpacing(12);
    if (content.failure) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("MessageBarIcon"));
        icon->setPixmap(AppIcons::pixmap(AppIcon::errorOutline, 22, colors.danger.onFill, devicePixelRatioF()));
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* label = new QLabel(content.text, this);
    label->setObjectName(QStringLiteral("MessageBarText"));
    label->setWordWrap(true);
    label->setMinimumHeight(28);
    row->addWidget(label, 1);
    if (content.action) {
        auto* button = new QPushButton(content.action->label, this);
        button->setObjectName(QStringLiteral("MessageBarAction"));
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
}

MessageBarHost::MessageBarHost(QWidget* host)
    : QObject(host),
      host_(host) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &MessageBarHost::hideCurrent);
    host->installEventFilter(this);
}

// Looks at the direct children of the context, then of each ancestor, so a host in a side branch
// is not taken. One made here becomes a child of the window, where the next call finds it.
MessageBarHost* MessageBarHost::of(QWidget* context) {
    for (QWidget* widget = context; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* host = widget->findChild<MessageBarHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    }
    return new MessageBarHost(context->window());  // owned by the window
}

void MessageBarHost::show(MessageContent content) {
    hideCurrent();
    current_ = new MessageBar(content, host_);
    if (content.action) {
        // Found by the object name the MessageBar constructor gives it; the two must stay the
        // same.
        auto* button = current_->findChild<QPushButton*>(QStringLiteral("MessageBarAction"));
        connect(button, &QPushButton::clicked, this, [this, onPressed = content.action->onPressed] {
            // Marked before hiding, which would otherwise emit closedWithoutAction(). The callback
            // comes last, so that a message it shows is not hidden at once.
            if (current_) current_->actionPressed_ = true;
            hideCurrent();
            if (onPressed) onPressed();
        });
    }
    place();
    current_->show();
    current_->raise();
    timer_.start(content.duration);
}

void MessageBarHost::showMessage(const QString& text, std::optional<MessageAction> action) {
    show(MessageContent{text, false, std::move(action), defaultDuration});
}

void MessageBarHost::showFailure(const QString& text) {
    show(MessageContent{text, true, std::nullopt, failureDuration});
}

void MessageBarHost::hideCurrent() {
    timer_.stop();
    if (current_) {
        MessageBar* const bar = current_;
        // Cleared before the signal, so that a slot sees no current bar. Deletion waits for the
        // event loop, as the bar's own button may have led here and the bar still has to emit.
        current_ = nullptr;
        bar->hide();
        bar->deleteLater();
        if (!bar->actionPressed_) emit bar->closedWithoutAction();
    }
}

void MessageBarHost::setBottomInset(int pixels) {
    bottomInset_ = pixels;
    place();
}

bool MessageBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) place();
    return QObject::eventFilter(watched, event);
}

void MessageBarHost::place() {
    if (!current_) return;
    // A host 1000 wide gives a bar of 640 at x 180; one 400 wide gives 368 at x 16. The text
    // wraps, so the height is asked for at this width.
    const int width = std::min(host_->width() - 2 * kMargin, kMaxWidth);
    const int height = std::max(current_->heightForWidth(width), current_->minimumSizeHint().height());
    const int x = (host_->width() - width) / 2;
    const int y = host_->height() - height - kMargin - bottomInset_;
    current_->setGeometry(x, y, width, height);
    current_->raise();
}

}  // namespace tarvesk
