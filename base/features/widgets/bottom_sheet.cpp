/*
 * Shows one set of content, title and buttons in either of two forms, chosen once when the dialog
 * is built. As a sheet, the dialog covers the whole host window and paints the scrim, while a
 * child panel is placed at the bottom by placePanel(), which runs again when the dialog is
 * resized, the content's layout changes or the handle is dragged. As a centred dialog, the panel
 * is the dialog itself and DialogFit sizes it. Content may be set before or after showing, since
 * both paths end in a new fit.
 */
#include "base/features/widgets/bottom_sheet.h"

#include "base/core/theme/app_theme.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/responsive.h"
#include "base/features/widgets/dialog_fit.h"
#include "base/features/widgets/fit_scroll_area.h"
#include "base/features/widgets/styling.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {
namespace {

constexpr int kCornerRadius = 16;
constexpr int kHandleHeight = 28;

// The theme's scrim: the window behind a sheet, dimmed.
QColor _scrim(const SignalColors& colors) {
    // Only an exact match with the dark colours picks the dark theme's scrim; everything else gets
    // the light one.
    return (colors == SignalColors::dark() ? AppTheme::dark() : AppTheme::light()).scheme().scrim;
}

// The raised panel of the sheet, its top corners rounded.
class SheetPanel : public QWidget {
public:
    explicit SheetPanel(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("SheetPanel"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SignalColors colors = SignalColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF area = QRectF(rect()).adjusted(0, 0, 0, kCornerRadius);  // bottom corners off screen
        path.addRoundedRect(area, kCornerRadius, kCornerRadius);
        painter.fillPath(path, colors.raised);
    }
};

}  // namespace

// The drag handle: a short pill in the border colour; dragging it down moves the sheet down.
class SheetHandle : public QWidget {
public:
    // Reports drags to the sheet as the whole distance since the press, not as steps from the last
    // move.
    explicit SheetHandle(BottomSheet* sheet, QWidget* parent)
        : QWidget(parent),
          sheet_(sheet) {
        setObjectName(QStringLiteral("SheetHandle"));
        setFixedHeight(kHandleHeight);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SignalColors::of(this).border);
        painter.drawRoundedRect(QRectF((width() - 32) / 2.0, 12, 32, 4), 2, 2);
    }
    // Global coordinates, because the handle travels with the panel: a local position would shift
    // under the pointer during the drag.
    void mousePressEvent(QMouseEvent* event) override { pressY_ = event->globalPosition().y(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (pressY_ >= 0) sheet_->dragBy(static_cast<int>(event->globalPosition().y() - pressY_));
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        pressY_ = -1;
        sheet_->endDrag();
    }

private:
    BottomSheet* sheet_;
    qreal pressY_ = -1;
};

// The form is settled here and stays: a window resized across the breakpoint while this is open
// does not turn a sheet into a dialog. Without a host window the result is the centred dialog.
BottomSheet::BottomSheet(QWidget* context, SheetOptions options)
    : QDialog(context != nullptr ? context->window() : nullptr),
      options_(std::move(options)),
      window_(DialogFit::hostWindow(context)) {
    // Against the application's window, even when opened from another dialog.
    sheet_ = window_ && options_.sheetWhenNarrow && !Responsive::isWide(window_->width());
    setObjectName(QStringLiteral("BottomSheet"));
    setWindowTitle(options_.title);
    // The sheet's panel is a child that no layout of the dialog manages, so placePanel() is free
    // to position it. The cast gives both branches one type.
    panel_ = sheet_ ? static_cast<QWidget*>(new SheetPanel(this)) : this;
    auto* column = new QVBoxLayout(panel_);
    column->setSpacing(12);

    if (sheet_) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // Lets the half-transparent scrim show the window behind instead of an opaque background.
        setAttribute(Qt::WA_TranslucentBackground);
        column->setContentsMargins(16, 0, 16, 16);
        handle_ = new SheetHandle(this, panel_);
        column->addWidget(handle_);
    } else {
        column->setContentsMargins(24, 24, 24, 20);
    }
    const bool showTitle = !options_.title.isEmpty() && (!sheet_ || options_.titleWhenNarrow);
    if (showTitle) {
        auto* title =
            sheet_ ? Styling::label(options_.title, TextRole::titleLarge, panel_) : new QLabel(options_.title, panel_);
        if (!sheet_) title->setObjectName(QStringLiteral("DialogTitle"));
        title->setProperty("sheetTitle", true);
        title->setWordWrap(true);
        column->addWidget(title);
    }
    scroll_ = new FitScrollArea(panel_);
    scroll_->setObjectName(QStringLiteral("SheetContent"));
    if (!sheet_) scroll_->setFixedWidth(options_.dialogContentWidth);
    column->addWidget(scroll_, 1);
    if (sheet_) {
        buttonDivider_ = Styling::divider(Qt::Horizontal, panel_);
        // Hidden until addButton() runs, so a sheet without buttons has no stray line.
        buttonDivider_->hide();
        column->addWidget(buttonDivider_);
    }
    buttons_ = new QHBoxLayout();
    buttons_->setSpacing(12);
    // Pushes the buttons to the end side; in the sheet their stretch of 1 from addButton() shares
    // out the width instead.
    if (!sheet_) buttons_->addStretch(1);
    column->addLayout(buttons_);

    // The sheet must follow its host window; eventFilter() watches for its moves and resizes.
    if (window_) window_->installEventFilter(this);
    if (!sheet_) DialogFit::attach(this);
}

// The content must not be null. The scroll area deletes any content it held before. The background
// flag is cleared after setWidget() because that call turns it on. Before the first show nothing
// is fitted here, as showEvent() does it for a sheet.
void BottomSheet::setContent(QWidget* content) {
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // the sheet's raised colour shows through
    content->installEventFilter(this);      // a list that loads later changes the sheet's height
    if (!isVisible()) return;
    if (sheet_) {
        placePanel();
    } else {
        DialogFit::refit(this);
    }
}

void BottomSheet::addButton(QPushButton* button) {
    button->setParent(panel_);
    buttons_->addWidget(button, sheet_ ? 1 : 0);
    if (buttonDivider_ != nullptr) buttonDivider_->show();
}

QPushButton* BottomSheet::addCancelButton() {
    QPushButton* cancel = Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("outlined"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    addButton(cancel);
    return cancel;
}

void BottomSheet::showEvent(QShowEvent* event) {
    // Covered before the base class shows it, so the sheet appears at the window's size; the panel
    // is placed once that height is known.
    if (sheet_) coverWindow();
    QDialog::showEvent(event);
    if (sheet_) placePanel();
}

void BottomSheet::reveal(QWidget* widget) {
    // The call below is queued, and the widget may be deleted before it runs.
    const QPointer<QWidget> shown(widget);
    // After the current event, when the content has taken its new size: the sheet grows first.
    QMetaObject::invokeMethod(
        this,
        [this, shown] {
            if (!shown || !isVisible()) return;
            if (QLayout* layout = scroll_->widget()->layout()) layout->activate();
            scroll_->updateGeometry();
            if (sheet_) {
                placePanel();
            } else {
                DialogFit::fitNow(this);
            }
            scroll_->ensureWidgetVisible(shown, 0, 8);
        },
        Qt::QueuedConnection);
}

void BottomSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (sheet_) placePanel();
}

void BottomSheet::coverWindow() {
    if (window_) setGeometry(window_->geometry());
}

// Sizes the panel to its content, up to its share of the height. With a height of 800 and a
// maxHeight of 0.7 the room is 560: content wanting 300 puts the panel at y 500, content wanting
// 900 gets 560 at y 240 and scrolls.
void BottomSheet::placePanel() {
    if (!sheet_) return;
    const int room = static_cast<int>(height() * std::clamp(options_.maxHeight, 0.1, 1.0));
    QLayout* column = panel_->layout();
    // Brings the layout's cached sizes up to date before they are read.
    column->activate();
    int wanted = column->hasHeightForWidth() ? column->totalHeightForWidth(width()) : column->totalSizeHint().height();
    // The scroll area's hint already holds the content's height for this width.
    wanted = std::max(wanted, column->totalMinimumSize().height());
    const int height = std::min(wanted, room);
    // A drag moves the panel past the bottom edge without changing its height.
    panel_->setGeometry(0, this->height() - height + dragOffset_, width(), height);
}

// An upward drag counts as 0, so the panel never rises above its resting place.
void BottomSheet::dragBy(int offset) {
    dragOffset_ = std::max(0, offset);
    placePanel();
}

// Dismisses only beyond a third of the panel's height: for a panel of 300, a drag of 100 springs
// back and 101 rejects. A plain tap on the handle has offset 0 and leaves the sheet open.
void BottomSheet::endDrag() {
    const bool dismiss = dragOffset_ > panel_->height() / 3;
    dragOffset_ = 0;
    if (dismiss) {
        reject();
    } else {
        placePanel();
    }
}

void BottomSheet::paintEvent(QPaintEvent* event) {
    if (!sheet_) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), _scrim(SignalColors::of(this)));
}

// Presses that the panel's widgets ignore bubble up to the dialog, hence the test against the
// panel's geometry. Both press and release must fall on the scrim, so a drag that starts in the
// panel and ends outside does not dismiss the sheet.
void BottomSheet::mousePressEvent(QMouseEvent* event) {
    pressedOnScrim_ = sheet_ && !panel_->geometry().contains(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void BottomSheet::mouseReleaseEvent(QMouseEvent* event) {
    const bool onScrim = sheet_ && !panel_->geometry().contains(event->position().toPoint());
    if (pressedOnScrim_ && onScrim) {
        pressedOnScrim_ = false;
        reject();
        return;
    }
    pressedOnScrim_ = false;
    QDialog::mouseReleaseEvent(event);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (sheet_ && watched == scroll_->widget() && event->type() == QEvent::LayoutRequest && isVisible()) {
        scroll_->updateGeometry();  // a scroll area does not pass its content's new size on by itself
        // Queued, so that the content handles its own layout request before the panel is measured.
        QMetaObject::invokeMethod(this, &BottomSheet::placePanel, Qt::QueuedConnection);
    }
    if (sheet_ && watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // A changed size leads to resizeEvent(), which places the panel again; a mere move needs
        // only the new geometry.
        if (isVisible()) coverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tarvesk
