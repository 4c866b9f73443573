/*
 * Shows photos awaiting reading or review as a card with a height-limited list, and passes taps
 * and menu choices to the open and menu callbacks. setRows fills the model and fitList sizes the
 * list, while the list view calls back into makeRow, showRow and heightOf for its widgets and
 * heights. Storage refusals arrive separately through a watched provider, and a change in them
 * updates the made rows and measures again. Heights come from one hidden row and are cached, so
 * whatever display lets affect the height must also be in heightOf's key.
 */
#include "receipts/features/receipts/pending_reads.h"

#include "base/core/state/provider_scope.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/row_height.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "base/features/widgets/visible_rows_view.h"
#include "receipts/features/receipts/pending_reads_model.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/providers/receipt_providers.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

namespace {

// The side of the square thumbnail in pixels. With the row's margins of 6 above and below, a row
// needs at least 56 + 6 + 6 = 68.
constexpr int kThumbnail = 56;

// The colour is held as a pointer to a SignalColors member, so it is looked up in the widget's own
// colours when the row is displayed.
struct StatusLook {
    AppIcon icon;
    Signal SignalColors::*signal;
};

// The reading status decides first, and only none and pending fall through to the upload status. A
// pending photo gets the schedule icon once uploaded, and the cloudUpload icon in the warning
// colour before that.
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
    // The switch has no default, so a compiler can warn when a new action has no text; this line
    // covers a value outside the enum.
    return {};
}

// Object names for the menu entries, kept apart from the displayed text so that rewording an entry
// does not change its name.
QString actionName(PendingReadAction action) {
    switch (action) {
    case PendingReadAction::manual: return QStringLiteral("manual");
    case PendingReadAction::reread: return QStringLiteral("reread");
    case PendingReadAction::discard: return QStringLiteral("discard");
    }
    return {};
}

// A photo the storage refused for good says why instead of waiting for the internet.
bool isRefused(const ReceiptImageRecord& row, const std::optional<UploadRefusal>& refusal) {
    // A refusal counts only while the photo is not uploaded and its reading has not begun. If a
    // refusal is still listed for an uploaded photo, the row shows its ordinary status.
    return refusal && row.uploadStatus != UploadStatus::uploaded &&
           (row.ocrStatus == OcrStatus::none || row.ocrStatus == OcrStatus::pending);
}

QString statusText(const ReceiptImageRecord& row, const std::optional<UploadRefusal>& refusal) {
    // The refusal can be dereferenced here because isRefused is true only when it holds a value.
    return isRefused(row, refusal) ? uploadRefusalLook(*refusal).tooltip : PendingReads::statusLabel(row);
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
        // An equal minimum and maximum of 0 makes QProgressBar show a busy indicator, as no
        // measure of progress is available here.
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
        // The handler keeps its own copy of the callback but reads row_ at the time of the tap, so
        // it reports the record last displayed and not the one the row was built with.
        connect(tap_, &Tappable::tapped, this, [this, open] { open(row_); });
        connect(photo, &ReceiptPhoto::clicked, this, [this, open] { open(row_); });
        menu_ = menu;
        // No refusal is known at this point; makeRow displays the record again with the one the
        // card holds.
        display(row, std::nullopt);
    }

    const QString& imageId() const { return row_.id; }

    // The refusal, when the storage refused the photo for good, is the card's to know.
    void display(const ReceiptImageRecord& row, const std::optional<UploadRefusal>& refusal) {
        // Stored first because the tap, photo and menu handlers all take their record from here.
        row_ = row;
        setProperty("imageId", row.id);
        const bool refused = isRefused(row, refusal);
        const UploadStatusLook refusedLook = refused ? uploadRefusalLook(*refusal) : UploadStatusLook{};
        const StatusLook look = refused ? StatusLook{refusedLook.icon, refusedLook.signal} : lookOf(row);
        const QColor colour = (SignalColors::of(this).*look.signal).color;
        icon_->setPixmap(AppIcons::pixmap(look.icon, 18, colour, devicePixelRatioF()));
        status_->setText(statusText(row, refusal));
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        const bool processing = row.ocrStatus == OcrStatus::processing;
        // The bar and the time share one place under the status: exactly one of them is set
        // visible.
        progress_->setVisible(processing);
        when_->setVisible(!processing);
        when_->setText(Fmt::dateTime(QDateTime::fromMSecsSinceEpoch(row.createdAt)));

        QMenu* actions = menuButton_->menu();
        const QList<PendingReadAction> entries = PendingReads::menuActions(row);
        // The menu is rebuilt only when its entries change, so a status update that keeps the same
        // entries leaves an open menu alone. The first display does fill it, since shownActions_
        // starts empty and menuActions returns at least two entries. Updates needed on each
        // display must come before this return.
        if (entries == shownActions_) return;
        shownActions_ = entries;
        actions->clear();
        for (const PendingReadAction action : entries) {
            QAction* item = actions->addAction(actionText(action));
            item->setObjectName(actionName(action));
            // The action is fixed per entry but the record is read when triggered, which keeps an
            // entry correct even when later displays skip the rebuild.
            connect(item, &QAction::triggered, this, [this, action] { menu_(row_, action); });
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        const QColor overlay = tap_->overlay();
        // Fully transparent means there is no tap feedback to draw. Otherwise the overlay is
        // painted beneath the child widgets, because Qt paints a parent before its children.
        if (overlay.alpha() == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(rect(), 8, 8);
    }

private:
    Tappable* tap_;
    QLabel* icon_;
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* when_;
    QToolButton* menuButton_;
    std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu_;
    // The entries the menu was last built from; display compares against them to decide whether to
    // rebuild.
    QList<PendingReadAction> shownActions_;
    ReceiptImageRecord row_;
};

// Follows the same precedence as lookOf, so text and icon agree. It takes only the record and
// knows nothing of refusals, which statusText puts in its place when one applies.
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

// A pending photo is already waiting for its reading, so it gets no reread entry. A done photo
// yields manual, reread, discard, and a pending one yields manual, discard.
QList<PendingReadAction> PendingReads::menuActions(const ReceiptImageRecord& row) {
    QList<PendingReadAction> actions{PendingReadAction::manual};
    if (row.ocrStatus != OcrStatus::pending) actions << PendingReadAction::reread;
    actions << PendingReadAction::discard;
    return actions;
}

// The order matters: the model and list must exist before the refusal handler is registered and
// before setRows runs, since both use them.
PendingReads::PendingReads(ProviderContainer& container, std::function<void(const ReceiptImageRecord&)> open,
                           std::function<void(const ReceiptImageRecord&, PendingReadAction)> menu, QWidget* parent)
    : Card(parent),
      scope_(container, this),
      open_(std::move(open)),
      menu_(std::move(menu)),
      model_(new PendingReadsModel(this)) {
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

    list_ = new VisibleRowsView([this](int row) { return makeRow(row); },
                                [this](QWidget* widget, int row) { return showRow(widget, row); },
                                [this](int row, int width) { return heightOf(row, width); }, this);
    list_->setObjectName(QStringLiteral("PendingReadsList"));
    list_->setModel(model_);
    // The list's width can change after the card's own resize event, so eventFilter listens to the
    // viewport itself.
    list_->viewport()->installEventFilter(this);
    body()->addWidget(list_);
    scope_.watch(uploadRefusalsProvider, [this](const AsyncValue<QMap<QString, UploadRefusal>>& refusals) {
        // While the refusals are loading or could not be read there is no value, and the card then
        // treats no photo as refused.
        refusals_ = refusals.valueOrNull().value_or(QMap<QString, UploadRefusal>());
        list_->updateMadeRows();
        // A refusal replaces the status text, which may wrap onto a different number of lines, so
        // the heights are fitted again.
        fitList();
    });
    // Starts the card with a count of zero and the list hidden until records arrive.
    setRows({});
}

void PendingReads::setRows(const QList<ReceiptImageRecord>& rows) {
    title_->setText(QStringLiteral(u"صور خط اليد (") + QString::number(rows.size()) + QStringLiteral(u")"));
    // The model is filled before fitting, because fitList counts and measures the rows it finds
    // there.
    model_->setRecords(rows);
    fitList();
}

QWidget* PendingReads::makeRow(int row) {
    const ReceiptImageRecord& record = model_->record(row);
    auto* widget = new PendingReadRow(scope_.container(), record, open_, menu_, list_->viewport());
    widget->display(record, refusalOf(record.id));
    return widget;
}

bool PendingReads::showRow(QWidget* widget, int row) {
    // The cast holds because makeRow, the view's source of widgets, creates nothing but
    // PendingReadRow.
    auto* shown = static_cast<PendingReadRow*>(widget);
    const ReceiptImageRecord& record = model_->record(row);
    // The thumbnail belongs to the photo: another photo needs a row of its own.
    if (shown->imageId() != record.id) return false;
    shown->display(record, refusalOf(record.id));
    return true;
}

std::optional<UploadRefusal> PendingReads::refusalOf(const QString& id) const {
    const auto found = refusals_.constFind(id);
    return found != refusals_.constEnd() ? std::optional(*found) : std::nullopt;
}

// Measures a row by displaying its record in a hidden PendingReadRow, and remembers the result so
// that rows of the same shape are measured once.
int PendingReads::heightOf(int row, int width) {
    const ReceiptImageRecord& record = model_->record(row);
    const std::optional<UploadRefusal> refusal = refusalOf(record.id);
    // What sets a row's height: the status text (it wraps), the bar or the time under it, and the width.
    const bool processing = record.ocrStatus == OcrStatus::processing;
    // At width 300 the key starts with 300p for a row being processed and 300t for others,
    // followed by the text. The letter also keeps the width apart from text that begins with
    // digits. The time's own text is not in the key, so it must not affect the height.
    const QString shape = QString::number(width) + (processing ? u'p' : u't') + statusText(record, refusal);
    auto found = heights_.constFind(shape);
    if (found == heights_.constEnd()) {
        // Made when first asked: most screens show no pending reads. From a photo-less record, so it
        // loads no thumbnail.
        if (!ruler_) {
            ruler_ = new PendingReadRow(scope_.container(), ReceiptImageRecord{}, open_, menu_, this);
            ruler_->hide();
        }
        // The shared ruler still holds the last record measured, so it must take on this one
        // before its height is read.
        ruler_->display(record, refusal);
        const int height = rowHeightAt(ruler_, width);
        found = heights_.insert(shape, height);
    }
    return *found;
}

void PendingReads::fitList() {
    const int count = model_->rowCount();
    list_->setVisible(count > 0);
    // A viewport that has not been laid out may have no width, and rows are measured at no less
    // than 1.
    const int width = std::max(1, list_->viewport()->width());
    int height = 0;
    // Adding stops once the cap is reached, so a long list measures only the rows it needs. With a
    // cap of 200 and rows of 68, three rows make 204, the fourth is not measured, and the height
    // is cut to 200.
    for (int row = 0; row < count && height < kMaxListHeight; ++row) height += heightOf(row, width);
    list_->setFixedHeight(std::min(height, kMaxListHeight));
    list_->heightsChanged();
}

void PendingReads::resizeEvent(QResizeEvent* event) {
    Card::resizeEvent(event);
    fitList();
}

bool PendingReads::eventFilter(QObject* watched, QEvent* event) {
    // The card is resized before its layout gives the list its new width: the rows' heights are measured
    // again at the width the list's rows take.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // fitList changes the list's height, which resizes the viewport again; reacting only to a
        // new width keeps that from starting another round.
        if (resize->size().width() != resize->oldSize().width()) fitList();
    }
    // The event is passed on even after it was acted upon, so the viewport still gets its resize.
    return Card::eventFilter(watched, event);
}

}  // namespace tarvesk
