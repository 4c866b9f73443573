/*
 * Shows the sync state as a chip with a coloured dot and a text, shortened in compact mode when
 * the window is narrow. Provider values, ticks, window resizes and being shown all end in
 * refresh(), which derives every visible part from the stored information. The widget filters
 * events of two others: its chip, for taps, and its window, for size changes.
 */
#include "base/features/sync/sync_indicator.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/sync/schema_behind_banner.h"
#include "base/features/sync/sync_display.h"
#include "base/features/sync/ticking.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/styling.h"
#include "base/providers/sync/sync_info_provider.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// These names become the chip's "syncState" style property, so a style sheet that selects by it
// depends on the exact spelling.
QString _stateName(SyncState state) {
    switch (state) {
    case SyncState::refused: return QStringLiteral("refused");
    case SyncState::syncing: return QStringLiteral("syncing");
    case SyncState::synced: return QStringLiteral("synced");
    case SyncState::never: return QStringLiteral("never");
    case SyncState::offline: return QStringLiteral("offline");
    }
    return {};
}

Signal _signalOf(SyncState state, const SignalColors& colors) {
    switch (state) {
    case SyncState::refused: return colors.danger;
    case SyncState::syncing: return colors.info;
    case SyncState::synced: return colors.success;
    case SyncState::never:
    // Never synced and offline share the neutral colour, as they share one label.
    case SyncState::offline: return colors.neutral;
    }
    return colors.neutral;
}

// The state's dot with a soft glow around it.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(14, 14);
    }

    void setSignal(const Signal& signal) {
        signal_ = signal;
        // Only schedules a repaint; the new colours appear when paintEvent() runs.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(signal_.soft);
        painter.drawEllipse(rect());
        painter.setBrush(signal_.color);
        // Three pixels off each side of the 14 pixel square leave a solid dot of 8 pixels, drawn
        // last so that it covers the middle of the soft circle.
        painter.drawEllipse(rect().adjusted(3, 3, -3, -3));
    }

private:
    Signal signal_;
};

}  // namespace

SyncIndicator::SyncIndicator(ProviderContainer& container, bool compact, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      compact_(compact),
      onTap_(std::move(onTap)),
      scope_(container, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    chip_ = new QFrame(this);
    chip_->setObjectName(QStringLiteral("SyncIndicator"));
    chip_->setFixedHeight(32);
    auto* row = new QHBoxLayout(chip_);
    Styling::setDirectionalMargins(row, this, 8, 0, 10, 0);
    row->setSpacing(6);
    dot_ = new StatusDot(chip_);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    text_ = new ElidedLabel(chip_);
    text_->setObjectName(QStringLiteral("SyncIndicatorText"));
    row->addWidget(text_, 1, Qt::AlignVCenter);
    // Without an alignment the compact chip fills the column's width; otherwise it keeps its own
    // width at the leading edge.
    column->addWidget(chip_, 0, compact ? Qt::Alignment() : Qt::AlignLeading);
    if (onTap_) {
        chip_->setCursor(Qt::PointingHandCursor);
        // Installed only with a tap handler, so a chip without one neither shows the hand cursor
        // nor reacts to clicks.
        chip_->installEventFilter(this);
    }
    if (!compact) column->addWidget(new SchemaBehindBanner(container, this));

    new Ticking(this, [this] { refresh(); });
    scope_.watch(syncInfoProvider, [this](const AsyncValue<std::optional<SyncInfo>>& value) {
        const auto latest = value.valueOrNull();
        info_ = latest ? *latest : std::nullopt;
        refresh();
    });
}

QString SyncIndicator::shownText() const { return text_->fullText(); }

// The window is known for certain only once the widget is shown, and can differ from the last time
// if the widget was moved. The filter moves along with it, so resizes of a former window no longer
// arrive here.
void SyncIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* current = window();
    if (current != watchedWindow_) {
        if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = current;
        watchedWindow_->installEventFilter(this);
    }
    refresh();
}

bool SyncIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chip_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release has to lie inside the chip, which lets a user cancel by dragging off before
        // letting go. The position is relative to the chip, as is its rect().
        if (mouse->button() == Qt::LeftButton && chip_->rect().contains(mouse->position().toPoint()) && onTap_) {
            // The handler may destroy this widget and with it onTap_. The local copy keeps the
            // function alive until it returns, and no member is touched after the call.
            const auto onTap = onTap_;
            onTap();
            return true;
        }
    }
    // The choice of text depends on the window's width, which can change while this widget keeps
    // its own size.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) refresh();
    return QWidget::eventFilter(watched, event);
}

void SyncIndicator::refresh() {
    // With no information there is nothing to state, so the widget disappears until a value
    // arrives.
    if (!info_) {
        setVisible(false);
        return;
    }
    const SyncDisplay display(*info_);
    const QDateTime now = QDateTime::currentDateTime();
    const SyncState state = display.state();
    const QString full = display.fullText(now);
    const bool narrow = compact_ && window()->width() < narrowWindow;
    text_->setFullText(narrow ? display.compactText() : full);
    // A compact chip may show the short text, so the full one stays reachable as a tooltip;
    // elsewhere the empty string removes it.
    chip_->setToolTip(compact_ ? full : QString());
    Styling::setStyleProperty(chip_, "syncState", _stateName(state));
    // The cast holds because the constructor assigns a StatusDot to dot_.
    static_cast<StatusDot*>(dot_)->setSignal(_signalOf(state, SignalColors::of(this)));
    if (parentWidget() != nullptr) setVisible(true);  // never as a window of its own
}

}  // namespace tarvesk
