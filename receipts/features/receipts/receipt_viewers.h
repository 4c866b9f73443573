#pragma once

#include "base/core/state/provider_scope.h"

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace tarvesk {

class ProviderContainer;
class ZoomPan;

// The full-size receipt photo (a stored photo, or a file picked a moment ago), zoomable and pannable,
// with a close button. Tapping outside, Escape or the button closes it; completes when it closes.
QCoro::Task<void> showReceiptImage(QWidget* context, ProviderContainer& container, std::optional<QString> imageId,
                                   std::optional<QString> path);

// The pages of the PDF kept on this device for an imported receipt, in the same frame as the photo.
QCoro::Task<void> showReceiptPdf(QWidget* context, ProviderContainer& container, QString receiptId);

// The rendered pages, one under the other as wide as the view, zoomed and panned freely (never below
// their own size). Owns the page pictures; they go with it.
class PdfPageColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 8;

    explicit PdfPageColumn(QList<QImage> pages, QWidget* parent = nullptr);

    qsizetype pageCount() const { return pages_.size(); }
    // Each page's place before zoom and pan: the view's width, the page's own aspect ratio.
    QList<QRectF> pageRects() const;
    ZoomPan& zoomPan() const { return *zoomPan_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QImage> pages_;
    ZoomPan* zoomPan_;
    double scale_ = 1;
    QPointF offset_;
};

// A receipt's kept PDF: read and rendered once, when the view is made; then its pages, or why not.
class ReceiptPdfView : public QWidget {
    Q_OBJECT

public:
    ReceiptPdfView(ProviderContainer& container, QString receiptId, QWidget* parent = nullptr);

    // Null until the pages are there.
    PdfPageColumn* pages() const { return pages_; }

private:
    QCoro::Task<void> load();
    void showFailure(const QString& text);

    ProviderScope scope_;
    QString receiptId_;
    QStackedLayout* stack_;
    QLabel* failure_;
    PdfPageColumn* pages_ = nullptr;
};

}  // namespace tarvesk
