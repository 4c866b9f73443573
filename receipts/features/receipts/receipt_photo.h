#pragma once

#include "base/core/models/receipt_enums.h"
#include "base/core/state/provider_scope.h"
#include "receipts/features/receipts/receipt_photo_key.h"

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tarvesk {

class ProviderContainer;
class Spinner;
class Tappable;

// How a picture fills its box: cover crops to fill it (thumbnails), contain shows it whole.
enum class PhotoFit { cover, contain };

// The picture of a local file drawn into `box` with `fit`; a file that cannot be read or decoded gives
// the broken-image icon instead.
QPixmap pickedImage(const QString& path, QSize box, PhotoFit fit);

// A receipt photo: the stored photo of the photo queue (thumbnail or full size) when an image id is
// given, else a local file. It loads only when what it shows changes (photo, path, size, or the photo's
// place in the upload, so a photo that just finished uploading is fetched again), never on a rebuild
// alone, and it never lets a failure escape: it shows an icon and, full size, why.
class ReceiptPhoto : public QWidget {
    Q_OBJECT

public:
    // What the view shows at the moment.
    enum class Shown { loading, picture, imageIcon, cloudOff, broken };

    ReceiptPhoto(ProviderContainer& container, std::optional<QString> imageId, std::optional<QString> path, bool full,
                 PhotoFit fit, QWidget* parent = nullptr);

    // Shows another photo or file; loads only when that changes the key.
    void setPhoto(std::optional<QString> imageId, std::optional<QString> path);
    // On by default: a tap emits clicked(). Off where a drag pans the picture instead.
    void setTappable(bool tappable);
    // Rounds the corners of the drawn picture.
    void setRadius(int radius);

    Shown shown() const { return shown_; }
    // The text under the icon of a full view that has no picture; empty otherwise.
    QString message() const;
    // The decoded picture, null while there is none.
    const QImage& picture() const { return picture_; }
    // The rectangle the picture is drawn into (before any zoom), in the view's coordinates.
    QRectF pictureRect() const;

    // Zoom and pan of the full view's picture: scale 1 and no offset show it as `fit` draws it.
    void setView(double scale, QPointF offset);
    double viewScale() const { return scale_; }
    QPointF viewOffset() const { return offset_; }

    // The last load's key; tests and the full view's frame read it.
    const std::optional<ReceiptPhotoKey>& key() const { return key_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reconsider();
    QCoro::Task<void> load(ReceiptPhotoKey key, quint64 generation);
    void showIcon(Shown shown, const QString& message = {});
    void showPicture(QImage picture);
    // The decoded picture, or the broken-image icon when it did not decode.
    void showDecoded(QImage picture);

    ProviderScope scope_;
    QString imageId_;
    QString path_;
    bool full_;
    PhotoFit fit_;
    int radius_ = 0;
    std::optional<QMap<QString, UploadStatus>> waiting_;  // none until known
    ReceiptPhotoLoads loads_;
    std::optional<ReceiptPhotoKey> key_;
    quint64 generation_ = 0;
    bool watching_ = false;

    Shown shown_ = Shown::loading;
    QImage picture_;
    double scale_ = 1;
    QPointF offset_;

    Spinner* spinner_;
    QLabel* icon_;
    QLabel* text_;
    Tappable* tap_;
};

}  // namespace tarvesk
