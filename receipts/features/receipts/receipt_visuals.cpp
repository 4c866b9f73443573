/*
 * Turns receipt data into what the receipts views show: money labels, footer texts and an icon
 * that follows one photo through its upload. The icon watches the waiting uploads and the
 * refusals; each callback stores its part in status_ or refusal_ and calls refresh(), which
 * redraws from both, so either may arrive first. A click on a refused photo opens a menu whose
 * items start coroutines that reach the photo store through the container. Those coroutines leave
 * the icon's state alone; it changes when the providers report again.
 */
#include "receipts/features/receipts/receipt_visuals.h"

#include "base/core/models/currency_label.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/run_detached.h"
#include "base/features/widgets/guarded_action.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QMouseEvent>
#include <QPointer>

namespace tarvesk {

QString moneyLabel(double amount, const QString& currencyCode) {
    return Fmt::amount(amount) + QStringLiteral(u" ") + currencyLabel(currencyCode);
}

QStringList footerTexts(const QList<ExpenseReceipt>& receipts) {
    QStringList texts{QStringLiteral(u"عدد الإيصالات: ") + QString::number(receipts.size())};
    for (const auto& [code, total] : totalsByCurrency(receipts))
        texts << QStringLiteral(u"إجمالي ") + currencyLabel(code) + QStringLiteral(u": ") + Fmt::amount(total);
    return texts;
}

// The look holds a pointer to a SignalColors member instead of a colour, so it can be made without
// a widget or theme; refresh() applies it to the icon's own colours.
UploadStatusLook uploadStatusLook(UploadStatus status) {
    switch (status) {
    case UploadStatus::local:
        return {AppIcon::cloudUpload, QStringLiteral(u"الصورة بانتظار الرفع"), &SignalColors::warning};
    case UploadStatus::uploading:
        return {AppIcon::cloudSync, QStringLiteral(u"جاري رفع الصورة"), &SignalColors::warning};
    case UploadStatus::uploaded:
        return {AppIcon::cloudDone, QStringLiteral(u"الصورة مرفوعة"), &SignalColors::success};
    case UploadStatus::failed:
        return {AppIcon::cloudOff, QStringLiteral(u"تعذر رفع الصورة — ستُعاد المحاولة"), &SignalColors::danger};
    }
    // Reached only by a value outside the four cases, which then looks like an uploaded photo.
    return {AppIcon::cloudDone, QStringLiteral(u"الصورة مرفوعة"), &SignalColors::success};
}

UploadStatusLook uploadRefusalLook(const UploadRefusal& refusal) {
    // Status 403 gets the permission wording and every other status the size or type wording. A
    // dropped photo keeps its reason and has the removal note added after it.
    QString reason = refusal.status == 403 ? QStringLiteral(u"رفض الخادم الصورة (لا صلاحية لرفعها)")
                                           : QStringLiteral(u"رفض الخادم الصورة (حجمها أو نوعها غير مقبول)");
    if (refusal.dropped) reason += QStringLiteral(u" — أُزيلت من قائمة الرفع");
    return {AppIcon::cloudOff, reason, &SignalColors::danger};
}

}  // namespace tarvesk

namespace tarvesk {

UploadStatusIcon::UploadStatusIcon(ProviderContainer& container, std::optional<QString> imageId, int size,
                                   QWidget* parent)
    : QLabel(parent),
      scope_(container, this),
      imageId_(imageId.value_or(QString())),
      size_(size) {
    setObjectName(QStringLiteral("UploadStatusIcon"));
    setFixedSize(size, size);
    // Without a photo the icon stays hidden and unwatched, and menu_, retryItem_ and dropItem_
    // stay null. refresh() uses the items unchecked, so they must be made before the watches below
    // are set up.
    if (imageId_.isEmpty()) {
        hide();
        return;
    }
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("RefusedUploadMenu"));
    retryItem_ = addMenuItem(QStringLiteral(u"إعادة المحاولة"), QStringLiteral("RetryUpload"), &UploadStatusIcon::retry,
                             "Photo upload retry");
    dropItem_ = addMenuItem(QStringLiteral(u"إزالة من قائمة الرفع"), QStringLiteral("DropUpload"),
                            &UploadStatusIcon::drop, "Photo upload removal");
    scope_.watch(waitingUploadsProvider, [this](const AsyncValue<QMap<QString, UploadStatus>>& waiting) {
        if (waiting.hasValue()) {
            status_ = waiting.value().value(imageId_, UploadStatus::uploaded);
        } else {
            // With no value the status is unknown, not uploaded, and refresh() hides the icon.
            status_.reset();
        }
        refresh();
    });
    scope_.watch(uploadRefusalsProvider, [this](const AsyncValue<QMap<QString, UploadRefusal>>& refusals) {
        if (refusals.hasValue() && refusals.value().contains(imageId_)) {
            refusal_ = refusals.value().value(imageId_);
        } else {
            refusal_.reset();
        }
        refresh();
    });
}

QAction* UploadStatusIcon::addMenuItem(const QString& text, const QString& name,
                                       QCoro::Task<void> (UploadStatusIcon::*run)(), const char* what) {
    QAction* item = menu_->addAction(text);
    item->setObjectName(name);
    // The connection ends with the icon, but the detached task may not; the pointer is checked
    // before the member coroutine starts on it.
    const QPointer<UploadStatusIcon> self(this);
    connect(item, &QAction::triggered, this, [self, run, what] {
        runDetached(
            [self, run]() -> QCoro::Task<void> {
                if (self) co_await (self.data()->*run)();
            },
            what);
    });
    return item;
}

void UploadStatusIcon::refresh() {
    const bool refused = isRefused();
    retryItem_->setVisible(refused);
    // refused being true means refusal_ is set, so it can be read here. A photo already dropped
    // from the queue offers only the retry.
    dropItem_->setVisible(refused && !refusal_->dropped);
    setCursor(refused ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The menu items are updated before this return, so an icon that loses its status does not
    // keep them visible.
    if (!status_) {
        clear();
        setToolTip(QString());
        hide();
        return;
    }
    const UploadStatusLook look = refused ? uploadRefusalLook(*refusal_) : uploadStatusLook(*status_);
    const SignalColors colors = SignalColors::of(this);
    setPixmap(AppIcons::pixmap(look.icon, size_, (colors.*look.signal).color, devicePixelRatioF()));
    setToolTip(look.tooltip);
    show();
}

bool UploadStatusIcon::isRefused() const {
    // A refusal counts only while the photo still waits (an upload from a retry clears it soon after).
    return refusal_ && status_ && *status_ != UploadStatus::uploaded;
}

void UploadStatusIcon::mousePressEvent(QMouseEvent* event) {
    // Taken here so that a click on a refused photo's icon opens its menu, not the receipt under it.
    if (isRefused()) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void UploadStatusIcon::mouseReleaseEvent(QMouseEvent* event) {
    if (isRefused()) {
        event->accept();
        // popup() returns at once; the chosen item runs later through its triggered signal.
        menu_->popup(event->globalPosition().toPoint());
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

QCoro::Task<void> UploadStatusIcon::retry() {
    ProviderContainer* shared = &scope_.container();
    const QString id = imageId_;
    // Captures the container and a copy of the id, not the icon, so the upload does not need the
    // icon once started. The shared pointer keeps the photo store alive across the await.
    auto send = [shared, id]() -> QCoro::Task<void> {
        const std::shared_ptr<ReceiptPhotos> photos = shared->read(receiptPhotosProvider);
        co_await photos->retryUpload(id);
    };
    // The id is part of the key, so retries of different photos have different keys, and a retry
    // never shares one with a removal.
    const GuardOptions options{.guardKey = QStringLiteral("retry-upload:") + id};
    co_await runGuarded(this, std::move(send), options);
}

QCoro::Task<void> UploadStatusIcon::drop() {
    const QPointer<UploadStatusIcon> self(this);
    ProviderContainer* shared = &scope_.container();
    const QString id = imageId_;
    const QString message = QStringLiteral(u"يبقى الإيصال على الجهاز، ولن تُرفع صورته.");
    const QString title = QStringLiteral(u"إزالة من قائمة الرفع؟");
    const QString confirm = QStringLiteral(u"إزالة");
    const bool confirmed = co_await confirmAction(this, message, title, confirm);
    // The icon can be deleted while the question is open, so it is checked again before being
    // passed to runGuarded(). What the removal needs was copied to locals before the wait.
    if (!confirmed || !self) co_return;
    auto remove = [shared, id]() -> QCoro::Task<void> {
        const std::shared_ptr<ReceiptPhotos> photos = shared->read(receiptPhotosProvider);
        co_await photos->dropUpload(id);
    };
    const GuardOptions options{.guardKey = QStringLiteral("drop-upload:") + id};
    co_await runGuarded(this, std::move(remove), options);
}

}  // namespace tarvesk
