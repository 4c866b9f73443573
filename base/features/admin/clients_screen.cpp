/*
 * Lists clients as cards with their plans and turns the cards' buttons into stored changes. The
 * constructor watches providers; their callbacks keep the values in canSeePrices_, tonsPerTruck_,
 * plansOf_ and book_, then ask list_ to show or rebuild. list_ calls back into card() for the
 * widget and into look() and shape() to decide whether a card must be remade and how tall it may
 * be, so these three have to agree on what a card shows. Edits run as coroutines: ask in a dialog,
 * check that the screen still exists, then pass one write to runGuarded.
 */
#include "base/features/admin/clients_screen.h"

#include "base/core/state/provider_container.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/utils/fmt.h"
#include "base/features/admin/fields_dialog.h"
#include "base/features/admin/plan_dialog.h"
#include "base/features/trucks/plan_statement_screen.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_row.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {
namespace {

QString unitLabel(PlanUnit unit) {
    return unit == PlanUnit::trucks ? QStringLiteral(u"عربيات") : QStringLiteral(u"طن");
}

}  // namespace

// Gives the target with its unit, then the period. card() uses the text as a plan row's title,
// look() compares it to find changed cards, and removePlan() quotes it in its question, so a
// change here reaches all three.
QString ClientsScreen::planSummary(const ClientPlan& plan) {
    QString period;
    switch (plan.periodType) {
    case PlanPeriod::batch: period = QStringLiteral(u"دفعة من ") + Fmt::date(plan.startDate); break;
    case PlanPeriod::contract:
        // A contract without an end date is written as a range from its start to its start.
        period = QStringLiteral(u"عقد ") + Fmt::range(plan.startDate, plan.endDate.value_or(plan.startDate));
        break;
    case PlanPeriod::monthly:
        period = QStringLiteral(u"شهرياً من ") + Fmt::date(plan.startDate);
        // An open end (an auto-renewing plan's) is no end to show.
        if (plan.endDate && *plan.endDate < PlanRules::openEnd())
            period += QStringLiteral(u" إلى ") + Fmt::date(*plan.endDate);
        break;
    }
    return Fmt::amount(plan.target) + QLatin1Char(' ') + unitLabel(plan.unit) + QStringLiteral(" · ") + period;
}

// Builds the line under a plan from up to three parts: the load of its newest period, what is left
// or the finishing date for a batch, and the price. It is empty only without a book; a plan with
// no periods yet still gets a text saying so.
std::optional<QString> ClientsScreen::planState(const ClientPlan& plan, const std::optional<PlanBook>& book,
                                                bool canSeePrices) {
    if (!book) return std::nullopt;
    QStringList parts;
    const QList<PlanSlot> periods = book->ledger.slotsOf(plan);
    if (!periods.isEmpty()) {
        // The last slot is taken as the newest, so this relies on slotsOf() giving the periods in
        // order of time.
        const PlanSlot& newest = periods.last();
        const PlanProgress progress = book->ledger.progressOf(newest, book->statuses);
        QString loaded = QStringLiteral(u"محمّل ") + progress.label();
        if (const std::optional<QString> detail = progress.detail()) loaded += QStringLiteral(" · ") + *detail;
        if (progress.delivered()) loaded += QStringLiteral(u" ✓");
        parts << loaded;
        // Only a batch gets a second part. While it is open-ended there is no finishing date to
        // name, so the remaining amount is shown; otherwise the end of the newest slot is given as
        // the date of the completing truck.
        if (plan.periodType == PlanPeriod::batch) {
            if (progress.openEnded()) {
                parts << QStringLiteral(u"مفتوحة: باقي ") + Fmt::amount(progress.remaining()) + QLatin1Char(' ') +
                             unitLabel(plan.unit);
            } else {
                parts << QStringLiteral(u"تكتمل بعربية ") + Fmt::date(newest.period().end);
            }
        }
    } else {
        parts << QStringLiteral(u"لا عربيات بعد");
    }
    // The contains() check keeps a plan without a stored price from showing a default value as if
    // it were one. A plan without an id cannot be looked up and gets no price part.
    if (canSeePrices && plan.id && book->planPrices.contains(*plan.id))
        parts << QStringLiteral(u"سعر الطن ") + Fmt::amount(book->planPrices.value(*plan.id));
    return parts.join(QStringLiteral(" · "));
}

ClientsScreen::ClientsScreen(ProviderContainer& container, QWidget* parent)
    : AdminPage(QStringLiteral(u"العملاء والخطط"), QStringLiteral(u"لا يوجد عملاء بعد، أو لم تكتمل المزامنة الأولى."),
                parent),
      scope_(container, this),
      list_(body(), {.key = [](const Client& client) { return client.id; },
                     .build = [this](const QList<Client>& clients, qsizetype index,
                                     QWidget* parent) { return card(clients.at(index), parent); },
                     .look = [this](const QList<Client>& clients, qsizetype index) { return look(clients.at(index)); },
                     .shape = [this](const QList<Client>& clients, qsizetype index) { return shape(clients.at(index)); }}) {
    setObjectName(QStringLiteral("ClientsScreen"));
    QPushButton* add = addFloatingButton(QStringLiteral(u"عميل جديد"), AppIcon::add, QStringLiteral("NewClientButton"));
    connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    // The price is part of planState() and so of look(): a change of this right remakes only the
    // cards that have a priced plan. Before the first list is shown, rebuild() does nothing and
    // the value is simply there for the first cards.
    scope_.watch(canSeePricesProvider, [this](bool can) {
        canSeePrices_ = can;
        list_.rebuild();
    });
    // No rebuild here: no card shows the tons per truck. editPlan() reads the value when it fills
    // the dialog's input.
    scope_.watch(currentSettingsProvider, [this](const AppSettings& settings) { tonsPerTruck_ = settings.truckTons; });
    scope_.watch(clientPlansProvider, [this](const AsyncValue<QList<ClientPlan>>& plans) {
        // A state without a value, such as a first load or a failure, leaves the plans already
        // held in place. An equal list stops here too, before the index is built again.
        if (!plans.hasValue() || plans.value() == plans_) return;
        plans_ = plans.value();
        // The index is emptied first, or the plans of the previous list would stay beside the new
        // ones. Within a client the plans keep the order of the full list, which is the order of
        // the rows on the card.
        plansOf_.clear();
        for (const ClientPlan& plan : std::as_const(plans_)) plansOf_[plan.clientId].append(plan);
        list_.rebuild();
    });
    // The clients are read before the plan book, which reads the plans again and every truck of their
    // periods: the cards come with their plans, their progress after.
    scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) { list_.show(clients); });
    // The book is not compared with the old one: rebuild() compares each card's look, so a new
    // book that changes no plan's text remakes no card.
    scope_.watch(planBookProvider, [this](const AsyncValue<PlanBook>& book) {
        if (!book.hasValue()) return;
        book_ = book.value();
        list_.rebuild();
    });
}

// Whatever a card takes from outside the client has to be in this text, or the card would stay as
// it was after a change; the client's own fields are compared by the list body. The id and
// autoRenew are not drawn, but the card's handlers hold copies of the plan, so a change in them
// must remake the card as well.
QString ClientsScreen::look(const Client& client) const {
    QStringList parts;
    for (const ClientPlan& plan : plansOf_.value(client.id)) {
        parts << plan.id.value_or(QString()) << planSummary(plan) << QString::number(plan.autoRenew)
              << planState(plan, book_, canSeePrices_).value_or(QString());
    }
    return parts.join(QLatin1Char('\n'));
}

// Cards with the same text share a guessed height. A stopped client with two plans and a loaded
// book gives "2sb"; an active one without plans, before the book arrives, gives "0a-".
QString ClientsScreen::shape(const Client& client) const {
    // A stopped client's switch has a second line; a plan's progress line comes with the plan book.
    return QString::number(plansOf_.value(client.id).size()) + QLatin1Char(client.active ? 'a' : 's') +
           QLatin1Char(book_ ? 'b' : '-');
}

// Builds the card from the client and the current plansOf_, book_ and canSeePrices_. Nothing in it
// is updated later; a change in any of these reaches the screen by making the card again.
QWidget* ClientsScreen::card(const Client& client, QWidget* parent) {
    auto* card = new Card(parent, 8);
    card->setObjectName(QStringLiteral("ClientCard"));
    card->setProperty("clientId", client.id);
    auto* head = new QHBoxLayout();
    auto* active =
        new SwitchRow({.title = client.nameAr,
                       .subtitle = client.active ? QString() : QStringLiteral(u"موقوف: لا يظهر في جدول التوريد")},
                      card);
    active->setObjectName(QStringLiteral("ActiveSwitch"));
    // The state is set before the signal is connected, so filling the switch cannot start a write.
    active->setChecked(client.active);
    // The handlers capture client and plan by value: they run long after this call, when the
    // references given here may point into a list that has been replaced.
    connect(active, &SwitchRow::userToggled, this, [this, client](bool on) { setActive(client, on); });
    head->addWidget(active, 1);
    QToolButton* editButton = barAction(AppIcon::edit, QStringLiteral(u"تعديل"), QStringLiteral("EditButton"), card);
    connect(editButton, &QToolButton::clicked, this, [this, client] { edit(client); });
    head->addWidget(editButton);
    card->body()->addLayout(head);

    // A client missing from the index gives an empty list, so the card then has only its head and
    // the button for a new plan.
    for (const ClientPlan& plan : plansOf_.value(client.id)) {
        auto* row = new ListRow({.title = planSummary(plan),
                                 .subtitle = planState(plan, book_, canSeePrices_).value_or(QString()),
                                 .icon = AppIcon::calendar,
                                 .compact = true},
                                card);
        row->setObjectName(QStringLiteral("PlanRow"));
        row->setProperty("planId", plan.id.value_or(QString()));
        row->setClickable(true);
        connect(row, &ListRow::clicked, this, [this, client, plan] { editPlan(client, plan); });
        // The row takes one trailing widget, so both buttons are put into a plain holder with no
        // margins of its own.
        auto* actions = new QWidget(row);
        auto* line = new QHBoxLayout(actions);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        QToolButton* statement =
            barAction(AppIcon::table, QStringLiteral(u"كشف الخطة"), QStringLiteral("StatementButton"), actions);
        connect(statement, &QToolButton::clicked, this, [this, client, plan] { openStatement(client, plan); });
        line->addWidget(statement);
        QToolButton* remove = barAction(AppIcon::deleteOutline, QStringLiteral(u"حذف الخطة"),
                                        QStringLiteral("DeletePlanButton"), actions);
        connect(remove, &QToolButton::clicked, this, [this, client, plan] { removePlan(client, plan); });
        SingleClick::attach(remove);
        line->addWidget(remove);
        row->setTrailing(actions);
        card->body()->addWidget(row);
    }
    QPushButton* newPlan = Styling::button(QStringLiteral(u"خطة جديدة"), QStringLiteral("text"), card);
    newPlan->setObjectName(QStringLiteral("NewPlanButton"));
    newPlan->setIcon(AppIcons::icon(AppIcon::add, Styling::theme(card).scheme().primary));
    SingleClick::attach(newPlan);
    connect(newPlan, &QPushButton::clicked, this, [this, client] { editPlan(client, std::nullopt); });
    card->body()->addWidget(newPlan, 0, Qt::AlignLeading);
    return card;
}

// Does nothing when the screen is not inside a page stack. The stack becomes the parent of the new
// page, so the page does not depend on this screen for its lifetime.
void ClientsScreen::openStatement(const Client& client, const ClientPlan& plan) {
    PageStack* stack = PageStack::of(this);
    if (!stack) return;
    stack->push(new PlanStatementScreen(client, plan, stack));
}

// The client comes by value because a coroutine keeps only a reference for a reference parameter,
// which could dangle once it is suspended. The copy is changed and written whole; the row in the
// list keeps its old value until the provider brings a new list.
QCoro::Task<void> ClientsScreen::setActive(Client client, bool on) {
    const auto clients = scope_.container().read(clientsProvider.notifier());
    client.active = on;
    // The write captures the notifier and the data but not the screen, so it needs no member of it
    // while it runs.
    auto write = [clients, client]() -> QCoro::Task<void> {
        auto update = [client](const ReferenceDao& dao) { return dao.updateClient(client); };
        co_await clients->change(std::move(update));
    };
    const GuardOptions options{.guardKey = QStringLiteral("client:") + client.id};
    const bool done = co_await runGuarded(this, std::move(write), options);
    // After a refusal the stored client is the same as before, so rebuild() would find nothing
    // changed and keep the switch where the user put it. remake() builds it again from the stored
    // value.
    if (!done) list_.remake();
}

// Without a client this adds one, otherwise it changes the name and the order of the given one.
QCoro::Task<void> ClientsScreen::edit(std::optional<Client> client) {
    const QPointer<ClientsScreen> self(this);
    // The order offered for a new client is one past the highest shown: orders 3 and 7 give 8, and
    // an empty or unloaded list gives 1. The user can still type another.
    int next = 0;
    for (const Client& c : list_.shown().value_or(QList<Client>())) next = std::max(next, c.sortOrder);
    const QList<DialogField> fields{
        {.key = QStringLiteral("name"),
         .label = QStringLiteral(u"الاسم"),
         .initial = client ? client->nameAr : QString(),
         .required = true,
         .validator = nameRule},
        {.key = QStringLiteral("order"),
         .label = QStringLiteral(u"الترتيب في الجدول"),
         .initial = QString::number(client ? client->sortOrder : next + 1),
         .numeric = true,
         .required = true},
    };
    const QString title = client ? QStringLiteral(u"تعديل العميل") : QStringLiteral(u"عميل جديد");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    // The screen may be destroyed while the dialog is open, so self is checked before scope_ is
    // touched.
    if (!values || !self) co_return;
    const auto clients = scope_.container().read(clientsProvider.notifier());
    const QString name = values->value(QStringLiteral("name"));
    // The field is numeric and required, so the text is at least one ASCII digit and nothing else.
    const int order = values->value(QStringLiteral("order")).toInt();
    auto write = [clients, client, name, order]() -> QCoro::Task<void> {
        if (!client) {
            auto add = [name, order](const ReferenceDao& dao) { return dao.addClient(name, order); };
            co_await clients->change(std::move(add));
            co_return;
        }
        // Starting from the stored client keeps what the dialog does not ask for, such as whether
        // the client is active.
        Client changed = *client;
        changed.nameAr = name;
        changed.sortOrder = order;
        auto update = [changed](const ReferenceDao& dao) { return dao.updateClient(changed); };
        co_await clients->change(std::move(update));
    };
    const GuardOptions options{.guardKey = QStringLiteral("edit-client:") + (client ? client->id : QString())};
    co_await runGuarded(this, std::move(write), options);
}

QCoro::Task<void> ClientsScreen::editPlan(Client client, std::optional<ClientPlan> plan) {
    const QPointer<ClientsScreen> self(this);
    ProviderContainer& container = scope_.container();
    // The right is read once and used for loading, for the dialog and for the write. If it changed
    // while the dialog was open, a price the user was never shown could otherwise be overwritten.
    const bool prices = canSeePrices_;
    std::optional<double> price;
    // Only a stored plan can have a price to load. The optional stays empty when none is found,
    // which keeps "no price" apart from a price of zero.
    if (prices && plan && plan->id) {
        QCoro::Task<QHash<QString, double>> loading = container.future(planPricesProvider);
        const QHash<QString, double> all = co_await std::move(loading);
        if (!self) co_return;
        if (all.contains(*plan->id)) price = all.value(*plan->id);
    }
    PlanDialogInput input{
        .client = client, .plan = plan, .tonsPerTruck = tonsPerTruck_, .canSeePrices = prices, .price = price};
    const std::optional<PlanDialogResult> result = co_await askPlan(this, input);
    if (!result || !self) co_return;
    const auto plans = scope_.container().read(clientPlansProvider.notifier());
    const std::shared_ptr<DeliveriesDao> deliveries = scope_.container().read(deliveriesDaoProvider);
    auto write = [plans, deliveries, result = *result, prices]() -> QCoro::Task<void> {
        QString id;
        // The id in the result decides between adding and updating. A new plan gets its id only
        // from the insert, so the plan has to be written before its price; if that write throws,
        // the price is not reached.
        if (!result.plan.id) {
            auto add = [plan = result.plan](const ReferenceDao& dao) { return dao.addClientPlan(plan); };
            id = co_await plans->change(std::move(add));
        } else {
            id = *result.plan.id;
            auto update = [plan = result.plan](const ReferenceDao& dao) { return dao.updateClientPlan(plan); };
            co_await plans->change(std::move(update));
        }
        // The price follows the plan, and only where prices are seen: a hidden price is never touched.
        if (prices) co_await deliveries->setPlanPrice(id, result.price);
    };
    // A plan not stored yet has no id, so the client's stands in: two additions for one client
    // share a key, while edits of different plans do not.
    const QString key = plan && plan->id ? *plan->id : client.id;
    const GuardOptions options{.guardKey = QStringLiteral("plan:") + key};
    co_await runGuarded(this, std::move(write), options);
}

QCoro::Task<void> ClientsScreen::removePlan(Client client, ClientPlan plan) {
    const QPointer<ClientsScreen> self(this);
    const QString message = client.nameAr + QLatin1Char('\n') + planSummary(plan) +
                            QStringLiteral(u"\n\nالعربيات المسجلة تبقى كما هي، بدون ترقيم.");
    const QString title = QStringLiteral(u"حذف الخطة؟");
    const bool confirmed = co_await confirmAction(this, message, title);
    // Besides a refusal and a screen that is gone, a plan without an id ends here, as the removal
    // is addressed by id; the lines below rely on this when they dereference it.
    if (!confirmed || !self || !plan.id) co_return;
    const auto plans = scope_.container().read(clientPlansProvider.notifier());
    auto write = [plans, id = *plan.id]() -> QCoro::Task<void> {
        auto remove = [id](const ReferenceDao& dao) { return dao.removeClientPlan(id); };
        co_await plans->change(std::move(remove));
    };
    const GuardOptions options{.guardKey = QStringLiteral("remove-plan:") + *plan.id};
    co_await runGuarded(this, std::move(write), options);
}

}  // namespace tarvesk
