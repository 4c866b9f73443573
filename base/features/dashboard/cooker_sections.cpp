#include "base/features/dashboard/cooker_sections.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/styling.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/reference_lists.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tarvesk {

namespace {

constexpr int kPausesShown = 6;
constexpr int kFindingsShown = 8;

// A table whose first column takes 1.6 shares of the width and every other column one.
QGridLayout* shareTable(QVBoxLayout* column, QWidget* parent, const QStringList& headers) {
    auto* table = new QWidget(parent);
    table->setObjectName(QStringLiteral("FiguresTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    for (int i = 0; i < headers.size(); ++i) {
        grid->setColumnStretch(i, i == 0 ? 16 : 10);
        ElidedLabel* header = DashboardText::line(headers[i], table, TextRole::labelSmall, 2);
        header->setContentsMargins(0, 0, 0, 4);
        if (i > 0) header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, 0, i);
    }
    column->addWidget(table);
    return grid;
}

ElidedLabel* cell(const QString& text, QWidget* parent, int weight = 0, int maxLines = 1) {
    ElidedLabel* label = DashboardText::line(text, parent, TextRole::bodyMedium, maxLines);
    if (weight > 0) {
        QFont font = label->font();
        font.setWeight(QFont::Weight(weight));
        label->setFont(font);
    }
    return label;
}

// The figures of a row stand centred under their headings.
ElidedLabel* figureCell(const QString& text, QWidget* parent, int weight = 0, int maxLines = 1) {
    ElidedLabel* label = cell(text, parent, weight, maxLines);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString machineName(const Machine& machine) { return machine.nameAr.isEmpty() ? machine.code : machine.nameAr; }

}  // namespace

QString CookersSection::runsPerDay(double value) {
    const double tenths = std::round(value * 10) / 10;
    if (tenths == std::floor(tenths)) return QString::number(qint64(tenths));
    return QString::number(tenths, 'f', 1);
}

CookersSection::CookersSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("CookersSection"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    scope_.watch(statsRangeProvider, [this](StatsRange range) {
        stats_.reset();
        statsWatch_ = scope_.container().listen(
            cookerStatsProvider(range),
            [this](const AsyncValue<CookerStats>& stats) {
                stats_ = stats.valueOrNull();
                rebuild();
            },
            true);
    });
}

void CookersSection::rebuild() {
    Styling::clearLayout(column_);
    if (!stats_) {
        column_->addWidget(DashboardText::loading(this));
        return;
    }
    const CookerStats& stats = *stats_;
    if (stats.figures.isEmpty()) {
        column_->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد ماكينات بعد."), this));
        return;
    }
    const QColor error = Styling::theme(this).scheme().error;
    QGridLayout* grid =
        shareTable(column_, this,
                   {QStringLiteral(u"الماكينة"), QStringLiteral(u"تشغيلات"), QStringLiteral(u"في اليوم"),
                    QStringLiteral(u"متوسط الصافي"), QStringLiteral(u"التوقف بينها")});
    QWidget* table = grid->parentWidget();
    int row = 1;
    for (const CookerFigures& figures : stats.figures) {
        grid->addWidget(cell(machineName(figures.machine), table, 600), row, 0);
        grid->addWidget(figureCell(QString::number(figures.runs), table), row, 1);
        grid->addWidget(figureCell(runsPerDay(figures.runsPerDay), table), row, 2);
        QString drying = QStringLiteral(u"—");
        bool over = false;
        if (figures.avgDryingMinutes) {
            drying = Fmt::hm(*figures.avgDryingMinutes);
            if (figures.dryingRange) {
                drying += QStringLiteral(" / ") + Fmt::hm(figures.dryingRange->max);
                over = *figures.avgDryingMinutes > figures.dryingRange->max;
            }
        }
        ElidedLabel* dryingCell = figureCell(drying, table, 0, 2);
        dryingCell->setObjectName(QStringLiteral("DryingCell"));
        dryingCell->setLayoutDirection(Qt::LeftToRight);
        if (over) dryingCell->setStyleSheet(QStringLiteral("color: %1;").arg(error.name()));
        grid->addWidget(dryingCell, row, 3);
        grid->addWidget(
            figureCell(figures.avgGapMinutes ? Fmt::hm(*figures.avgGapMinutes) : QStringLiteral(u"—"), table), row, 4);
        ++row;
    }
    column_->addSpacing(4);
    column_->addWidget(
        DashboardText::muted(QStringLiteral(u"متوسط الصافي: زمن التجفيف الفعلي / الحد الأقصى المستهدف."), this));

    if (stats.normalRuns + stats.roastingRuns > 0) {
        column_->addWidget(DashboardText::subtitle(QStringLiteral(u"عادي ") + QString::number(stats.normalRuns) +
                                                       QStringLiteral(u" · تحميص ") +
                                                       QString::number(stats.roastingRuns),
                                                   this));
        const AppTheme theme = Styling::theme(this);
        const ColorScheme& scheme = theme.scheme();
        const QColor fill = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
        auto* split = new FractionBar(1 - stats.roastingShare(), fill, this);
        split->setObjectName(QStringLiteral("SplitBar"));
        split->setRestColor(scheme.secondary);
        column_->addWidget(split);
    }
    if (!stats.pauses.isEmpty()) {
        column_->addWidget(DashboardText::subtitle(
            QStringLiteral(u"سجل التوقفات (") + QString::number(stats.pauses.size()) + QLatin1Char(')'), this));
        for (qsizetype i = 0; i < std::min<qsizetype>(kPausesShown, stats.pauses.size()); ++i) {
            const PauseLogEntry& entry = stats.pauses[i];
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(entry.pause.pausedAt);
            QString text = (entry.machine ? machineName(*entry.machine) : QString()) + QStringLiteral(u" · ") +
                           Fmt::date(at.date()) + QLatin1Char(' ') + Fmt::time(at) + QStringLiteral(u" · ") +
                           QString::number(entry.minutes) + QStringLiteral(u" د · ") + label(entry.pause.reason);
            if (!entry.pause.note.isEmpty()) text += QStringLiteral(u" — ") + entry.pause.note;
            ElidedLabel* line = DashboardText::line(text, this);
            line->setObjectName(QStringLiteral("PauseLine"));
            column_->addWidget(line);
        }
    }
}

InsightsSection::InsightsSection(ProviderContainer& container, bool includeTrucks, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      includeTrucks_(includeTrucks),
      column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("InsightsSection"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
        clientNames_.clear();
        for (const Client& client : clients.valueOrNull().value_or(QList<Client>())) {
            clientNames_.insert(client.id, client.nameAr);
        }
        rebuild();
    });
    scope_.watch(statsRangeProvider, [this](StatsRange range) { watchRange(range); });
    ready_ = true;
    rebuild();
}

void InsightsSection::watchRange(StatsRange range) {
    insights_.reset();
    trucks_.reset();
    ProviderContainer& container = scope_.container();
    insightsWatch_ = container.listen(
        cookerInsightsProvider(range),
        [this](const AsyncValue<CookerInsights>& insights) {
            insights_ = insights.valueOrNull();
            rebuild();
        },
        true);
    if (includeTrucks_) {
        trucksWatch_ = container.listen(
            truckStatsProvider(range),
            [this](const AsyncValue<TruckStats>& stats) {
                trucks_ = stats.valueOrNull();
                rebuild();
            },
            true);
    }
}

void InsightsSection::rebuild() {
    if (!ready_) return;
    Styling::clearLayout(column_);
    if (!insights_) {
        column_->addWidget(DashboardText::loading(this));
        return;
    }
    const CookerInsights& insights = *insights_;
    QList<Anomaly> findings = insights.findings;
    if (includeTrucks_ && trucks_) findings += truckAnomalies(*trucks_, clientNames_);
    const AppTheme theme = Styling::theme(this);

    if (!insights.oee.isEmpty()) {
        auto* head = new QHBoxLayout();
        head->setSpacing(8);
        QLabel* plant = Styling::label(DashboardText::percent(insights.plantOee()), TextRole::headlineMedium, this);
        plant->setObjectName(QStringLiteral("PlantOee"));
        head->addWidget(plant);
        QLabel* caption = Styling::label(QStringLiteral(u"نسبة الاستفادة (OEE) للمصنع"), TextRole::bodyMedium, this);
        caption->setWordWrap(true);
        head->addWidget(caption, 1);
        column_->addLayout(head);
        column_->addSpacing(8);
        QGridLayout* grid = shareTable(column_, this,
                                       {QStringLiteral(u"الماكينة"), QStringLiteral(u"الإتاحة"),
                                        QStringLiteral(u"الأداء"), QStringLiteral("OEE")});
        QWidget* table = grid->parentWidget();
        int row = 1;
        for (const CookerOee& oee : insights.oee) {
            grid->addWidget(cell(machineName(oee.machine), table, 600), row, 0);
            grid->addWidget(figureCell(DashboardText::percent(oee.availability), table), row, 1);
            grid->addWidget(figureCell(DashboardText::percent(oee.performance), table), row, 2);
            const std::optional<double> product =
                oee.performance ? std::optional<double>(oee.availability * *oee.performance) : std::nullopt;
            ElidedLabel* total = figureCell(DashboardText::percent(product), table, 700);
            total->setObjectName(QStringLiteral("OeeCell"));
            grid->addWidget(total, row, 3);
            ++row;
        }
        column_->addSpacing(4);
        column_->addWidget(DashboardText::muted(
            QStringLiteral(
                u"الإتاحة: زمن العمل الفعلي من ساعات التشغيل المخططة. الأداء: الزمن المعتاد مقارنة بالزمن الفعلي. "
                u"الجودة غير مسجلة فلا تدخل في الحساب."),
            this));
    } else {
        column_->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد تشغيلات في هذه الفترة."), this));
    }

    column_->addWidget(DashboardText::subtitle(
        findings.isEmpty() ? QStringLiteral(u"لا شيء يستحق المراجعة")
                           : QStringLiteral(u"يستحق المراجعة (") + QString::number(findings.size()) + QLatin1Char(')'),
        this));
    for (qsizetype i = 0; i < std::min<qsizetype>(kFindingsShown, findings.size()); ++i) {
        const Anomaly& finding = findings[i];
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("Finding"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 4);
        line->setSpacing(6);
        const bool warning = finding.severity == Severity::warning;
        auto* icon = new QLabel(row);
        icon->setFixedSize(18, 18);
        icon->setPixmap(AppIcons::pixmap(warning ? AppIcon::warning : AppIcon::info, 18,
                                         warning ? theme.scheme().error : theme.scheme().outline, devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = Styling::label(finding.text, TextRole::bodySmall, row);
        text->setObjectName(QStringLiteral("FindingText"));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        column_->addWidget(row);
    }
    if (findings.size() > kFindingsShown) {
        column_->addWidget(DashboardText::muted(QStringLiteral(u"و ") +
                                                    QString::number(findings.size() - kFindingsShown) +
                                                    QStringLiteral(u" أخرى في تقرير الإدارة."),
                                                this));
    }
}

}  // namespace tarvesk
