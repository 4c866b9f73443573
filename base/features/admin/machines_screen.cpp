/*
 * Shows one card per machine and turns each tap on it into a guarded write. Three providers feed
 * the list: the manual targets and the book of target ranges are copied into members and make the
 * list rebuild, while the machines themselves are the list's items. The cards and their look()
 * text are drawn from these members, so both must read the same data. Edits run the other way: a
 * handler may ask through showFieldsDialog, then builds a write coroutine that calls change() on a
 * provider's notifier under runGuarded. The handlers that wait for a dialog check that the screen
 * still exists before touching it again.
 */
#include "base/features/admin/machines_screen.h"

#include "base/core/errors/app_errors.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/text_parsing.h"
#include "base/features/admin/fields_dialog.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_row.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/session_providers.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarvesk {
namespace {

// The two phases whose length decides an operator's alert, per session type.
const QList<std::pair<SessionType, CookPhase>>& targetRows() {
    // card() and look() both loop over this table, so a pair added here gets its row and its part
    // of the look together. The guard keys of the target writes name only the session type, which
    // tells the rows apart as long as each type appears once.
    static const QList<std::pair<SessionType, CookPhase>> rows{{SessionType::normal, CookPhase::drying},
                                                               {SessionType::roasting, CookPhase::roasting}};
    return rows;
}

QString rowLabel(SessionType type, CookPhase phase) {
    return label(phase) + QStringLiteral(" (") + label(type) + QStringLiteral(")");
}

// A right-to-left mark first, so a line that starts with a Latin code still reads from the right.
QString rtlMarked(const QString& text) { return QChar(0x200F) + text; }

// The pattern is anchored, so the whole text must fit: 1 to 32 characters, the first a letter or
// digit. "Cooker-4" passes, while "-4" fails on its first character and "Cooker 4" on the space.
// Nothing returned means accepted, as DialogField's validator expects.
std::optional<QString> codeRule(const QString& text) {
    static const QRegularExpression code(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]{0,31}")));
    if (code.match(text).hasMatch()) return std::nullopt;
    return QStringLiteral(u"حروف إنجليزية وأرقام بدون مسافات، مثل Cooker-4");
}

// look() uses this same text, so a change in the minimum, the maximum or the source label also
// changes the look of the card.
QString targetText(const std::optional<TargetRange>& range) {
    return range ? Fmt::hm(range->min) + QStringLiteral(u" – ") + Fmt::hm(range->max) + QStringLiteral(" · ") +
                       label(range->source)
                 : QStringLiteral(u"لا يوجد زمن مستهدف");
}

}  // namespace

// Digits are normalized before parsing, so "٥:٣٠" and "5:30" both give 5 * 60 + 30 = 330. Text
// that cannot be read gives nothing.
std::optional<int> MachinesScreen::minutesOf(const QString& text) {
    return Fmt::parseHm(TextParsing::normalizeDigits(text));
}

// Accepts exactly what minutesOf() can read, so a value that passed the dialog can be converted
// with the same function afterwards.
std::optional<QString> MachinesScreen::hmRule(const QString& text) {
    if (minutesOf(text)) return std::nullopt;
    return QStringLiteral(u"اكتبه ساعات:دقائق، مثل 5:30");
}

MachinesScreen::MachinesScreen(ProviderContainer& container, QWidget* parent)
    : AdminPage(QStringLiteral(u"الماكينات والأزمنة المستهدفة"),
                QStringLiteral(u"لا توجد ماكينات بعد، أو لم تكتمل المزامنة الأولى."), parent),
      scope_(container, this),
      list_(body(), {.key = [](const Machine& machine) { return machine.id; },
                     .build = [this](const QList<Machine>& machines, qsizetype index,
                                     QWidget* parent) { return card(machines.at(index), parent); },
                     .look = [this](const QList<Machine>& machines, qsizetype index) {
                         return look(machines.at(index));
                     }}) {
    setObjectName(QStringLiteral("MachinesScreen"));
    QPushButton* add =
        addFloatingButton(QStringLiteral(u"ماكينة جديدة"), AppIcon::add, QStringLiteral("NewMachineButton"));
    // No machine means a new one: edit() then starts with empty fields and adds instead of
    // updating.
    connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    scope_.watch(machineTargetsProvider, [this](const AsyncValue<QList<MachineTarget>>& targets) {
        // A state without a value keeps the last known targets, so the undo buttons do not vanish
        // meanwhile. An equal list is dropped to spare a rebuild.
        if (!targets.hasValue() || targets.value() == targets_) return;
        targets_ = targets.value();
        list_.rebuild();
    });
    scope_.watch(currentTargetsProvider, [this](const TargetBook& book) {
        book_ = book;
        // The machines have not changed here, only what look() and card() read from book_, so the
        // list has to be told to compare and draw again.
        list_.rebuild();
    });
    scope_.watch(machinesProvider, [this](const AsyncValue<QList<Machine>>& machines) { list_.show(machines); });
}

// Searches the target rows rather than book_, and counts only those whose source is manual. The
// answer decides whether a row offers the undo button, and it is part of look().
bool MachinesScreen::hasManual(const QString& machineId, SessionType type, CookPhase phase) const {
    return std::any_of(targets_.cbegin(), targets_.cend(), [&](const MachineTarget& t) {
        return t.machineId == machineId && t.sessionType == type && t.phase == phase &&
               t.source == TargetSource::manual;
    });
}

// One past the highest order shown, so a new machine is suggested the last place: orders 1, 2 and
// 5 give 6. With no list yet, or an empty one, the result is 1.
int MachinesScreen::nextSortOrder() const {
    int highest = 0;
    if (list_.shown())
        for (const Machine& machine : *list_.shown()) highest = std::max(highest, machine.sortOrder);
    return highest + 1;
}

// Adds two parts for each target row, the range text and 1 or 0 for a manual target, then joins
// them by line breaks. The flag is needed because it controls a button that the range text does
// not describe. Whatever card() comes to show beyond the machine's own fields belongs here too.
QString MachinesScreen::look(const Machine& machine) const {
    QStringList parts;
    for (const auto& [type, phase] : targetRows()) {
        parts << targetText(book_.of(machine.id, type, phase))
              << QString::number(hasManual(machine.id, type, phase));
    }
    return parts.join(QLatin1Char('\n'));
}

// The handlers capture the machine by value, so they stay valid when the provider's list is
// replaced. They act on the machine as it was when this card was built.
QWidget* MachinesScreen::card(const Machine& machine, QWidget* parent) {
    auto* card = new Card(parent, 8);
    card->setObjectName(QStringLiteral("MachineCard"));
    card->setProperty("machineId", machine.id);
    auto* head = new QHBoxLayout();
    head->setSpacing(0);
    QString subtitle = machine.code;
    if (!machine.active) subtitle += QStringLiteral(u" · موقوفة: لا تظهر في شاشة التشغيل");
    auto* active = new SwitchRow({.title = rtlMarked(machine.label()), .subtitle = rtlMarked(subtitle)}, card);
    active->setObjectName(QStringLiteral("ActiveSwitch"));
    active->setChecked(machine.active);
    connect(active, &SwitchRow::userToggled, this, [this, machine](bool on) { setActive(machine, on); });
    head->addWidget(active, 1);
    QToolButton* editButton = barAction(AppIcon::edit, QStringLiteral(u"تعديل"), QStringLiteral("EditButton"), card);
    connect(editButton, &QToolButton::clicked, this, [this, machine] { edit(machine); });
    head->addWidget(editButton);
    card->body()->addLayout(head);

    for (const auto& [type, phase] : targetRows()) {
        const QString rangeText = targetText(book_.of(machine.id, type, phase));
        auto* row = new ListRow(
            {.title = rowLabel(type, phase), .subtitle = rangeText, .icon = AppIcon::timer, .compact = true}, card);
        row->setObjectName(QStringLiteral("TargetRow"));
        row->setProperty("phase", toDb(phase));
        auto* actions = new QWidget(row);
        auto* line = new QHBoxLayout(actions);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        // Undo is offered only where a manual target exists; a row with a range from another
        // source has nothing to clear.
        if (hasManual(machine.id, type, phase)) {
            QToolButton* undo = barAction(AppIcon::history, QStringLiteral(u"إلغاء التحديد اليدوي"),
                                          QStringLiteral("ClearTargetButton"), actions);
            connect(undo, &QToolButton::clicked, this,
                    [this, machine, type, phase] { clearTarget(machine, type, phase); });
            SingleClick::attach(undo);
            line->addWidget(undo);
        }
        QPushButton* set = Styling::button(QStringLiteral(u"تحديد"), QStringLiteral("text"), actions);
        set->setObjectName(QStringLiteral("SetTargetButton"));
        SingleClick::attach(set);
        connect(set, &QPushButton::clicked, this, [this, machine, type, phase] { setTarget(machine, type, phase); });
        line->addWidget(set);
        row->setTrailing(actions);
        card->body()->addWidget(row);
    }
    card->body()->addWidget(adminNote(QStringLiteral(u"الزمن المحدد يدوياً يغلب المحسوب من التشغيلات السابقة."), card));
    return card;
}

// The machine is taken by value because a coroutine outlives the call that started it, and a
// reference could dangle after the first suspension. The whole machine is written back with only
// its active flag changed.
QCoro::Task<void> MachinesScreen::setActive(Machine machine, bool on) {
    const auto machines = scope_.container().read(machinesProvider.notifier());
    machine.active = on;
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
    // The object must therefore live until the write has finished, which is why it is moved into
    // runGuarded.
    auto write = [machines, machine]() -> QCoro::Task<void> {
        auto update = [machine](const ReferenceDao& dao) { return dao.updateMachine(machine); };
        co_await machines->change(std::move(update));
    };
    const GuardOptions options{.guardKey = QStringLiteral("machine:") + machine.id};
    const bool done = co_await runGuarded(this, std::move(write), options);
    // The switch has already moved under the user's finger. When the write does not go through,
    // the cards are made again from the unchanged machine, so the switch shows the stored state.
    if (!done) list_.remake();
}

QCoro::Task<void> MachinesScreen::edit(std::optional<Machine> machine) {
    // The screen can be destroyed while the dialog is open; this pointer then becomes null and the
    // coroutine stops before using any member.
    const QPointer<MachinesScreen> self(this);
    // Batch labels are made of the code: no two machines share one.
    QStringList taken;
    // The machine being edited is left out, otherwise saving it with its code unchanged would be
    // refused as a duplicate.
    if (list_.shown())
        for (const Machine& other : *list_.shown())
            if (!machine || other.id != machine->id) taken << other.code;
    // The list of codes is copied into the validator, so the check does not depend on the screen
    // while the dialog is open. A duplicate is reported before the form of the code is looked at.
    auto uniqueCode = [taken](const QString& text) -> std::optional<QString> {
        if (taken.contains(text)) return QStringLiteral(u"هذا الكود لماكينة أخرى");
        return codeRule(text);
    };
    const QList<DialogField> fields{
        {.key = QStringLiteral("name"),
         .label = QStringLiteral(u"الاسم"),
         .initial = machine ? machine->nameAr : QString(),
         .required = true,
         .validator = nameRule},
        {.key = QStringLiteral("code"),
         .label = QStringLiteral(u"الكود"),
         .initial = machine ? machine->code : QString(),
         .note = QStringLiteral(u"يظهر في رقم التشغيلة، مثل Cooker-4_20261001-0715"),
         .latin = true,
         .required = true,
         .validator = uniqueCode},
        {.key = QStringLiteral("order"),
         .label = QStringLiteral(u"الترتيب"),
         .initial = QString::number(machine ? machine->sortOrder : nextSortOrder()),
         .numeric = true,
         .required = true},
    };
    const QString title = machine ? QStringLiteral(u"تعديل الماكينة") : QStringLiteral(u"ماكينة جديدة");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    const auto machines = scope_.container().read(machinesProvider.notifier());
    const QString name = values->value(QStringLiteral("name"));
    const QString code = values->value(QStringLiteral("code"));
    // The field is required and numeric with at most nine digits, so the largest entry, 999999999,
    // still fits an int.
    const int order = values->value(QStringLiteral("order")).toInt();
    auto write = [machines, machine, name, code, order]() -> QCoro::Task<void> {
        if (!machine) {
            auto add = [name, code, order](const ReferenceDao& dao) { return dao.addMachine(code, name, order); };
            co_await machines->change(std::move(add));
            co_return;
        }
        // Starting from a copy keeps the id, the active flag and everything else the dialog does
        // not offer.
        Machine changed = *machine;
        changed.nameAr = name;
        changed.code = code;
        changed.sortOrder = order;
        auto update = [changed](const ReferenceDao& dao) { return dao.updateMachine(changed); };
        co_await machines->change(std::move(update));
    };
    const GuardOptions options{.guardKey = QStringLiteral("edit-machine:") + (machine ? machine->id : QString())};
    co_await runGuarded(this, std::move(write), options);
}

QCoro::Task<void> MachinesScreen::setTarget(Machine machine, SessionType type, CookPhase phase) {
    const QPointer<MachinesScreen> self(this);
    // The dialog starts from the range in force whatever its source, so a calculated range can be
    // adjusted and saved as a manual one. Without a range both fields start empty.
    const std::optional<TargetRange> range = book_.of(machine.id, type, phase);
    const QString note = QStringLiteral(u"ساعات:دقائق");
    const QList<DialogField> fields{
        {.key = QStringLiteral("min"),
         .label = QStringLiteral(u"أقل زمن معتاد"),
         .initial = range ? Fmt::hm(range->min) : QString(),
         .note = note,
         .latin = true,
         .required = true,
         .validator = hmRule},
        {.key = QStringLiteral("max"),
         .label = QStringLiteral(u"أقصى زمن (بعده تنبيه تجاوز الوقت)"),
         .initial = range ? Fmt::hm(range->max) : QString(),
         .note = note,
         .latin = true,
         .required = true,
         .validator = hmRule},
    };
    const QString title = machine.label() + QStringLiteral(" · ") + rowLabel(type, phase);
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    const std::optional<int> min = minutesOf(values->value(QStringLiteral("min")));
    const std::optional<int> max = minutesOf(values->value(QStringLiteral("max")));
    // hmRule has already refused unreadable times, so this only protects the dereferences below.
    // Typed times of 5:30 and 7:00 arrive as 330 and 420.
    if (!min || !max) co_return;
    const auto targets = scope_.container().read(machineTargetsProvider.notifier());
    auto write = [targets, id = machine.id, type, phase, low = *min, high = *max]() -> QCoro::Task<void> {
        // Checked inside the guarded run, so the refusal shows in the message bar.
        if (high < low) throw UserMessage(QStringLiteral(u"أقصى زمن يجب ألا يقل عن أقل زمن."));
        auto set = [id, type, phase, low, high](const ReferenceDao& dao) {
            return dao.setManualTarget(id, type, phase, low, high);
        };
        co_await targets->change(std::move(set));
    };
    // Setting and clearing the same row use the same key, so the two writes count as one action
    // for the guard.
    const GuardOptions options{.guardKey = QStringLiteral("target:") + machine.id + toDb(type)};
    co_await runGuarded(this, std::move(write), options);
}

// Needs no dialog and touches no member after the write. The card changes only when the watched
// providers report new targets.
QCoro::Task<void> MachinesScreen::clearTarget(Machine machine, SessionType type, CookPhase phase) {
    const auto targets = scope_.container().read(machineTargetsProvider.notifier());
    auto write = [targets, id = machine.id, type, phase]() -> QCoro::Task<void> {
        auto clear = [id, type, phase](const ReferenceDao& dao) { return dao.clearManualTarget(id, phase, type); };
        co_await targets->change(std::move(clear));
    };
    const GuardOptions options{.guardKey = QStringLiteral("target:") + machine.id + toDb(type)};
    co_await runGuarded(this, std::move(write), options);
}

}  // namespace tarvesk
