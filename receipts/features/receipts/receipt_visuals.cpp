#include "receipts/features/receipts/receipt_visuals.h"

#include "base/core/models/currency_label.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "receipts/providers/receipt_providers.h"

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
    return {AppIcon::cloudDone, QStringLiteral(u"الصورة مرفوعة"), &SignalColors::success};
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
    if (imageId_.isEmpty()) {
        hide();
        return;
    }
    scope_.watch(waitingUploadsProvider, [this](const AsyncValue<QMap<QString, UploadStatus>>& waiting) {
        if (waiting.hasValue()) {
            status_ = waiting.value().value(imageId_, UploadStatus::uploaded);
        } else {
            status_.reset();
        }
        refresh();
    });
}

void UploadStatusIcon::refresh() {
    if (!status_) {
        clear();
        setToolTip(QString());
        hide();
        return;
    }
    const UploadStatusLook look = uploadStatusLook(*status_);
    const SignalColors colors = SignalColors::of(this);
    setPixmap(AppIcons::pixmap(look.icon, size_, (colors.*look.signal).color, devicePixelRatioF()));
    setToolTip(look.tooltip);
    show();
}

}  // namespace tarvesk
