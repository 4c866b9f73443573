#include "receipts/features/receipts/pending_reads.h"

#include "base/core/state/provider_scope.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/providers/receipt_providers.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

namespace {

constexpr int kThumbnail = 56;

struct StatusLook {
    AppIcon icon;
    Signal SignalColors::*signal;
};

StatusLook lookOf(const ReceiptImageRecord& row) {
    switch (row.ocrStatus) {
    case OcrStatus::done: return {AppIcon::checkCircle, &SignalColors::success};
    case OcrStatus::failed: return {AppIcon::errorOutline, &SignalColors::danger};
    case OcrStatus::processing: return {AppIcon::cloudSync, &SignalColors::info};
    case OcrStatus::none:
    case OcrStatus::pending: break;
    }
    if (row.uploadStatus == UploadStatus::uploaded) return {AppIcon::schedule, &SignalColors::info};
    return {AppIcon::cloudUpload, &SignalColors::warning};
}

QString actionText(PendingReadAction action) {
    switch (action) {
    case PendingReadAction::manual: return QStringLiteral(u"إدخال البيانات يدوياً");
    case PendingReadAction::reread: return QStringLiteral(u"إعادة القراءة");
    case PendingReadAction::discard: return QStringLiteral(u"حذف الصورة");
    }
    return {};
}

QString actionName(PendingReadAction action) {
    switch (action) {
    case PendingReadAction::manual: return QStringLiteral("manual");
    case PendingReadAction::reread: return QStringLiteral("reread");
    case PendingReadAction::discard: return QStringLiteral("discard");
    }
    return {};
}

}  // namespace

// One photo of the card: its thumbnail, where it stands, and its menu. Updated in place, so the
// thumbnail stays loaded while the status moves on.
class PendingReadRow : public QWidget {
public:
    PendingReadRow(ProviderContainer& container, const ReceiptImageRecord& row,
                   const std::function<void(const ReceiptImageRecord&)>& open,
                   const std::function<void(const ReceiptImageRecord&, PendingReadAction)>& menu, QWidget* parent)
        : QWidget(parent),
          scope_(container, this),
          tap_(new Tappable(this)) {
        setObjectName(QStringLiteral("PendingReadRow"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(12);
        auto* photo = new ReceiptPhoto(container, row.id, std::nullopt, false, PhotoFit::cover, this);
        photo->setObjectName(QStringLiteral("PendingReadPhoto"));
        photo->setFixedSize(kThumbnail, kThumbnail);
        photo->setRadius(8);
        line->addWidget(photo);

        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* title = new QHBoxLayout();
        title->setSpacing(6);
        icon_ = new QLabel(this);
        icon_->setFixedSize(18, 18);
        title->addWidget(icon_, 0, Qt::AlignTop);
        status_ = Styling::label(QString(), TextRole::bodyMedium, this);
        status_->setObjectName(QStringLiteral("PendingReadStatus"));
        status_->setWordWrap(true);
        title->addWidget(status_, 1);
        texts->addLayout(title);
        progress_ = new QProgressBar(this);
        progress_->setObjectName(QStringLiteral("PendingReadProgress"));
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
        progress_->setFixedHeight(4);
        texts->addWidget(progress_);
        when_ = Styling::label(QString(), TextRole::bodySmall, this);
        when_->setObjectName(QStringLiteral("PendingReadTime"));
        Styling::setStyleProperty(when_, "tone", QStringLiteral("muted"));
        texts->addWidget(when_);
        line->addLayout(texts, 1);

        menuButton_ = rowMenuButton(QStringLiteral("PendingReadMenu"), this);
        auto* actions = new QMenu(menuButton_);
        actions->setObjectName(QStringLiteral("PendingReadActions"));
        menuButton_->setMenu(actions);
        line->addWidget(menuButton_, 0, Qt::AlignVCenter);

        tap_->setActive(true);
        connect(tap_, &Tappable::tapped, this, [this, open] { open(row_); });
        connect(photo, &ReceiptPhoto::clicked, this, [this, open] { open(row_); });
        menu_ = menu;
        display(row);
        scope_.watch(uploadRefusalsProvider, [this](const AsyncValue<QMap<QString, UploadRefusal>>& refusals) {
            refusal_ = refusals.hasValue() && refusals.value().contains(row_.id)
                           ? std::optional(refusals.value().value(row_.id))
                           : std::nullopt;
            display(row_);
        });
    }

    void display(const ReceiptImageRecord& row) {
        row_ = row;
        setProperty("imageId", row.id);
        // A photo the storage refused for good says why instead of waiting for the internet.
        const bool refused = refusal_ && row.uploadStatus != UploadStatus::uploaded &&
                             (row.ocrStatus == OcrStatus::none || row.ocrStatus == OcrStatus::pending);
        const UploadStatusLook refusedLook = refused ? uploadRefusalLook(*refusal_) : UploadStatusLook{};
        const StatusLook look = refused ? StatusLook{refusedLook.icon, refusedLook.signal} : lookOf(row);
        const QColor colour = (SignalColors::of(this).*look.signal).color;
        icon_->setPixmap(AppIcons::pixmap(look.icon, 18, colour, devicePixelRatioF()));
        status_->setText(refused ? refusedLook.tooltip : PendingReads::statusLabel(row));
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        const bool processing = row.ocrStatus == OcrStatus::processing;
        progress_->setVisible(processing);
        when_->setVisible(!processing);
        when_->setText(Fmt::dateTime(QDateTime::fromMSecsSinceEpoch(row.createdAt)));

        QMenu* actions = menuButton_->menu();
        actions->clear();
        for (const PendingReadAction action : PendingReads::menuActions(row)) {
            QAction* item = actions->addAction(actionText(action));
            item->setObjectName(actionName(action));
            connect(item, &QAction::triggered, this, [this, action] { menu_(row_, action); });
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        const QColor overlay = tap_->overlay();
        if (overlay.alpha() == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(rect(), 8, 8);
    }

private:
    ProviderScope scope_;
    std::optional<UploadRefusal> refusal_;
    Tappable* tap_;
    QLabel* icon_;
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* when_;
    QToolButton* menuButton_;
    std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu_;
    ReceiptImageRecord row_;
};

QString PendingReads::statusLabel(const ReceiptImageRecord& row) {
    switch (row.ocrStatus) {
    case OcrStatus::done: return QStringLiteral(u"تمت القراءة — اضغط للمراجعة");
    case OcrStatus::failed: return ReceiptRead::fromStoredError(row.ocrError).message();
    case OcrStatus::processing: return QStringLiteral(u"جاري القراءة على الخادم…");
    case OcrStatus::none:
    case OcrStatus::pending: break;
    }
    if (row.uploadStatus == UploadStatus::uploaded) return QStringLiteral(u"بانتظار القراءة على الخادم");
    return QStringLiteral(u"بانتظار رفع الصورة — تُقرأ عند توفر الإنترنت");
}

QList<PendingReadAction> PendingReads::menuActions(const ReceiptImageRecord& row) {
    QList<PendingReadAction> actions{PendingReadAction::manual};
    if (row.ocrStatus != OcrStatus::pending) actions << PendingReadAction::reread;
    actions << PendingReadAction::discard;
    return actions;
}

PendingReads::PendingReads(ProviderContainer& container, std::function<void(const ReceiptImageRecord&)> open,
                           std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu, QWidget* parent)
    : Card(parent),
      container_(container),
      open_(std::move(open)),
      menu_(std::move(menu)) {
    setObjectName(QStringLiteral("PendingReads"));
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedSize(18, 18);
    icon->setPixmap(
        AppIcons::pixmap(AppIcon::sparkle, 18, Styling::theme(this).scheme().primary, devicePixelRatioF()));
    header->addWidget(icon);
    title_ = Styling::label(QString(), TextRole::titleSmall, this);
    title_->setObjectName(QStringLiteral("PendingReadsTitle"));
    header->addWidget(title_, 1);
    body()->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PendingReadsList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    list_->addStretch();
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    body()->addWidget(scroll_);
    setRows({});
}

void PendingReads::setRows(const QList<ReceiptImageRecord>& rows) {
    title_->setText(QStringLiteral(u"صور خط اليد (") + QString::number(rows.size()) + QStringLiteral(u")"));
    QHash<QString, PendingReadRow*> kept;
    for (const ReceiptImageRecord& row : rows) {
        PendingReadRow* widget = rows_.take(row.id);
        if (widget) {
            widget->display(row);
        } else {
            widget = new PendingReadRow(container_, row, open_, menu_, list_->parentWidget());
        }
        kept.insert(row.id, widget);
    }
    for (PendingReadRow* gone : std::as_const(rows_)) {
        gone->hide();
        gone->deleteLater();
    }
    rows_ = kept;
    // In the order of the list, above the closing stretch.
    for (const ReceiptImageRecord& row : rows) list_->removeWidget(rows_.value(row.id));
    int at = 0;
    for (const ReceiptImageRecord& row : rows) list_->insertWidget(at++, rows_.value(row.id));
    for (PendingReadRow* widget : std::as_const(rows_)) widget->setVisible(true);
    scroll_->setVisible(!rows.isEmpty());
    scroll_->setFixedHeight(std::min(list_->parentWidget()->sizeHint().height(), kMaxListHeight));
}

}  // namespace tarvesk
