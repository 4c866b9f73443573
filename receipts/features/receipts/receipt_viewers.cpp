/*
 * Shows a receipt's photo or its kept PDF enlarged, over the dimmed window. Both entry points make
 * a content widget and pass it to showViewer(), which frames it in a ViewerDialog, waits for that
 * to close and deletes the two together. ReceiptPdfView starts load() when constructed: the file
 * is read and the pages are converted on a worker, then a PdfPageColumn, an empty notice or an
 * error replaces the waiting page. PdfPageColumn stores the scale and offset that ZoomPan reports
 * and applies them when it paints.
 */
#include "receipts/features/receipts/receipt_viewers.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/friendly_error.h"
#include "base/core/state/provider_container.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/styling.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/zoom_pan.h"
#include "receipts/providers/pdf_page_renderer_provider.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

constexpr int kViewerRadius = 16;
constexpr int kCloseInset = 4;

// The frame of both viewers: the window dimmed, and in it a rounded panel that clips what it holds,
// with a close button over its top end corner. A tap on the dimmed part closes it too.
class ViewerDialog : public QDialog {
public:
    // Members are initialised in the order of their declaration, so panel_ exists by the time the
    // close button takes it as parent.
    explicit ViewerDialog(QWidget* context)
        : QDialog(context->window()),
          window_(context->window()),
          panel_(new QFrame(this)),
          close_(barAction(AppIcon::close, QStringLiteral(u"إغلاق"), QStringLiteral("CloseButton"), panel_)) {
        setObjectName(QStringLiteral("ReceiptViewer"));
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // Lets a scrim with some transparency show the window beneath; otherwise this top-level
        // window would have an opaque background.
        setAttribute(Qt::WA_TranslucentBackground);
        panel_->setObjectName(QStringLiteral("ViewerPanel"));
        panel_->setAttribute(Qt::WA_StyledBackground);
        const SignalColors colors = SignalColors::of(context);
        const ColorScheme scheme = Styling::theme(context).scheme();
        // The selector names the panel, so the colour does not spread to the labels and frames
        // placed inside it.
        panel_->setStyleSheet(
            QStringLiteral("QFrame#ViewerPanel { background-color: %1; }").arg(scheme.surface.name()));
        close_->setStyleSheet(
            QStringLiteral("QToolButton { background-color: %1; border-radius: 24px; }").arg(colors.accentSoft.name()));
        close_->setIcon(AppIcons::icon(AppIcon::close, colors.accent));
        connect(close_, &QToolButton::clicked, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
        // Two objects are watched: the panel, to clip it and place the button whenever it changes
        // size, and the window, so that the dialog follows it.
        panel_->installEventFilter(this);
        window_->installEventFilter(this);
    }

    // Hands the content to the panel, which then owns it. The close button is in no layout and was
    // made earlier, so without raise() the new content would cover it.
    void setContent(QWidget* content) {
        panel_->layout()->addWidget(content);
        close_->raise();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        coverWindow();
    }
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        // Inset as a dialog stands in its window, a little more at the sides.
        panel_->setGeometry(rect().adjusted(40, 24, -40, -24));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Styling::theme(this).scheme().scrim);
    }
    // The press is remembered because both ends of a click must lie outside the panel: a drag that
    // starts on the photo and ends on the dimmed part does not close the viewer.
    void mousePressEvent(QMouseEvent* event) override {
        pressedOutside_ = !panel_->geometry().contains(event->position().toPoint());
        QDialog::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool outside = !panel_->geometry().contains(event->position().toPoint());
        if (pressedOutside_ && outside) {
            pressedOutside_ = false;
            reject();
            return;
        }
        pressedOutside_ = false;
        QDialog::mouseReleaseEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_ && event->type() == QEvent::Resize) {
            QPainterPath rounded;
            rounded.addRoundedRect(QRectF(panel_->rect()), kViewerRadius, kViewerRadius);
            // A mask clips child widgets too, which rounded corners in a style sheet would not do.
            // It has a fixed shape, so it is made anew for each size.
            panel_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
            const QSize size = close_->sizeHint();
            // The end corner is the left one in a right-to-left layout, at x = 4. Left to right, a
            // button 48 wide in a panel 920 wide stands at 920 - 4 - 48 = 868.
            const int x = panel_->layoutDirection() == Qt::RightToLeft ? kCloseInset
                                                                       : panel_->width() - kCloseInset - size.width();
            close_->setGeometry(x, kCloseInset, size.width(), size.height());
        } else if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            // While the dialog is hidden there is nothing to move; showEvent() takes the window's
            // current place.
            if (isVisible()) coverWindow();
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    void coverWindow() {
        // Both are top-level windows, so their geometry is in screen coordinates and needs no
        // mapping.
        if (window_) setGeometry(window_->geometry());
    }

    QPointer<QWidget> window_;
    QFrame* panel_;
    QToolButton* close_;
    bool pressedOutside_ = false;
};

QCoro::Task<void> showViewer(QWidget* context, QWidget* content) {
    // The window owns the dialog and may destroy it during the wait. The QPointer is then null and
    // the deletion below is skipped.
    const QPointer<ViewerDialog> dialog(new ViewerDialog(context));
    dialog->setContent(content);
    dialog->open();
    co_await waitForDialog(dialog);
    // The page pictures go with the dialog.
    if (dialog) dialog->deleteLater();
}

// Pages drawn by the PDF service: rows of blue, green, red and an opaque byte, packed end to end.
QList<QImage> _pictures(const QList<PdfPageImage>& pages) {
    QList<QImage> pictures;
    for (const PdfPageImage& page : pages) {
        // Four bytes a pixel: a page of 100 by 50 needs 20000. A shorter buffer would be read past
        // its end, so such a page is left out. Widening to qsizetype first keeps the product from
        // overflowing an int.
        if (page.width <= 0 || page.height <= 0 || page.bytes.size() < qsizetype(page.width) * page.height * 4)
            continue;
        // This QImage constructor only borrows the bytes. copy() gives the picture its own, so it
        // can outlive the rendered pages.
        pictures << QImage(reinterpret_cast<const uchar*>(page.bytes.constData()), page.width, page.height,
                           page.width * 4, QImage::Format_RGB32)
                        .copy();
    }
    return pictures;
}

// Becomes the owner of the items by making them children of the returned page. The equal stretches
// above and below hold the group at mid-height.
QWidget* _centred(QWidget* parent, int spacing, std::initializer_list<QWidget*> items) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(spacing);
    column->addStretch(1);
    for (QWidget* item : items) {
        item->setParent(page);
        // Wrapped texts take the whole width (and centre their lines), so they get the height they need.
        const auto* label = qobject_cast<QLabel*>(item);
        column->addWidget(item, 0, label && label->wordWrap() ? Qt::Alignment() : Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

QLabel* _centredText(const QString& text, const QString& name) {
    auto* label = Styling::label(text, TextRole::bodyMedium, nullptr);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

QCoro::Task<void> showReceiptImage(QWidget* context, ProviderContainer& container, std::optional<QString> imageId,
                                   std::optional<QString> path) {
    // Made without a parent; setContent() puts it in the dialog's panel, and it is deleted with
    // the dialog.
    auto* photo = new ReceiptPhoto(container, std::move(imageId), std::move(path), true, PhotoFit::contain);
    photo->setTappable(false);
    const ZoomPan::Options options{.minScale = 1, .maxScale = 5, .bounded = true, .wheelScrolls = false};
    new ZoomPan(photo, options, [photo](double scale, QPointF offset) { photo->setView(scale, offset); });
    co_await showViewer(context, photo);
}

QCoro::Task<void> showReceiptPdf(QWidget* context, ProviderContainer& container, QString receiptId) {
    // Constructing the view already starts load(), so reading is under way before the dialog
    // opens.
    auto* view = new ReceiptPdfView(container, std::move(receiptId));
    co_await showViewer(context, view);
}

PdfPageColumn::PdfPageColumn(QList<QImage> pages, QWidget* parent)
    : QWidget(parent),
      pages_(std::move(pages)) {
    setObjectName(QStringLiteral("PdfPages"));
    const ZoomPan::Options options{.minScale = 1, .maxScale = 5, .bounded = false, .wheelScrolls = true};
    // Zooming leaves the widget's size and pictures as they are: the values are stored and a
    // repaint is requested.
    zoomPan_ = new ZoomPan(this, options, [this](double scale, QPointF offset) {
        scale_ = scale;
        offset_ = offset;
        update();
    });
}

QList<QRectF> PdfPageColumn::pageRects() const {
    QList<QRectF> rects;
    double top = 0;
    for (const QImage& page : pages_) {
        // In a view 400 wide, a page of 800 by 1000 gets a height of 500 and the next one starts
        // at 508. The division needs a width above zero, which _pictures() ensures for the pages
        // from load().
        const double height = width() * double(page.height()) / page.width();
        rects << QRectF(0, top, width(), height);
        top += height + kGap;
    }
    return rects;
}

void PdfPageColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    // Translating before scaling puts a content point p at offset + scale * p. The other order
    // would scale the offset too.
    painter.translate(offset_);
    painter.scale(scale_, scale_);
    // Only the pages in sight are drawn.
    const QRectF seen = QRectF(rect()).translated(-offset_);
    const QRectF inContent(seen.topLeft() / scale_, seen.size() / scale_);
    const QList<QRectF> rects = pageRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (rects[i].intersects(inContent)) painter.drawImage(rects[i], pages_[i]);
    }
}

ReceiptPdfView::ReceiptPdfView(ProviderContainer& container, QString receiptId, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      receiptId_(std::move(receiptId)),
      stack_(new QStackedLayout(this)),
      failure_(_centredText(QString(), QStringLiteral("PdfError"))) {
    setObjectName(QStringLiteral("ReceiptPdf"));
    auto* loadingText = _centredText(QStringLiteral(u"جاري فتح الملف…"), QStringLiteral("PdfLoading"));
    // The order of adding sets the stack's numbers: 0 is waiting, 1 the error and 2 the empty
    // notice. load() and showFailure() select by these numbers.
    stack_->addWidget(_centred(this, 12, {new Spinner(nullptr, 32), loadingText}));
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("PdfErrorIcon"));
    icon->setPixmap(
        AppIcons::pixmap(AppIcon::errorOutline, 40, SignalColors::of(this).danger.color, devicePixelRatioF()));
    stack_->addWidget(_centred(this, 12, {icon, failure_}));
    stack_->addWidget(
        _centred(this, 0, {_centredText(QStringLiteral(u"الملف لا يحتوي على صفحات."), QStringLiteral("PdfEmpty"))}));
    stack_->setCurrentIndex(0);
    // Started last, as load() may run at once up to its first wait and may already need the stack
    // and the error label.
    runDetached([this] { return load(); }, "Receipt PDF");
}

QCoro::Task<void> ReceiptPdfView::load() {
    // The view can be deleted during a wait, so self is tested before a member is used again.
    const QPointer<ReceiptPdfView> self(this);
    try {
        const std::shared_ptr<LocalReceiptFiles> files = scope_.container().read(receiptFilesProvider);
        // Copies the id and shares the file store, so the worker does not touch the widget.
        auto readKept = [files, id = receiptId_] { return files->read(id); };  // a PDF may be large
        const std::optional<QByteArray> kept = co_await runOffMainThread(std::move(readKept));
        if (!self) co_return;
        if (!kept) {
            // Thrown so that a missing file takes the same way as other failures: through the
            // catch below to showFailure().
            throw UserMessage(
                QStringLiteral(u"هذا الملف غير موجود على هذا الجهاز. يُعرض فقط على الجهاز الذي استُورد منه."));
        }
        const PdfPageRenderer render = scope_.container().read(pdfPageRendererProvider);
        const QByteArray bytes = *kept;
        // self is not tested after this wait because the conversion uses locals only; the test
        // comes before the widget is next touched.
        QList<PdfPageImage> rendered = co_await render(bytes);
        // Converting copies each page's pixels, so it runs on the worker. QImage, unlike QPixmap,
        // may be used outside the GUI thread.
        auto convert = [rendered = std::move(rendered)] { return _pictures(rendered); };
        QList<QImage> pictures = co_await runOffMainThread(std::move(convert));
        if (!self) co_return;
        // Reached when the PDF has no pages, and also when _pictures() left out each of them.
        if (pictures.isEmpty()) {
            stack_->setCurrentIndex(2);
            co_return;
        }
        pages_ = new PdfPageColumn(std::move(pictures), this);
        stack_->addWidget(pages_);
        stack_->setCurrentWidget(pages_);
    } catch (...) {
        // With the view gone there is nowhere to show the error, so it is dropped.
        if (!self) co_return;
        showFailure(friendlyError(std::current_exception()));
    }
}

void ReceiptPdfView::showFailure(const QString& text) {
    failure_->setText(text);
    stack_->setCurrentIndex(1);
}

}  // namespace tarvesk
