/*
 * Draws the list of delivery statuses and turns edits, switches and arrow presses into writes
 * through deliveryStatusesProvider. The provider feeds list_, which builds its widgets with row(),
 * and the handlers set there start the coroutines edit(), save() and move(). edit() collects a
 * name, a colour and a kind in a dialog and hands the result to save(), which checks
 * planStatusSave() against the shown list before writing. move() writes its two rows directly, as
 * it changes their order and no kind. After a successful write the new data comes back through the
 * watched provider, not from the handlers.
 */
#include "base/features/admin/statuses_screen.h"

#include "base/core/errors/app_errors.h"
#include "base/core/state/provider_container.h"
#include "base/core/theme/signal_colors.h"
#include "base/features/admin/fields_dialog.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_button.h"
#include "base/providers/reference/reference_lists.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tarvesk {
namespace {

// Kept in the order of the enum, because colourAndKind() selects the combo box entry by the enum's
// number: cancelled is 3 and must be the fourth entry.
constexpr std::array<StatusKind, 4> kKinds{StatusKind::normal, StatusKind::initial, StatusKind::finished,
                                           StatusKind::cancelled};

// There is no default branch, so a compiler can warn about a kind that is left out. The empty
// string after the switch covers a value outside the enum.
QString kindNote(StatusKind kind) {
    switch (kind) {
    case StatusKind::normal: return QStringLiteral(u"مرحلة في الطريق، مثل \"جاري التحميل\"");
    case StatusKind::initial: return QStringLiteral(u"تُعطى لكل عربية جديدة");
    case StatusKind::finished: return QStringLiteral(u"العربية خلصت");
    case StatusKind::cancelled: return QStringLiteral(u"العربية اتلغت ولا تُحسب");
    }
    return {};
}

// A filled circle in the status colour.
QLabel* colourDot(const DeliveryStatus& status, QWidget* parent) {
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below can stay
    // in 24 unit coordinates. At a ratio of 2 it holds 48 by 48 pixels and still fills a 24 wide
    // label sharply.
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap dot(QSize(24, 24) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(status.colorValue()));
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    // The painter is closed before the pixmap is handed over, so the drawing is complete when the
    // label takes it.
    painter.end();
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("StatusColour"));
    label->setFixedSize(24, 24);
    label->setPixmap(dot);
    return label;
}

// A round colour swatch of the picker; the chosen one carries a check mark.
class Swatch : public QAbstractButton {
public:
    Swatch(QString colour, QWidget* parent)
        : QAbstractButton(parent),
          colour_(std::move(colour)) {
        setObjectName(QStringLiteral("Swatch"));
        setAccessibleName(colour_);
        setCheckable(true);
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }
    const QString& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(colour_));
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        if (!isChecked()) return;
        // The 24 pixel mark is centred in the 36 pixel button: (36 - 24) / 2 = 6.
        painter.drawPixmap(6, 6, AppIcons::pixmap(AppIcon::check, 24, Qt::white, devicePixelRatioF()));
    }

private:
    QString colour_;
};

// The dialog's widgets write into this and edit() reads it once the dialog has closed. Both hold
// it through a shared pointer, so it does not matter which of them ends first.
struct DialogChoice {
    QString colour;
    StatusKind kind;
};

// The handlers use box as their context object, so they are disconnected when it is destroyed and
// cannot reach swatches or a note that went with it.
QWidget* colourAndKind(const std::shared_ptr<DialogChoice>& choice, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(Styling::label(QStringLiteral(u"اللون"), TextRole::labelMedium, box));
    auto* swatches = new QHBoxLayout();
    swatches->setSpacing(4);
    QList<Swatch*> all;
    for (const QString& colour : StatusesScreen::palette()) {
        auto* swatch = new Swatch(colour, box);
        // The palette is in upper case, so a stored "#1565c0" still finds its swatch. A colour
        // outside the palette checks none of them, and choice keeps that colour unless a swatch is
        // clicked.
        swatch->setChecked(colour == choice->colour.toUpper());
        all.append(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    for (Swatch* swatch : all) {
        QObject::connect(swatch, &QAbstractButton::clicked, box, [choice, swatch, all] {
            choice->colour = swatch->colour();
            // A click has already toggled the button, so clicking the chosen swatch would leave
            // nothing checked. Setting them all again restores exactly one mark.
            for (Swatch* other : all) other->setChecked(other == swatch);
        });
    }
    column->addLayout(swatches);
    column->addWidget(Styling::label(QStringLiteral(u"النوع"), TextRole::labelMedium, box));
    auto* kinds = new QComboBox(box);
    kinds->setObjectName(QStringLiteral("KindPicker"));
    for (const StatusKind kind : kKinds) kinds->addItem(kindLabel(kind), static_cast<int>(kind));
    // Set before the signal is connected, so the preset does not run the handler. The note below
    // takes its first text from choice instead.
    kinds->setCurrentIndex(static_cast<int>(choice->kind));
    column->addWidget(kinds);
    QLabel* note = Styling::label(kindNote(choice->kind), TextRole::bodySmall, box);
    note->setObjectName(QStringLiteral("KindNote"));
    Styling::setStyleProperty(note, "tone", QStringLiteral("muted"));
    note->setWordWrap(true);
    column->addWidget(note);
    QObject::connect(kinds, &QComboBox::currentIndexChanged, box, [choice, kinds, note](int index) {
        choice->kind = static_cast<StatusKind>(kinds->itemData(index).toInt());
        note->setText(kindNote(choice->kind));
    });
    return box;
}

}  // namespace

// The flags are tested in a fixed order, so a status that carries several reads as the first
// match: initial and final together give initial.
StatusKind kindOf(const DeliveryStatus& status) {
    if (status.isInitial) return StatusKind::initial;
    if (status.isFinal) return StatusKind::finished;
    if (status.isCancelled) return StatusKind::cancelled;
    return StatusKind::normal;
}

// Sets all three flags rather than just the chosen one, so no earlier role is left over: turning
// an initial status into a finished one clears isInitial and sets isFinal. The caller's status is
// untouched, as this works on a copy.
DeliveryStatus withKind(DeliveryStatus status, StatusKind kind) {
    status.isInitial = kind == StatusKind::initial;
    status.isFinal = kind == StatusKind::finished;
    status.isCancelled = kind == StatusKind::cancelled;
    return status;
}

QString kindLabel(StatusKind kind) {
    switch (kind) {
    case StatusKind::normal: return QStringLiteral(u"عادية");
    case StatusKind::initial: return QStringLiteral(u"بداية");
    case StatusKind::finished: return QStringLiteral(u"نهائية");
    case StatusKind::cancelled: return QStringLiteral(u"إلغاء");
    }
    return {};
}

// Calculates without writing anything. With A initial and B normal, saving B as initial gives
// toWrite {A as normal, B as initial}. Saving a finished status demotes nothing, since several of
// those may exist side by side.
StatusSavePlan planStatusSave(const QList<DeliveryStatus>& loaded, const DeliveryStatus& edited) {
    const StatusKind kind = kindOf(edited);
    const bool single = kind == StatusKind::initial || kind == StatusKind::cancelled;
    StatusSavePlan plan;
    QList<DeliveryStatus> planned;
    for (const DeliveryStatus& status : loaded) {
        // A new status (no id) is never one of the loaded ones.
        if (edited.id && status.id == edited.id) continue;
        // The active flag is not looked at, so a switched-off status of the same kind is demoted
        // too.
        if (single && kindOf(status) == kind) {
            const DeliveryStatus demoted = withKind(status, StatusKind::normal);
            plan.toWrite.append(demoted);
            planned.append(demoted);
        } else {
            planned.append(status);
        }
    }
    plan.toWrite.append(edited);
    planned.append(edited);
    // The check sees the list as it would be after the save, demotions included. toWrite is filled
    // even when a message comes back, so a caller has to look at message first.
    plan.message = DeliveryStatus::validate(planned);
    return plan;
}

// The entries must stay in upper case for the comparison in colourAndKind(). The first one is the
// preset colour of a new status.
const QStringList& StatusesScreen::palette() {
    static const QStringList colours{QStringLiteral("#1565C0"), QStringLiteral("#0097A7"), QStringLiteral("#2E7D32"),
                                     QStringLiteral("#7CB342"), QStringLiteral("#F9A825"), QStringLiteral("#EF6C00"),
                                     QStringLiteral("#6A1B9A"), QStringLiteral("#AD1457"), QStringLiteral("#5D4037"),
                                     QStringLiteral("#9E9E9E")};
    return colours;
}

StatusesScreen::StatusesScreen(ProviderContainer& container, QWidget* parent)
    : AdminPage(QStringLiteral(u"حالات التوريد"), QStringLiteral(u"لم تصل الحالات بعد. انتظر اكتمال المزامنة الأولى."),
                parent),
      scope_(container, this),
      list_(body(), {.key = [](const DeliveryStatus& status) { return status.id.value_or(status.nameAr); },
                     .build = [this](const QList<DeliveryStatus>& statuses, qsizetype index,
                                     QWidget* parent) { return row(statuses, index, parent); },
                     // The arrows move the row from its place, and the last one has no way down.
                     .look = [](const QList<DeliveryStatus>& statuses, qsizetype index) {
                         // Three rows give "0", "1" and "2last". When a fourth is added the third
                         // becomes "2", because its down arrow now has somewhere to go.
                         return QString::number(index) + (index == statuses.size() - 1 ? QStringLiteral("last") : QString());
                     }}) {
    setObjectName(QStringLiteral("StatusesScreen"));
    body()->setRowSpacing(0);
    body()->setHeader([](QWidget* parent) {
        // The gap under the note sits in a box around it: a style polish later may reset the label's margins.
        auto* head = new QWidget(parent);
        auto* headColumn = new QVBoxLayout(head);
        headColumn->setContentsMargins(0, 0, 0, 8);
        headColumn->addWidget(
            adminNote(QStringLiteral(u"الضغط على العربية في جدول التوريد ينقلها إلى الحالة التالية بهذا الترتيب. "
                                     u"لازم تكون فيه حالة بداية واحدة، حالة إلغاء واحدة، وحالة نهائية على الأقل."),
                      head));
        return head;
    });
    QPushButton* add =
        addFloatingButton(QStringLiteral(u"حالة جديدة"), AppIcon::add, QStringLiteral("NewStatusButton"));
    // The returned task is not kept: a QCoro coroutine starts at once and carries on after its
    // Task object is gone.
    connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    scope_.watch(deliveryStatusesProvider,
                 [this](const AsyncValue<QList<DeliveryStatus>>& statuses) { list_.show(statuses); });
}

// The click and switch handlers hold a copy of the status as it was drawn, since the list
// reference need not outlive this call. The arrows hold the row's index instead, which move()
// looks up in the list shown at the time of the press.
QWidget* StatusesScreen::row(const QList<DeliveryStatus>& statuses, qsizetype i, QWidget* parent) {
    const DeliveryStatus& status = statuses.at(i);
    QString subtitle = kindLabel(kindOf(status));
    if (!status.active) subtitle += QStringLiteral(u" · موقوفة");
    auto* row = new ListRow({.title = status.nameAr, .subtitle = subtitle}, parent);
    row->setObjectName(QStringLiteral("StatusRow"));
    row->setProperty("statusId", status.id.value_or(QString()));
    row->setLeading(colourDot(status, row));
    if (!status.active) {
        // The title label is found by its text, so this relies on ListRow showing the title
        // unaltered.
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == status.nameAr) Styling::setStyleProperty(label, "tone", QStringLiteral("faint"));
    }
    row->setClickable(true);
    connect(row, &ListRow::clicked, this, [this, status] { edit(status); });

    auto* actions = new QWidget(row);
    auto* line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    for (const int step : {-1, 1}) {
        auto* button = new QToolButton(actions);
        button->setObjectName(step < 0 ? QStringLiteral("UpButton") : QStringLiteral("DownButton"));
        // The kit's icon button: a 48 pixel target whose icon fades when there is no place to move to.
        button->setProperty("variant", QStringLiteral("icon"));
        button->setIcon(AppIcons::icon(step < 0 ? AppIcon::expandLess : AppIcon::expandMore, SignalColors::of(row).ink));
        button->setIconSize(QSize(24, 24));
        button->setToolTip(step < 0 ? QStringLiteral(u"لأعلى") : QStringLiteral(u"لأسفل"));
        button->setAccessibleName(button->toolTip());
        // With three rows, i = 0 disables the up arrow and i = 2 the down arrow. move() checks the
        // same limits again.
        button->setEnabled(step < 0 ? i > 0 : i < statuses.size() - 1);
        connect(button, &QToolButton::clicked, this, [this, index = static_cast<int>(i), step] { move(index, step); });
        // The rows are drawn again after each move: a double click must not move twice.
        SingleClick::attach(button);
        line->addWidget(button);
    }
    auto* active = new SwitchButton(actions);
    active->setObjectName(QStringLiteral("ActiveSwitch"));
    active->setChecked(status.active);
    connect(active, &SwitchButton::clicked, this, [this, status, active] {
        // Just the active flag differs from the drawn status, but save() still runs the whole
        // plan, so switching obeys the same rules as an edit.
        DeliveryStatus changed = status;
        changed.active = active->isChecked();
        save(changed);
    });
    line->addWidget(active);
    row->setTrailing(actions);
    return row;
}

// The status is taken by value because a reference parameter could dangle once the coroutine has
// been suspended.
QCoro::Task<void> StatusesScreen::save(DeliveryStatus status) {
    const QList<DeliveryStatus> loaded = list_.shown().value_or(QList<DeliveryStatus>());
    const auto statuses = scope_.container().read(deliveryStatusesProvider.notifier());
    // Planning sits inside the guarded action, so a broken rule is thrown before anything is
    // written and leaves the same way as a failed write. The captures live in the lambda object,
    // not in the coroutine it starts, so that object has to outlast the coroutine.
    auto write = [statuses, loaded, status]() -> QCoro::Task<void> {
        const StatusSavePlan plan = planStatusSave(loaded, status);
        if (plan.message) throw UserMessage(*plan.message);
        auto saveAll = [rows = plan.toWrite](const ReferenceDao& dao) { return dao.saveDeliveryStatuses(rows); };
        co_await statuses->change(std::move(saveAll));
    };
    // Statuses without an id all share the key "status:new", while stored ones each have their
    // own.
    const GuardOptions options{.guardKey = QStringLiteral("status:") + status.id.value_or(QStringLiteral("new"))};
    // The screen can be destroyed while the write is pending. The pointer is then null and list_
    // must not be touched.
    const QPointer<StatusesScreen> self(this);
    const bool done = co_await runGuarded(this, std::move(write), options);
    // A refused change leaves the rows on the stored statuses.
    if (!done && self) list_.remake();
}

QCoro::Task<void> StatusesScreen::edit(std::optional<DeliveryStatus> status) {
    const QPointer<StatusesScreen> self(this);
    auto choice = std::make_shared<DialogChoice>(
        DialogChoice{status ? status->color : palette().first(), status ? kindOf(*status) : StatusKind::normal});
    const QList<DialogField> fields{{.key = QStringLiteral("name"),
                                     .label = QStringLiteral(u"الاسم"),
                                     .initial = status ? status->nameAr : QString(),
                                     .required = true,
                                     .validator = nameRule}};
    FieldsDialogOptions options;
    options.extra = [choice](QWidget* parent) { return colourAndKind(choice, parent); };
    const QString title = status ? QStringLiteral(u"تعديل الحالة") : QStringLiteral(u"حالة جديدة");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields, options);
    // Nothing of the screen may be used before this check, as it can have been closed while the
    // dialog was open.
    if (!values || !self) co_return;
    DeliveryStatus edited;
    if (status) {
        // Starting from the full status keeps what the dialog does not show, such as its id, place
        // and active flag.
        edited = *status;
    } else {
        // Orders 1, 2 and 5 give a new status 6, and an empty list gives 1. The list is read after
        // the dialog has closed, so rows that arrived meanwhile count as well.
        int highest = 0;
        for (const DeliveryStatus& s : list_.shown().value_or(QList<DeliveryStatus>()))
            highest = std::max(highest, s.sortOrder);
        edited.sortOrder = highest + 1;
        edited.active = true;
    }
    edited.nameAr = values->value(QStringLiteral("name"));
    edited.color = choice->colour;
    edited = withKind(edited, choice->kind);
    co_await save(edited);
}

QCoro::Task<void> StatusesScreen::move(int index, int step) {
    const QList<DeliveryStatus> shown = list_.shown().value_or(QList<DeliveryStatus>());
    const int other = index + step;
    // The list may have changed since the row was drawn, so both positions are checked against the
    // current one. With nothing loaded the list is empty and the move ends here.
    if (index < 0 || other < 0 || index >= shown.size() || other >= shown.size()) co_return;
    DeliveryStatus a = shown.at(index);
    DeliveryStatus b = shown.at(other);
    // Remembered because A's order is overwritten before B receives it. Orders 3 and 4 become 4
    // and 3; if both are 3, moving down gives A 4 and B 3, and moving up gives A 2 and B 3.
    const int former = a.sortOrder;
    // Equal orders would leave the two where they are: A steps past B's.
    a.sortOrder = a.sortOrder == b.sortOrder ? a.sortOrder + step : b.sortOrder;
    b.sortOrder = former;
    const auto statuses = scope_.container().read(deliveryStatusesProvider.notifier());
    auto write = [statuses, a, b]() -> QCoro::Task<void> {
        // Both rows go into one call, since an exchange with just one half stored would leave two
        // equal orders.
        auto saveBoth = [a, b](const ReferenceDao& dao) { return dao.saveDeliveryStatuses({a, b}); };
        co_await statuses->change(std::move(saveBoth));
    };
    // One key for all rows, unlike save(), because a move touches two statuses at a time.
    const GuardOptions options{.guardKey = QStringLiteral("move-status")};
    // The result is not needed: no widget was changed ahead of the write, so a refusal leaves
    // nothing to put back.
    co_await runGuarded(this, std::move(write), options);
}

}  // namespace tarvesk
