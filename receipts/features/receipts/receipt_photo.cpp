/*
 * Draws receipt pictures, either at once into a pixmap (pickedImage) or in a widget that loads
 * them in the background. In the widget, a new photo, a new path or a change in the waiting
 * uploads leads to reconsider, which builds a key and starts load when that key is due. load
 * fetches bytes or takes the local file, decodes off the main thread and ends in showPicture or
 * showIcon. Each start raises generation_, and a load that resumes after a newer start, or after
 * the widget is gone, drops its result. paintEvent draws the decoded picture with the current zoom
 * and pan.
 */
#include "receipts/features/receipts/receipt_photo.h"

#include "base/core/errors/app_errors.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvesk {
namespace {

// Thumbnails are decoded small; full photos keep what a large screen can show when zoomed.
constexpr int kThumbnailSide = 512;
constexpr int kFullSide = 4096;

const QString kLoadFailed = QStringLiteral(u"تعذر تحميل الصورة. تحقق من الاتصال وحاول مرة أخرى.");

// Decodes upright (cameras tag the turn), shrunk so that its longer side is at most maxSide.
QImage _decode(QImageReader& reader, int maxSide) {
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // The scaled size has to be set before read, so the large image need not be held in full. 8000
    // x 6000 with a limit of 4096 becomes 4096 x 3072; as the limit is a square, a later quarter
    // turn still fits. When the format cannot tell its size beforehand, the picture is read
    // unscaled.
    if (stored.isValid() && std::max(stored.width(), stored.height()) > maxSide) {
        reader.setScaledSize(stored.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    }
    return reader.read();
}

QImage _decodeBytes(const QByteArray& bytes, int maxSide) {
    // QBuffer needs a non-const array; the copy shares its data with bytes, so nothing large is
    // duplicated. Array and buffer must both outlive the reader.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return _decode(reader, maxSide);
}

QImage _decodeFile(const QString& path, int maxSide) {
    QImageReader reader(path);
    return _decode(reader, maxSide);
}

// Where a picture of `size` goes in `box` for the fit: centred, cropped by the box when it covers it.
QRectF _fitted(QSizeF size, const QRectF& box, PhotoFit fit) {
    // An empty size has no proportions to keep, so the box itself is returned.
    if (size.isEmpty() || box.isEmpty()) return box;
    // A 400 x 200 picture in a 100 x 100 box becomes 200 x 100 starting at x = -50 for cover, and
    // 100 x 50 starting at y = 25 for contain.
    size.scale(box.size(), fit == PhotoFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                  size.height());
}

QColor _iconColor(const QWidget* widget) { return Styling::theme(widget).scheme().onSurfaceVariant; }

AppIcon _iconOf(ReceiptPhoto::Shown shown) {
    switch (shown) {
    case ReceiptPhoto::Shown::cloudOff: return AppIcon::cloudOff;
    case ReceiptPhoto::Shown::broken: return AppIcon::brokenImage;
    default: return AppIcon::image;
    }
}

}  // namespace

QPixmap pickedImage(const QString& path, QSize box, PhotoFit fit) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Allocated in device pixels and then tagged with the ratio, so that all painting below can
    // use the box's own units and stay sharp on dense screens.
    QPixmap result(box * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Decoding at about the box's size keeps a camera's large file quick to draw.
    const int side = std::max(box.width(), box.height()) * static_cast<int>(std::ceil(ratio)) * 2;
    // A 100 x 80 box at ratio 1.5 decodes to at most 100 * 2 * 2 = 400 pixels a side; the minimum
    // of 1 keeps an empty box from asking for a zero size.
    const QImage picture = _decodeFile(path, std::max(side, 1));
    const QRectF target(QPointF(0, 0), QSizeF(box));
    if (picture.isNull()) {
        // Half the shorter side, held between 16 and 48: a 60 x 80 box gets an icon of 30.
        const int size = std::clamp(std::min(box.width(), box.height()) / 2, 16, 48);
        const QPixmap icon = AppIcons::pixmap(AppIcon::brokenImage, size, _iconColor(nullptr), ratio);
        painter.drawPixmap(QPointF((box.width() - size) / 2.0, (box.height() - size) / 2.0), icon);
        return result;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Cuts off what a cover fit pushes beyond the box.
    painter.setClipRect(target);
    painter.drawImage(_fitted(picture.size(), target, fit), picture);
    return result;
}

ReceiptPhoto::ReceiptPhoto(ProviderContainer& container, std::optional<QString> imageId, std::optional<QString> path,
                           bool full, PhotoFit fit, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      imageId_(imageId.value_or(QString())),
      path_(path.value_or(QString())),
      full_(full),
      fit_(fit),
      spinner_(new Spinner(this, 32)),
      icon_(new QLabel(this)),
      text_(Styling::label(QString(), TextRole::bodyMedium, this)),
      tap_(new Tappable(this)) {
    setObjectName(QStringLiteral("ReceiptPhoto"));
    icon_->setObjectName(QStringLiteral("PhotoIcon"));
    icon_->setAlignment(Qt::AlignCenter);
    text_->setObjectName(QStringLiteral("PhotoMessage"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    Styling::setStyleProperty(text_, "tone", "muted");
    auto* layout = new QVBoxLayout(this);
    const int margin = full_ ? 24 : 0;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
    layout->addWidget(icon_, 0, Qt::AlignCenter);
    layout->addWidget(text_);
    layout->addStretch(1);
    spinner_->hide();
    text_->hide();
    tap_->setActive(true);
    connect(tap_, &Tappable::tapped, this, &ReceiptPhoto::clicked);
    // Comes last because it may show an icon right away, which needs the child widgets and the
    // layout to exist.
    reconsider();
}

void ReceiptPhoto::setPhoto(std::optional<QString> imageId, std::optional<QString> path) {
    imageId_ = imageId.value_or(QString());
    path_ = path.value_or(QString());
    reconsider();
}

void ReceiptPhoto::setTappable(bool tappable) { tap_->setActive(tappable); }

void ReceiptPhoto::setRadius(int radius) {
    radius_ = radius;
    update();
}

// isHidden reports the widget's own hidden state, so the message can be read even while the window
// around it is not shown.
QString ReceiptPhoto::message() const { return text_->isHidden() ? QString() : text_->text(); }

void ReceiptPhoto::reconsider() {
    // The watch starts with the first image id and is set up once; a view of local files does not
    // need it. The flag is raised before watching, because the callback runs at once and calls
    // this method again, which would otherwise start another watch.
    if (!imageId_.isEmpty() && !watching_) {
        // The status is part of the key: a photo whose upload ends is fetched again.
        watching_ = true;
        scope_.watch(waitingUploadsProvider, [this](const AsyncValue<QMap<QString, UploadStatus>>& waiting) {
            waiting_ = waiting.valueOrNull();
            reconsider();
        });
        return;  // the watch has just run the lines below
    }
    std::optional<UploadStatus> status;
    // Stays none while the uploads are unknown or the photo is not among them. A photo leaving the
    // map therefore changes the key from a status to none.
    if (!imageId_.isEmpty() && waiting_) {
        const auto found = waiting_->constFind(imageId_);
        if (found != waiting_->constEnd()) status = *found;
    }
    const ReceiptPhotoKey key{imageId_, path_, full_, status};
    if (!loads_.due(key)) return;
    key_ = key;
    // The number is taken at the start: if load 1 is still waiting when setPhoto starts load 2,
    // load 1 finds 1 != 2 on resuming and leaves the newer picture alone.
    runDetached([this, key, generation = ++generation_] { return load(key, generation); }, "Receipt photo");
}

QCoro::Task<void> ReceiptPhoto::load(ReceiptPhotoKey key, quint64 generation) {
    // The coroutine can outlive the widget, so after each wait this pointer is tested before any
    // member is read.
    const QPointer<ReceiptPhoto> self(this);
    const int side = key.full ? kFullSide : kThumbnailSide;
    if (key.imageId.isEmpty()) {
        if (key.path.isEmpty()) {
            showIcon(Shown::imageIcon, full_ ? kLoadFailed : QString());
            co_return;
        }
        showIcon(Shown::loading);
        const QString path = key.path;
        // The worker thread gets copies of the path and the side, and touches neither the widget
        // nor its members.
        auto decode = [path, side] { return _decodeFile(path, side); };
        const QImage picture = co_await runOffMainThread(std::move(decode));
        if (!self || generation != generation_) co_return;
        showDecoded(picture);
        co_return;
    }

    showIcon(Shown::loading);
    std::optional<QByteArray> bytes;
    bool failed = false;
    QString failure = kLoadFailed;
    try {
        const std::shared_ptr<ReceiptPhotos> photos = scope_.container().read(receiptPhotosProvider);
        if (key.full) {
            bytes = co_await photos->full(key.imageId);
        } else {
            bytes = co_await photos->thumbnail(key.imageId);
        }
    } catch (const StateError& e) {
        // The handlers just note the failure in locals, since the widget may be gone by now; it is
        // shown after the check below. A StateError brings its own text, anything else keeps the
        // general one.
        failed = true;
        failure = e.message();
    } catch (...) {
        failed = true;
    }
    if (!self || generation != generation_) co_return;
    if (!bytes) {
        // A missing picture gets the cloud icon when fetching failed or the upload is pending, and
        // the plain image icon when the photo service simply had none.
        const Shown icon = failed || key.waiting ? Shown::cloudOff : Shown::imageIcon;
        showIcon(icon, full_ ? failure : QString());
        co_return;
    }
    const QByteArray data = *bytes;
    auto decode = [data, side] { return _decodeBytes(data, side); };
    const QImage picture = co_await runOffMainThread(std::move(decode));
    // Decoding was a second wait, so the widget and the generation are tested again.
    if (!self || generation != generation_) co_return;
    showDecoded(picture);
}

void ReceiptPhoto::showIcon(Shown shown, const QString& message) {
    shown_ = shown;
    // The old picture is dropped, so picture() is null during loading and after a failure.
    picture_ = QImage();
    // Just the full view spins; a thumbnail shows the plain image icon while it loads.
    const bool spinning = shown == Shown::loading && full_;
    spinner_->setVisible(spinning);
    icon_->setVisible(!spinning);
    if (!spinning) {
        const int size = full_ ? 48 : 24;
        icon_->setPixmap(AppIcons::pixmap(_iconOf(shown), size, _iconColor(this), devicePixelRatioF()));
    }
    text_->setText(message);
    text_->setVisible(full_ && !message.isEmpty());
    update();
}

void ReceiptPhoto::showDecoded(QImage picture) {
    if (picture.isNull()) {
        showIcon(Shown::broken);
    } else {
        showPicture(std::move(picture));
    }
}

void ReceiptPhoto::showPicture(QImage picture) {
    shown_ = Shown::picture;
    picture_ = std::move(picture);
    spinner_->hide();
    icon_->hide();
    text_->hide();
    update();
}

QRectF ReceiptPhoto::pictureRect() const { return _fitted(picture_.size(), QRectF(rect()), fit_); }

// Changes how the next paint places the decoded picture, without loading or decoding again.
void ReceiptPhoto::setView(double scale, QPointF offset) {
    scale_ = scale;
    offset_ = offset;
    update();
}

void ReceiptPhoto::paintEvent(QPaintEvent*) {
    if (shown_ != Shown::picture || picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip is set before the transform below, so it stays fixed to the widget while the
    // picture zooms and moves beneath it.
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.setClipPath(clip);
    } else {
        painter.setClipRect(rect());
    }
    // Moving before scaling keeps the offset in widget pixels: with scale 2 and offset 10, a point
    // at x = 50 lands at 50 * 2 + 10 = 110. Zooming is thus about the top left corner, and keeping
    // another point still is up to the offset.
    painter.translate(offset_);
    painter.scale(scale_, scale_);
    painter.drawImage(pictureRect(), picture_);
}

}  // namespace tarvesk
