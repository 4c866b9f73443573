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

FractionBar* bar(double share, const QColor& color, QWidget* parent) {
    auto* fraction = new FractionBar(std::clamp(share, 0.0, 1.0), color, parent);
    fraction->setFixedHeight(kBarHeight);
    return fraction;
}

}  // namespace

QString PhotoStorageEstimate::text() const {
    QString line = QStringLiteral(u"تخزين الصور: حوالي ") + Fmt::amount(double(bytes()) / 1'048'576.0) +
                   QStringLiteral(u" م.ب من 1024 (") + QString::number(photos) + QStringLiteral(u" صورة)");
    if (nearLimit()) line += QStringLiteral(u" — اقترب من الحد");
    return line;
}

QString pendingPhotosLine(const QList<ReceiptImageRecord>& pendingReads, int waitingUploads) {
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
      scope_(container, this) {
    setObjectName(QStringLiteral("ReceiptsDashboardSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    scope_.watch(statsRangeProvider, [this](const StatsRange& range) { watchRange(range); });
    scope_.watch(pendingReadsProvider, [this](const AsyncValue<QList<ReceiptImageRecord>>& rows) {
        pendingReads_ = rows.valueOrNull().value_or(QList<ReceiptImageRecord>());
        refresh();
    });
    scope_.watch(waitingUploadsProvider, [this](const AsyncValue<QMap<QString, UploadStatus>>& waiting) {
        waitingUploads_ = waiting.valueOrNull().value_or(QMap<QString, UploadStatus>());
        refresh();
    });
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        manage_ = access.contains(QString(AccessResource::manage));
        refresh();
    });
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

void ReceiptsDashboardSection::watchRange(StatsRange range) {
    range_ = range;
    value_.reset();
    stats_ = scope_.container().listen(
        receiptStatsProvider(range),
        [this](const AsyncValue<ReceiptStats>& stats) {
            // While a reload runs the figures already shown stay.
            if (const std::optional<ReceiptStats> value = stats.valueOrNull()) value_ = *value;
            refresh();
        },
        true);
    refresh();
}

void ReceiptsDashboardSection::refresh() {
    if (!ready_) return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    Styling::clearLayout(column);
    auto* body = new QWidget(this);
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    column->addWidget(body);
    if (!value_) {
        box->addWidget(DashboardText::loading(body));
        return;
    }
    addSpending(body);
    addPending(body);
    if (manage_) addStorage(body);
}

void ReceiptsDashboardSection::addSpending(QWidget* box) {
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    const QString rangeLabel = label(range_);
    const QList<std::pair<QString, double>> sums = spendingByCurrency(value_->rows);
    if (sums.isEmpty()) {
        QLabel* empty = Styling::label(QStringLiteral(u"لا توجد مصروفات في ") + rangeLabel + QStringLiteral(u"."),
                                       TextRole::bodySmall, box);
        empty->setObjectName(QStringLiteral("EmptyText"));
        empty->setWordWrap(true);
        column->addWidget(empty);
    } else {
        auto* figures = new QWidget(box);
        figures->setObjectName(QStringLiteral("CurrencyFigures"));
        auto* flow = new FlowLayout(figures, 24, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& [currency, sum] : sums) {
            auto* figure = new DashboardFigure(QStringLiteral(u"مصروفات ") + rangeLabel, moneyLabel(sum, currency),
                                               false, figures);
            figure->setObjectName(QStringLiteral("CurrencyFigure"));
            flow->addWidget(figure);
        }
        column->addWidget(figures);
    }
    column->addSpacing(8);

    const QList<CategorySpending>& rows = value_->rows;
    const double largest = rows.isEmpty() ? 0 : rows.first().total;
    const QColor barColor = Styling::theme(this).scheme().primary;
    for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), kCategoryRows); ++i) {
        const CategorySpending& row = rows.at(i);
        auto* item = new QWidget(box);
        item->setObjectName(QStringLiteral("CategoryRow"));
        auto* lines = new QVBoxLayout(item);
        lines->setContentsMargins(0, 0, 0, 6);
        lines->setSpacing(2);
        auto* top = new QHBoxLayout();
        top->setSpacing(8);
        ElidedLabel* name = DashboardText::line(
            row.category.isEmpty() ? QStringLiteral(u"بدون تصنيف") : row.category, item, TextRole::bodyMedium);
        name->setObjectName(QStringLiteral("CategoryName"));
        top->addWidget(name, 1);
        QLabel* figure = Styling::label(
            moneyLabel(row.total, row.currency) + QStringLiteral(u" · ") + QString::number(row.count),
            TextRole::labelMedium, item);
        figure->setObjectName(QStringLiteral("CategoryFigure"));
        top->addWidget(figure);
        lines->addLayout(top);
        // The bars compare the bare totals, whatever their currencies.
        FractionBar* share = bar(largest > 0 ? row.total / largest : 0, barColor, item);
        share->setObjectName(QStringLiteral("CategoryBar"));
        lines->addWidget(share);
        column->addWidget(item);
    }
}

void ReceiptsDashboardSection::addPending(QWidget* box) {
    const QString line = pendingPhotosLine(pendingReads_, int(waitingUploads_.size()));
    if (line.isEmpty()) return;
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    column->addSpacing(4);
    const AppTheme theme = Styling::theme(this);
    const QColor colour = theme.scheme().tertiary.isValid() ? theme.scheme().tertiary : theme.scheme().secondary;
    QLabel* label = Styling::label(line, TextRole::bodySmall, box);
    label->setObjectName(QStringLiteral("PendingPhotos"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    column->addWidget(label);
}

void ReceiptsDashboardSection::addStorage(QWidget* box) {
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    const PhotoStorageEstimate estimate{value_->photos};
    const AppTheme theme = Styling::theme(this);
    column->addSpacing(10);
    QLabel* label = Styling::label(estimate.text(), TextRole::bodySmall, box);
    label->setObjectName(QStringLiteral("StorageText"));
    label->setWordWrap(true);
    if (estimate.nearLimit()) label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme().error.name()));
    column->addWidget(label);
    column->addSpacing(2);
    FractionBar* share =
        bar(estimate.share(), estimate.nearLimit() ? theme.scheme().error : theme.scheme().primary, box);
    share->setObjectName(QStringLiteral("StorageBar"));
    column->addWidget(share);
}

}  // namespace tarvesk
