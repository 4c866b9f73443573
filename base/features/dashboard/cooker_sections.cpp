/*
 * Fills two dashboard bodies for the selected range: one with each machine's runs and the pauses,
 * the other with OEE and findings. Both sections build their widgets once in the constructor and
 * then watch statsRangeProvider. A new range points a CardValue at the provider for that range,
 * and a change of that value calls refresh(), which writes the figures into the existing widgets.
 * FiguresTable supplies the cells of both tables and adds or drops rows at the end, so whatever
 * refresh() sets on a cell stays there until it is set again.
 */
#include "base/features/dashboard/cooker_sections.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/show_together.h"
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

// These limits cut the lines shown, not the counts: the titles use the full lists, so nine pauses
// read as nine above six lines.
constexpr int kPausesShown = 6;
constexpr int kFindingsShown = 8;

// The text starts empty because refresh() fills it later. A weight of zero keeps the font as the
// text role gave it.
ElidedLabel* cell(QWidget* parent, int weight = 0, int maxLines = 1) {
    ElidedLabel* label = DashboardText::line(QString(), parent, TextRole::bodyMedium, maxLines);
    if (weight > 0) {
        QFont font = label->font();
        font.setWeight(QFont::Weight(weight));
        label->setFont(font);
    }
    return label;
}

// The figures of a row stand centred under their headings.
ElidedLabel* figureCell(QWidget* parent, int weight = 0, int maxLines = 1) {
    ElidedLabel* label = cell(parent, weight, maxLines);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// makeRow must return its cells in the order of the headers, because setRowCount() places them by
// their position in the list.
FiguresTable::FiguresTable(const QStringList& headers, MakeRow makeRow, QWidget* parent)
    : QWidget(parent),
      grid_(new QGridLayout(this)),
      makeRow_(std::move(makeRow)) {
    setObjectName(QStringLiteral("FiguresTable"));
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(4);
    grid_->setVerticalSpacing(2);
    for (int i = 0; i < headers.size(); ++i) {
        // Stretch factors are whole numbers, so 1.6 to 1 becomes 16 to 10. With five headers the
        // first column gets 16 of 56 shares, about 29 percent, and the others 10 of 56, about 18
        // percent each, as far as minimum widths allow.
        grid_->setColumnStretch(i, i == 0 ? 16 : 10);
        ElidedLabel* header = DashboardText::line(headers[i], this, TextRole::labelSmall, 2);
        header->setContentsMargins(0, 0, 0, 4);
        if (i > 0) header->setAlignment(Qt::AlignCenter);
        grid_->addWidget(header, 0, i);
    }
}

// count must be zero or more. Rows go and come at the end, so row i keeps its labels while it
// exists. The returned pointers hold until a later call with a smaller count removes their row.
QList<QList<ElidedLabel*>> FiguresTable::setRowCount(qsizetype count) {
    while (rows_.size() > count) {
        // The labels are deleted only when control returns to the event loop, so they are taken
        // out of the grid and hidden first; otherwise they would stay visible over the table until
        // then.
        for (ElidedLabel* gone : rows_.takeLast()) {
            grid_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    }
    // Made only when rows are to be added, and kept in a local so that it lives until the function
    // returns, past the last new row.
    const std::optional<ShowTogether> together =
        rows_.size() < count ? std::optional<ShowTogether>(std::in_place, this) : std::nullopt;
    while (rows_.size() < count) {
        const QList<ElidedLabel*> cells = makeRow_(this);
        // Grid row 0 holds the headers, so the first row of figures, made while rows_ is empty,
        // goes to grid row 1.
        const int row = int(rows_.size()) + 1;
        for (int column = 0; column < cells.size(); ++column) grid_->addWidget(cells[column], row, column);
        rows_.append(cells);
    }
    return rows_;
}

QString CookersSection::runsPerDay(double value) {
    // Whole only when it is whole: 1.96 is "2.0", not 2.
    if (value == std::floor(value)) return QString::number(qint64(value));
    // Rounds halves away from zero before formatting: 1.26 becomes 12.6, then 13, then "1.3", and
    // 0.25 becomes 2.5, then 3, then "0.3".
    return QString::number(std::round(value * 10) / 10, 'f', 1);
}

// stats_ is given its callback before the widgets exist, which is sound because nothing is
// followed until the watch at the end of the constructor.
CookersSection::CookersSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      stats_([this] { refresh(); }),
      loading_(DashboardText::loading(this)),
      noMachines_(DashboardText::muted(QStringLiteral(u"لا توجد ماكينات بعد."), this)),
      body_(new QWidget(this)) {
    setObjectName(QStringLiteral("CookersSection"));
    QVBoxLayout* column = DashboardText::column(this);
    column->addWidget(loading_);
    column->addWidget(noMachines_);
    column->addWidget(body_);
    QVBoxLayout* inner = DashboardText::column(body_);
    table_ = new FiguresTable(
        {QStringLiteral(u"الماكينة"), QStringLiteral(u"تشغيلات"), QStringLiteral(u"في اليوم"),
         QStringLiteral(u"متوسط الصافي"), QStringLiteral(u"التوقف بينها")},
        [](QWidget* table) {
            // Left to right keeps the average on the left and the maximum on the right; in a
            // right-to-left paragraph the two readings around the slash would change places.
            ElidedLabel* drying = figureCell(table, 0, 2);
            drying->setObjectName(QStringLiteral("DryingCell"));
            drying->setLayoutDirection(Qt::LeftToRight);
            // "average / maximum" on one line: the column keeps room for two clock readings.
            drying->setMinimumWidth(drying->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")));
            return QList<ElidedLabel*>{cell(table, 600), figureCell(table), figureCell(table), drying,
                                       figureCell(table)};
        },
        body_);
    inner->addWidget(table_);
    inner->addSpacing(4);
    inner->addWidget(
        DashboardText::muted(QStringLiteral(u"متوسط الصافي: زمن التجفيف الفعلي / الحد الأقصى المستهدف."), body_));
    splitTitle_ = DashboardText::subtitle(QString(), body_);
    inner->addWidget(splitTitle_);
    const AppTheme theme = Styling::theme(this);
    const ColorScheme& scheme = theme.scheme();
    // The filled part stands for normal runs and the rest colour for roasting runs. refresh()
    // passes the fill colour again with each fraction, so a change of colour has to be made in
    // both places.
    split_ = new FractionBar(0, scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary, body_);
    split_->setObjectName(QStringLiteral("SplitBar"));
    split_->setRestColor(scheme.secondary);
    inner->addWidget(split_);
    pausesTitle_ = DashboardText::subtitle(QString(), body_);
    inner->addWidget(pausesTitle_);
    auto* pauses = new QWidget(body_);
    // The optional is empty until here because the lines need a box with a layout, which is made
    // in the constructor's body, after the initialisers.
    pauses_.emplace(DashboardText::column(pauses));
    inner->addWidget(pauses);

    // Comes last because its callback ends in refresh(), which uses the table, the split bar and
    // pauses_.
    scope_.watch(statsRangeProvider, [this](StatsRange range) {
        stats_.follow(scope_.container(), cookerStatsProvider(range));
        refresh();
    });
}

void CookersSection::refresh() {
    // One of three states shows: loading while there is no value, the note when the value lists no
    // machines, the body otherwise. The early return leaves the hidden body's old figures as they
    // are.
    loading_->setVisible(!stats_);
    noMachines_->setVisible(stats_ && stats_->figures.isEmpty());
    body_->setVisible(stats_ && !stats_->figures.isEmpty());
    if (!stats_ || stats_->figures.isEmpty()) return;
    const CookerStats& stats = *stats_;
    const AppTheme theme = Styling::theme(this);
    const ColorScheme& scheme = theme.scheme();
    const QList<QList<ElidedLabel*>> rows = table_->setRowCount(stats.figures.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CookerFigures& figures = stats.figures[i];
        const QList<ElidedLabel*>& cells = rows[i];
        cells[0]->setFullText(figures.machine.label());
        cells[1]->setFullText(QString::number(figures.runs));
        cells[2]->setFullText(runsPerDay(figures.runsPerDay));
        QString drying = QStringLiteral(u"—");
        // Being over needs both an average and a target range, and an average equal to the maximum
        // is not over: with a maximum of 90 minutes, 90 stays plain and 91 turns to the error
        // colour. Without a range the average stands alone, without the slash.
        bool over = false;
        if (figures.avgDryingMinutes) {
            drying = Fmt::hm(*figures.avgDryingMinutes);
            if (figures.dryingRange) {
                drying += QStringLiteral(" / ") + Fmt::hm(figures.dryingRange->max);
                over = *figures.avgDryingMinutes > figures.dryingRange->max;
            }
        }
        cells[3]->setFullText(drying);
        // Passing no colour matters as much as passing one: the cell may still carry the error
        // colour from another range or another machine.
        DashboardText::setColour(cells[3], over ? std::optional<QColor>(scheme.error) : std::nullopt);
        cells[4]->setFullText(figures.avgGapMinutes ? Fmt::hm(*figures.avgGapMinutes) : QStringLiteral(u"—"));
    }

    // Without any runs there is nothing to divide, so the title and the bar go together.
    const bool split = stats.normalRuns + stats.roastingRuns > 0;
    splitTitle_->setVisible(split);
    split_->setVisible(split);
    if (split) {
        DashboardText::setSubtitle(splitTitle_, QStringLiteral(u"عادي ") + QString::number(stats.normalRuns) +
                                                    QStringLiteral(u" · تحميص ") +
                                                    QString::number(stats.roastingRuns));
        split_->setFraction(1 - stats.roastingShare(), scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary);
    }

    pausesTitle_->setVisible(!stats.pauses.isEmpty());
    DashboardText::setSubtitle(pausesTitle_, QStringLiteral(u"سجل التوقفات (") +
                                                 QString::number(stats.pauses.size()) + QLatin1Char(')'));
    const QList<PauseLogEntry> shown = stats.pauses.mid(0, kPausesShown);
    QStringList ids;
    // The ids decide which lines are kept from the refresh before; the text of each line is
    // written again below, so a changed note or duration shows on a kept line too.
    for (const PauseLogEntry& entry : shown) ids << entry.pause.id;
    const QList<ElidedLabel*> lines = DashboardText::syncLines(*pauses_, ids, QStringLiteral("PauseLine"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const PauseLogEntry& entry = shown[i];
        // pausedAt is in milliseconds since the epoch, and the date and time are shown in the
        // local time zone.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(entry.pause.pausedAt);
        QString text = (entry.machine ? entry.machine->label() : QString()) + QStringLiteral(u" · ") +
                       Fmt::date(at.date()) + QLatin1Char(' ') + Fmt::time(at) + QStringLiteral(u" · ") +
                       QString::number(entry.minutes) + QStringLiteral(u" د · ") + label(entry.pause.reason);
        if (!entry.pause.note.isEmpty()) text += QStringLiteral(u" — ") + entry.pause.note;
        lines[i]->setFullText(text);
    }
}

// Members are initialised in the order the class declares them, not in the order written here.
// body_ must stay declared before oee_, and oee_ before plantOee_ and table_, since each serves as
// a parent for the next.
InsightsSection::InsightsSection(ProviderContainer& container, bool includeTrucks, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      includeTrucks_(includeTrucks),
      insights_([this] { refresh(); }),
      trucks_([this] { refresh(); }),
      loading_(DashboardText::loading(this)),
      body_(new QWidget(this)),
      oee_(new QWidget(body_)),
      plantOee_(Styling::label(QString(), TextRole::headlineMedium, oee_)),
      table_(new FiguresTable(
          {QStringLiteral(u"الماكينة"), QStringLiteral(u"الإتاحة"), QStringLiteral(u"الأداء"), QStringLiteral("OEE")},
          [](QWidget* table) {
              ElidedLabel* total = figureCell(table, 700);
              total->setObjectName(QStringLiteral("OeeCell"));
              return QList<ElidedLabel*>{cell(table, 600), figureCell(table), figureCell(table), total};
          },
          oee_)),
      noRuns_(DashboardText::muted(QStringLiteral(u"لا توجد تشغيلات في هذه الفترة."), body_)),
      findingsTitle_(DashboardText::subtitle(QString(), body_)),
      moreFindings_(DashboardText::muted(QString(), body_)) {
    setObjectName(QStringLiteral("InsightsSection"));
    QVBoxLayout* column = DashboardText::column(this);
    column->addWidget(loading_);
    column->addWidget(body_);
    QVBoxLayout* inner = DashboardText::column(body_);

    QVBoxLayout* oee = DashboardText::column(oee_);
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    plantOee_->setObjectName(QStringLiteral("PlantOee"));
    head->addWidget(plantOee_);
    QLabel* caption = Styling::label(QStringLiteral(u"نسبة الاستفادة (OEE) للمصنع"), TextRole::bodyMedium, oee_);
    caption->setWordWrap(true);
    head->addWidget(caption, 1);
    oee->addLayout(head);
    oee->addSpacing(8);
    oee->addWidget(table_);
    oee->addSpacing(4);
    oee->addWidget(DashboardText::muted(
        QStringLiteral(u"الإتاحة: زمن العمل الفعلي من ساعات التشغيل المخططة. الأداء: الزمن المعتاد مقارنة بالزمن "
                       u"الفعلي. الجودة غير مسجلة فلا تدخل في الحساب."),
        oee_));
    inner->addWidget(oee_);
    inner->addWidget(noRuns_);
    inner->addWidget(findingsTitle_);
    auto* findings = new QWidget(body_);
    findings_.emplace(DashboardText::column(findings));
    inner->addWidget(findings);
    inner->addWidget(moreFindings_);

    scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
        // While the clients have no value, the names from the last one stay in use. Once it
        // arrives, the map is built anew, so removed clients drop out, and the findings are made
        // again with the new names.
        if (!clients.hasValue()) return;
        clientNames_.clear();
        for (const Client& client : clients.value()) clientNames_.insert(client.id, client.nameAr);
        refresh();
    });
    scope_.watch(statsRangeProvider, [this](StatsRange range) { watchRange(range); });
    // Until this is set, refresh() returns at once, so callbacks that run during construction draw
    // nothing; the call below then draws whatever has arrived.
    ready_ = true;
    refresh();
}

void InsightsSection::watchRange(StatsRange range) {
    trucks_.reset();  // the insights' first refresh must not show the trucks of the range before
    ProviderContainer& container = scope_.container();
    insights_.follow(container, cookerInsightsProvider(range));
    // Without includeTrucks_ the truck figures are not requested, and trucks_ stays empty.
    if (includeTrucks_) trucks_.follow(container, truckStatsProvider(range));
    refresh();
}

void InsightsSection::refresh() {
    if (!ready_) return;
    if (!insights_.showIn(loading_, body_)) return;
    const CookerInsights& insights = *insights_;
    // A copy, so adding the trucks' findings leaves the followed value unchanged and a second
    // refresh does not add them twice. Until the truck figures arrive, the cookers' findings stand
    // alone.
    QList<Anomaly> findings = insights.findings;
    if (includeTrucks_ && trucks_) findings += truckAnomalies(*trucks_, clientNames_);
    const AppTheme theme = Styling::theme(this);

    oee_->setVisible(!insights.oee.isEmpty());
    noRuns_->setVisible(insights.oee.isEmpty());
    plantOee_->setText(DashboardText::percent(insights.plantOee()));
    const QList<QList<ElidedLabel*>> rows = table_->setRowCount(insights.oee.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CookerOee& oee = insights.oee[i];
        // The product is taken from the unrounded shares: 0.854 times 0.854 is 0.729, shown as 73%
        // beside two cells of 85%, though 85% of 85% would round to 72%. Without a performance
        // there is no product, and both cells show a dash.
        const std::optional<double> product =
            oee.performance ? std::optional<double>(oee.availability * *oee.performance) : std::nullopt;
        rows[i][0]->setFullText(oee.machine.label());
        rows[i][1]->setFullText(DashboardText::percent(oee.availability));
        rows[i][2]->setFullText(DashboardText::percent(oee.performance));
        rows[i][3]->setFullText(DashboardText::percent(product));
    }

    DashboardText::setSubtitle(findingsTitle_, findings.isEmpty() ? QStringLiteral(u"لا شيء يستحق المراجعة")
                                                                  : QStringLiteral(u"يستحق المراجعة (") +
                                                                        QString::number(findings.size()) +
                                                                        QLatin1Char(')'));
    const QList<Anomaly> shown = findings.mid(0, kFindingsShown);
    QStringList keys;
    // The text is the key, so a finding with new wording counts as a new row. Severity is not part
    // of the key, which is why the icon is set on kept rows as well.
    for (const Anomaly& finding : shown) keys << finding.text;
    QWidget* box = findings_->box();
    const QList<QWidget*> rowsShown = findings_->sync(keys, [box](const QString&) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("Finding"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 4);
        line->setSpacing(6);
        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("FindingIcon"));
        icon->setFixedSize(18, 18);
        line->addWidget(icon, 0, Qt::AlignTop);
        QLabel* text = Styling::label(QString(), TextRole::bodySmall, row);
        text->setObjectName(QStringLiteral("FindingText"));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        return row;
    });
    for (qsizetype i = 0; i < rowsShown.size(); ++i) {
        const Anomaly& finding = shown[i];
        const bool warning = finding.severity == Severity::warning;
        rowsShown[i]->findChild<QLabel*>(QStringLiteral("FindingIcon"))
            ->setPixmap(AppIcons::pixmap(warning ? AppIcon::warning : AppIcon::info, 18,
                                         warning ? theme.scheme().error : theme.scheme().outline,
                                         devicePixelRatioF()));
        rowsShown[i]->findChild<QLabel*>(QStringLiteral("FindingText"))->setText(finding.text);
    }
    // With eleven findings, eight are listed and this line counts the other three. At eight or
    // fewer the number would be zero or negative, so the label is hidden.
    moreFindings_->setVisible(findings.size() > kFindingsShown);
    moreFindings_->setText(QStringLiteral(u"و ") + QString::number(findings.size() - kFindingsShown) +
                           QStringLiteral(u" أخرى في تقرير الإدارة."));
}

}  // namespace tarvesk
