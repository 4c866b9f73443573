/*
 * Fills the dashboard's receipts card with spending in the chosen range, its leading categories,
 * the photos still waiting and the storage they take. The constructor builds the widgets once and
 * then sets up the watches; each callback stores its value in a field and calls refresh(), which
 * fills the widgets from all the fields. The spending and storage figures come from stats_, which
 * follows the current range and also calls refresh(). Nothing is filled in until construction is
 * complete and stats_ lets the body show.
 */
#include "receipts/features/receipts/receipts_dashboard_section.h"

#include "base/core/models/currency_label.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/styling.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/shell/shell_tab_request_provider.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/providers/receipt_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

namespace {

constexpr int kBarHeight = 6;

// A share of 1.3 gives a full bar. Both callers start at 0 and set the real share later with
// setFraction(), which bypasses this clamp, so they clamp again there.
FractionBar* bar(double share, const QColor& color, QWidget* parent) {
    auto* fraction = new FractionBar(std::clamp(share, 0.0, 1.0), color, parent);
    fraction->setFixedHeight(kBarHeight);
    return fraction;
}

}  // namespace

QString PhotoStorageEstimate::text() const {
    // The bytes become a double before the division, so the fraction survives: 1,572,864 bytes
    // give 1.5. The 1024 is plain text and does not follow the limit behind nearLimit() and
    // share().
    QString line = QStringLiteral(u"تخزين الصور: حوالي ") + Fmt::amount(double(bytes()) / 1'048'576.0) +
                   QStringLiteral(u" م.ب من 1024 (") + QString::number(photos) + QStringLiteral(u" صورة)");
    if (nearLimit()) line += QStringLiteral(u" — اقترب من الحد");
    return line;
}

QString pendingPhotosLine(const QList<ReceiptImageRecord>& pendingReads, int waitingUploads) {
    // Any status other than done counts as waiting to be read. Five records with two done and no
    // waiting uploads give 2 read and 3 waiting, with no third part; when all counts are zero the
    // line is empty and refreshPending() hides it.
    const auto read = std::count_if(pendingReads.begin(), pendingReads.end(),
                                    [](const ReceiptImageRecord& r) { return r.ocrStatus == OcrStatus::done; });
    const qsizetype waiting = pendingReads.size() - read;
    QStringList parts;
    if (read > 0) parts << QStringLiteral(u"قُرئت وتنتظر المراجعة: ") + QString::number(read);
    if (waiting > 0) parts << QStringLiteral(u"صور تنتظر القراءة: ") + QString::number(waiting);
    if (waitingUploads > 0) parts << QStringLiteral(u"صور تنتظر الرفع: ") + QString::number(waitingUploads);
    return parts.join(QStringLiteral(u" · "));
}

ReceiptsDashboardSection::ReceiptsDashboardSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      stats_([this] { refresh(); }) {
    setObjectName(QStringLiteral("ReceiptsDashboardSection"));
    build();
    scope_.watch(statsRangeProvider, [this](const StatsRange& range) { watchRange(range); });
    scope_.watch(pendingReadsProvider, [this](const AsyncValue<QList<ReceiptImageRecord>>& rows) {
        // Without a value the last list stays, so the line keeps its counts instead of dropping to
        // none. The two watches below do the same.
        if (!rows.hasValue()) return;
        pendingReads_ = rows.value();
        refresh();
    });
    scope_.watch(waitingUploadsProvider, [this](const AsyncValue<QMap<QString, UploadStatus>>& waiting) {
        if (!waiting.hasValue()) return;
        waitingUploads_ = waiting.value();
        refresh();
    });
    // A photo the storage refused for good waits for the user, not for the upload.
    scope_.watch(uploadRefusalsProvider, [this](const AsyncValue<QMap<QString, UploadRefusal>>& refusals) {
        if (!refusals.hasValue()) return;
        refused_ = refusals.value();
        refresh();
    });
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        manage_ = access.contains(QString(AccessResource::manage));
        refresh();
    });
    // Callbacks that ran during construction only stored their values, because refresh() returns
    // while ready_ is false; this one call draws them together.
    ready_ = true;
    refresh();
}

DashboardCard* ReceiptsDashboardSection::card(ProviderContainer& container, QWidget* parent) {
    auto* body = new ReceiptsDashboardSection(container, parent);
    // The container outlives the dashboard's cards.
    ProviderContainer* shell = &container;
    auto open = [shell] { shell->read(shellTabRequestProvider.notifier())->open(QStringLiteral("receipts")); };
    auto* card = new DashboardCard(QStringLiteral(u"الإيصالات"), AppIcon::receipt, body, std::move(open), parent);
    card->setObjectName(QStringLiteral("ReceiptsCard"));
    return card;
}

// Makes the widgets without any data. loading_ and body_ sit side by side in the column so that
// refresh() can have one shown in place of the other.
void ReceiptsDashboardSection::build() {
    auto* column = DashboardText::column(this);
    loading_ = DashboardText::loading(this);
    column->addWidget(loading_);
    body_ = new QWidget(this);
    column->addWidget(body_);
    auto* box = DashboardText::column(body_);

    empty_ = Styling::label(QString(), TextRole::bodySmall, body_);
    empty_->setObjectName(QStringLiteral("EmptyText"));
    empty_->setWordWrap(true);
    box->addWidget(empty_);
    figuresBox_ = new QWidget(body_);
    figuresBox_->setObjectName(QStringLiteral("CurrencyFigures"));
    // The keyed lists are emplaced here because the boxes and layouts they manage do not exist
    // earlier.
    figures_.emplace(new FlowLayout(figuresBox_, 24, 8));
    box->addWidget(figuresBox_);
    box->addSpacing(8);
    auto* categories = new QWidget(body_);
    categories_.emplace(DashboardText::column(categories));
    box->addWidget(categories);

    pending_ = Styling::label(QString(), TextRole::bodySmall, body_);
    pending_->setObjectName(QStringLiteral("PendingPhotos"));
    pending_->setWordWrap(true);
    pending_->setContentsMargins(0, 4, 0, 0);
    box->addWidget(pending_);

    storage_ = new QWidget(body_);
    auto* storage = DashboardText::column(storage_);
    storage->setContentsMargins(0, 10, 0, 0);
    storageText_ = Styling::label(QString(), TextRole::bodySmall, storage_);
    storageText_->setObjectName(QStringLiteral("StorageText"));
    storageText_->setWordWrap(true);
    storage->addWidget(storageText_);
    storage->addSpacing(2);
    // The colour stays invalid until refreshStorage() picks one by theme and by how near the limit
    // is.
    storageBar_ = bar(0, QColor(), storage_);
    storageBar_->setObjectName(QStringLiteral("StorageBar"));
    storage->addWidget(storageBar_);
    box->addWidget(storage_);
}

void ReceiptsDashboardSection::watchRange(StatsRange range) {
    // Set before stats_ follows the new range, since stats_ can call refresh(), which takes its
    // labels from range_.
    range_ = range;
    stats_.follow(scope_.container(), receiptStatsProvider(range));
    refresh();
}

void ReceiptsDashboardSection::refresh() {
    if (!ready_) return;
    // The refresh steps below read through stats_, so they must stay behind this check.
    if (!stats_.showIn(loading_, body_)) return;
    refreshSpending();
    refreshPending();
    refreshStorage();
}

void ReceiptsDashboardSection::refreshSpending() {
    const QString rangeLabel = label(range_);
    // These sums cover all the rows, while the category list further down shows only the first
    // kCategoryRows.
    const QList<std::pair<QString, double>> sums = spendingByCurrency(stats_->rows);
    empty_->setVisible(sums.isEmpty());
    empty_->setText(QStringLiteral(u"لا توجد مصروفات في ") + rangeLabel + QStringLiteral(u"."));
    figuresBox_->setVisible(!sums.isEmpty());
    QStringList currencies;
    for (const auto& sum : sums) currencies << sum.first;
    QWidget* figuresBox = figures_->box();
    // The factory makes an empty figure; the loop below fills new and kept ones alike. Kept ones
    // need it too, because the key is only the currency while the range label and the sum can
    // change.
    const QList<DashboardFigure*> figures = figures_->sync(currencies, [figuresBox](const QString&) {
        auto* figure = new DashboardFigure(QString(), QString(), false, figuresBox);
        figure->setObjectName(QStringLiteral("CurrencyFigure"));
        return figure;
    });
    // figures[i] and sums[i] must mean the same currency, which is why the keys were collected in
    // the order of sums.
    for (qsizetype i = 0; i < figures.size(); ++i) {
        figures[i]->setFigure(QStringLiteral(u"مصروفات ") + rangeLabel, moneyLabel(sums[i].second, sums[i].first),
                              false);
    }

    const QList<CategorySpending> rows = stats_->rows.mid(0, kCategoryRows);
    // The first row sets the full length of the bars, which relies on the rows coming largest
    // first: totals of 200 and 50 give shares of 1 and 0.25. A larger total further down would be
    // clamped to 1.
    const double largest = rows.isEmpty() ? 0 : rows.first().total;
    QStringList keys;
    // Both parts are needed, as one category can have spending in two currencies and then takes
    // two rows.
    for (const CategorySpending& row : rows) keys << row.currency + QLatin1Char('|') + row.category;
    QWidget* categoriesBox = categories_->box();
    const QColor barColor = Styling::theme(this).scheme().primary;
    const QList<QWidget*> items = categories_->sync(keys, [categoriesBox, barColor](const QString&) {
        auto* item = new QWidget(categoriesBox);
        item->setObjectName(QStringLiteral("CategoryRow"));
        auto* lines = new QVBoxLayout(item);
        lines->setContentsMargins(0, 0, 0, 6);
        lines->setSpacing(2);
        auto* top = new QHBoxLayout();
        top->setSpacing(8);
        ElidedLabel* name = DashboardText::line(QString(), item, TextRole::bodyMedium);
        name->setObjectName(QStringLiteral("CategoryName"));
        top->addWidget(name, 1);
        QLabel* figure = Styling::label(QString(), TextRole::labelMedium, item);
        figure->setObjectName(QStringLiteral("CategoryFigure"));
        top->addWidget(figure);
        lines->addLayout(top);
        FractionBar* share = bar(0, barColor, item);
        share->setObjectName(QStringLiteral("CategoryBar"));
        lines->addWidget(share);
        return item;
    });
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The children are found by the names given in the factory above. findChild() returns null
        // for an unknown name, so a rename there must be made here too.
        const CategorySpending& row = rows.at(i);
        items[i]
            ->findChild<ElidedLabel*>(QStringLiteral("CategoryName"))
            ->setFullText(row.category.isEmpty() ? QStringLiteral(u"بدون تصنيف") : row.category);
        items[i]
            ->findChild<QLabel*>(QStringLiteral("CategoryFigure"))
            ->setText(moneyLabel(row.total, row.currency) + QStringLiteral(u" · ") + QString::number(row.count));
        // The bars compare the bare totals, whatever their currencies.
        items[i]
            ->findChild<FractionBar*>(QStringLiteral("CategoryBar"))
            ->setFraction(std::clamp(largest > 0 ? row.total / largest : 0, 0.0, 1.0), barColor);
    }
}

void ReceiptsDashboardSection::refreshPending() {
    // Counts the waiting ids that have no refusal: with a, b and c waiting and b refused, the
    // result is 2. A refusal for a photo that is not waiting changes nothing.
    const auto waiting = std::count_if(waitingUploads_.keyBegin(), waitingUploads_.keyEnd(),
                                       [this](const QString& id) { return !refused_.contains(id); });
    const QString line = pendingPhotosLine(pendingReads_, int(waiting));
    pending_->setVisible(!line.isEmpty());
    pending_->setText(line);
    const AppTheme theme = Styling::theme(this);
    // A scheme may leave tertiary unset; secondary then stands in for it.
    const QColor colour = theme.scheme().tertiary.isValid() ? theme.scheme().tertiary : theme.scheme().secondary;
    DashboardText::setColour(pending_, colour);
}

void ReceiptsDashboardSection::refreshStorage() {
    storage_->setVisible(manage_);
    // Without the manage access the section is hidden and its contents are left as they were; a
    // change of access calls refresh(), which fills them.
    if (!manage_) return;
    const PhotoStorageEstimate estimate{stats_->photos};
    const AppTheme theme = Styling::theme(this);
    storageText_->setText(estimate.text());
    DashboardText::setColour(storageText_,
                             estimate.nearLimit() ? std::optional<QColor>(theme.scheme().error) : std::nullopt);
    // Usage beyond the limit still draws a full bar. Text and bar turn to the error colour
    // together, as both ask the same estimate.
    storageBar_->setFraction(std::clamp(estimate.share(), 0.0, 1.0),
                             estimate.nearLimit() ? theme.scheme().error : theme.scheme().primary);
}

}  // namespace tarvesk
