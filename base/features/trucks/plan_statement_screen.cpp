/*
 * Shows the statements of one client plan and keeps them in step with the plan book and the right
 * to see prices. A change of either calls refresh, which shows a loading or error view at once
 * when there is no book, and otherwise queues one work() for the next turn. That builds statements
 * and rows on a worker and hands them to showBody, unless refreshes_ has moved on meanwhile.
 * shown_, statusesShown_ and pricesShown_ describe what is on screen and are set together; they
 * decide whether a redraw is needed and feed the exports.
 */
#include "base/features/trucks/plan_statement_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/services/tables/truck_tables.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/trucks/plan_statement_rows.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/styling.h"
#include "base/providers/session/session_values.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace tarvesk {
namespace {

QLabel* _centredText(const QString& text, QWidget* parent, const QString& name) {
    QLabel* label = Styling::label(text, TextRole::bodyLarge, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

PlanStatementScreen::PlanStatementScreen(Client client, ClientPlan plan, QWidget* parent)
    : QWidget(parent),
      scope_(ContainerAnchor::of(parent), this),
      client_(std::move(client)),
      plan_(std::move(plan)) {
    setObjectName(QStringLiteral("PlanStatementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral(u"كشف ") + client_.nameAr, this);
    // Outside a page stack there is no page to go back to.
    if (PageStack::of(parent) != nullptr) bar->showBackButton();
    // Disabled until there are statements to export.
    exportMenu_ = new ExportMenuButton(scope_.container(), {}, bar);
    bar->addAction(exportMenu_);
    column->addWidget(bar);
    body_ = new QVBoxLayout();
    column->addLayout(body_, 1);
    list_ = new PlanStatementList(this);
    list_->hide();
    body_->addWidget(list_, 1);
    // The watches come last because refresh uses list_, body_ and exportMenu_, which must exist
    // before a first call.
    scope_.watch(canSeePricesProvider, [this](bool) { refresh(); });
    scope_.watch(planBookProvider, [this](const AsyncValue<PlanBook>&) { refresh(); });
}

// Works from its arguments alone, which lets work() run it off the main thread.
QList<PlanStatement> PlanStatementScreen::statements(const PlanBook& book, const ClientPlan& plan, bool canSeePrices) {
    QList<PlanStatement> list;
    const QList<PlanSlot> periods = book.ledger.slotsOf(plan);
    // Stays unset, rather than zero, when the user may not see prices, the plan has no id or the
    // book has no price for it.
    std::optional<double> planPrice;
    if (canSeePrices && plan.id && book.planPrices.contains(*plan.id)) planPrice = book.planPrices.value(*plan.id);
    const QHash<QString, double> truckPrices = canSeePrices ? book.truckPrices : QHash<QString, double>();
    // The slots are walked backwards, so the last one of the ledger comes first on screen and in
    // the exports.
    for (auto slot = periods.crbegin(); slot != periods.crend(); ++slot) {
        list << PlanStatement::of(book.ledger, *slot, book.statuses, planPrice, truckPrices);
    }
    return list;
}

QString PlanStatementScreen::baseName(const Client& client, const PlanStatement& statement) {
    return QStringLiteral(u"كشف ") + client.nameAr + u' ' + statement.progress().period.start.toString(Qt::ISODate);
}

// Numbers run against the position: of three sheets, position 0 is number 3 and position 2 is
// number 1. A newer period therefore leaves the older numbers as they were.
QString PlanStatementScreen::sheetName(int position, int count) {
    if (count == 1) return QStringLiteral(u"كشف الخطة");
    return QStringLiteral(u"الفترة ") + QString::number(count - position);
}

// Defined here so that the header can do without StatementRow.
struct PlanStatementScreen::Body {
    QList<PlanStatement> statements;
    QList<StatementRow> rows;
};

void PlanStatementScreen::refresh() {
    const AsyncValue<PlanBook> book = scope_.container().read(planBookProvider);
    const bool canSeePrices = scope_.container().read(canSeePricesProvider);
    // isVisibleTo tells whether the list itself is hidden, even while the whole screen is not on
    // display yet. Both parts are false only until something is shown for the first time.
    const bool showing = content_ != nullptr || list_->isVisibleTo(this);
    // While the book reloads the rows it showed stay (and those still being worked out come).
    if (book.isRefreshing() && showing && canSeePrices == pricesShown_) return;
    // Counted before the book is checked, so that a result still on the worker is also dropped
    // when the book is lost. The early return above does not count, which lets such a result
    // arrive.
    ++refreshes_;
    if (!book.hasValue()) {
        pricesShown_ = canSeePrices;
        shown_.clear();
        statusesShown_.clear();
        // Comes after shown_ is cleared, since an empty shown_ is what leaves the menu without
        // actions.
        refreshExportMenu(StatusBook{});
        list_->setRows({});
        if (book.hasError()) {
            showInstead(_centredText(QStringLiteral(u"تعذر تحميل الكشف: ") + friendlyError(book.error()), this,
                                     QStringLiteral("StatementError")),
                        1, Qt::AlignCenter);
        } else {
            auto* busy = new QProgressBar(this);
            busy->setObjectName(QStringLiteral("StatementLoading"));
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setMaximumWidth(160);
            showInstead(busy, 1, Qt::AlignCenter);
        }
        return;
    }
    // The changes of one turn (the book and the prices as the screen opens) are worked out once.
    if (!workSoon_) {
        // work() reads the book and the prices anew when it runs, so further refreshes in this
        // turn lose nothing by not queuing another.
        workSoon_ = true;
        QTimer::singleShot(0, this, [this] {
            workSoon_ = false;
            work();
        });
    }
}

void PlanStatementScreen::work() {
    const AsyncValue<PlanBook> book = scope_.container().read(planBookProvider);
    if (!book.hasValue()) return;  // shown by the refresh that saw it go
    const bool canSeePrices = scope_.container().read(canSeePricesProvider);
    const bool showing = content_ != nullptr || list_->isVisibleTo(this);
    // Remembers which refresh this run serves, to be compared once the worker is done.
    const quint64 refresh = refreshes_;
    // Thousands of trucks take the UI thread too long: the statements and their rows are worked out on a
    // worker, and shown only if no newer refresh began meanwhile. The status book gives the lines their
    // names and colours, on screen and in the exports.
    const bool sameLook = showing && canSeePrices == pricesShown_ && book.value().statuses.statuses() == statusesShown_;
    // The task can outlive the screen, so it carries copies and reaches the screen only through
    // this pointer.
    const QPointer<PlanStatementScreen> self(this);
    runDetached(
        [self, refresh, book = book.value(), plan = plan_, canSeePrices,
         shown = sameLook ? shown_ : QList<PlanStatement>()]() -> QCoro::Task<void> {
            auto build = [book, plan, canSeePrices, shown]() -> std::optional<Body> {
                QList<PlanStatement> next = statements(book, plan, canSeePrices);
                const auto same = [](const PlanStatement& a, const PlanStatement& b) {
                    return a.progress() == b.progress() && a.lines() == b.lines() && a.planPrice() == b.planPrice();
                };
                // An empty list here can also mean that the look changed, so it never counts as
                // equal: prices, names or colours may differ though the statements do not. Lists
                // of different lengths compare unequal.
                if (!shown.isEmpty() && std::equal(next.begin(), next.end(), shown.begin(), shown.end(), same))
                    return std::nullopt;  // nothing to redraw
                QList<StatementRow> rows = StatementRow::of(next, book.statuses, canSeePrices);
                return Body{std::move(next), std::move(rows)};
            };
            std::optional<Body> body = co_await runOffMainThread(std::move(build));
            // Stops when the screen is gone, a newer refresh has begun or the worker found nothing
            // to redraw; the view then stays untouched.
            if (!self || self->refreshes_ != refresh || !body) co_return;
            self->showBody(std::move(*body), book.statuses, canSeePrices);
        },
        "Plan statement");
}

void PlanStatementScreen::showBody(Body body, const StatusBook& statuses, bool canSeePrices) {
    pricesShown_ = canSeePrices;
    shown_ = std::move(body.statements);
    statusesShown_ = statuses.statuses();
    // Called after shown_ and pricesShown_ are set, because the export actions copy both.
    refreshExportMenu(statuses);
    // Told to the list as the rows that changed, so that it keeps its place and the rows that stayed.
    list_->setRows(body.rows);
    if (shown_.isEmpty()) {
        showInstead(_centredText(QStringLiteral(u"لا توجد عربيات محسوبة على هذه الخطة بعد."), this,
                                 QStringLiteral("StatementEmpty")),
                    1);
        return;
    }
    showInstead(nullptr, 0);
}

void PlanStatementScreen::showInstead(QWidget* content, int stretch, Qt::Alignment alignment) {
    // Deletion waits for the event loop, so the old view is hidden first; otherwise it would share
    // the layout with its successor until then.
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) body_->addWidget(content_, stretch, alignment);
    // Keeps the list and content_ from being shown together: one is visible exactly when the other
    // is not.
    list_->setVisible(content_ == nullptr);
}

// One sheet per period, newest first; the picture is the newest period alone. The tables are made when
// an export is asked for: those of a long statement take longer than a frame.
void PlanStatementScreen::refreshExportMenu(const StatusBook& statuses) {
    ExportMenuActions actions;
    // With nothing shown the actions stay empty, which also ensures that first() below has an
    // element.
    if (!shown_.isEmpty()) {
        // Holds its own copies of the statements, statuses and price setting, so one export stays
        // consistent within itself.
        const auto exports = [this, shown = shown_, statuses, prices = pricesShown_] {
            QList<ExportTable> tables;
            const int count = int(shown.size());
            for (int i = 0; i < count; ++i) {
                tables << TruckTables::planStatementTable(shown[i], client_, statuses, prices, sheetName(i, count));
            }
            const ExportTable newest = TruckTables::planStatementTable(shown.first(), client_, statuses, prices);
            return tableExportActions(this, scope_.container(), baseName(client_, shown.first()), tables, newest);
        };
        actions.onExcel = [exports] { exports().onExcel(); };
        actions.onImage = [exports] { exports().onImage(); };
    }
    exportMenu_->setActions(std::move(actions));
}

}  // namespace tarvesk
