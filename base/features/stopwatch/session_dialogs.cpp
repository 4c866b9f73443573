/*
 * Builds the dialogs around a session as coroutines that open a window without blocking and wait
 * for its result. The pause and roasting dialogs share newDialog and DialogFrame and return the
 * user's answer, or none when dismissed; they write nothing themselves. SessionDetailsDialog
 * instead watches its session, rebuilds its body on changes, and sends notes, corrected times and
 * the mistake mark to the running-sessions notifier inside runGuarded. A dialog can be destroyed
 * while a coroutine waits, so a QPointer is checked after the wait before its widgets or members
 * are touched.
 */
#include "base/features/stopwatch/session_dialogs.h"

#include "base/core/errors/app_errors.h"
#include "base/core/state/provider_scope.h"
#include "base/core/utils/fmt.h"
#include "base/features/stopwatch/session_visuals.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/dialog_fit.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/fit_scroll_area.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/live_now.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/user_names.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace tarvesk {

namespace {

using std::chrono::milliseconds;

// Content widths in pixels, without the margins of the dialog. The notes editor shares the pause
// width.
constexpr int kPauseWidth = 400;
constexpr int kRoastingWidth = 420;
constexpr int kDetailsWidth = 440;

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// "07:05", the local hour and minute.
QString clock(qint64 ms) { return at(ms).toString(QStringLiteral("HH:mm")); }

QString reviewResource() { return QString(AccessResource::review); }

// Times alone have no right-to-left letter and would be laid out left to right, so "07:05 ← 07:40"
// would read backwards next to the other rows; a right-to-left mark in front keeps the sheet's order.
QString rightToLeft(const QString& text) { return text.isRightToLeft() ? text : QChar(0x200F) + text; }

// A dialog's frame: the title at the top, then the content, then the buttons at the end side.
class DialogFrame {
public:
    // The widgets belong to the dialog and the frame just points at them, so a frame can be a
    // local of the coroutine that shows the dialog. The holder's fixed width gives word-wrapped
    // labels a known width to break at.
    DialogFrame(QDialog* dialog, const QString& title, int contentWidth)
        : dialog_(dialog) {
        dialog->setWindowTitle(title);
        column_ = new QVBoxLayout(dialog);
        column_->setContentsMargins(24, 24, 24, 16);
        column_->setSpacing(14);
        auto* heading = Styling::label(title, TextRole::headlineSmall, dialog);
        heading->setObjectName(QStringLiteral("DialogTitle"));
        heading->setWordWrap(true);
        column_->addWidget(heading);
        content_ = new QVBoxLayout();
        content_->setSpacing(12);
        auto* holder = new QWidget(dialog);
        holder->setFixedWidth(contentWidth);
        holder->setLayout(content_);
        content_->setContentsMargins(0, 0, 0, 0);
        column_->addWidget(holder);
        buttons_ = new QHBoxLayout();
        buttons_->setSpacing(8);
        // The stretch comes first and pushes the buttons to the end side; they then stand in the
        // order in which button() is called.
        buttons_->addStretch();
        column_->addLayout(buttons_);
    }

    QVBoxLayout* content() const { return content_; }
    // The variant does two jobs: it styles the button, and "filled" also makes it the default. A
    // dialog should therefore ask for one filled button at most.
    QPushButton* button(const QString& text, const QString& variant, const QString& name) {
        auto* made = Styling::button(text, variant, dialog_);
        made->setObjectName(name);
        // Enter in a field presses the one filled action, never cancel.
        made->setAutoDefault(false);
        made->setDefault(variant == QLatin1String("filled"));
        buttons_->addWidget(made);
        return made;
    }

private:
    QDialog* dialog_;
    QVBoxLayout* column_;
    QVBoxLayout* content_;
    QHBoxLayout* buttons_;
};

// The parent is the window of the context, not the context itself, so a rebuild of the widget that
// asked does not take the dialog with it. After the wait the caller must still call deleteLater,
// or the closed dialog stays with its parent until that goes.
QDialog* newDialog(QWidget* context, const QString& name) {
    auto* dialog = new QDialog(context->window());  // owned by the window until it closes
    dialog->setObjectName(name);
    dialog->setLayoutDirection(Qt::RightToLeft);
    DialogFit::attach(dialog);
    return dialog;
}

// --- session details ---

// A small label above a larger value, with an edit button at the end when there is something to edit.
struct Line {
    QWidget* row;
    QLabel* value;
};

// An empty onEdit gives a plain row without a button. The name is more than an object name:
// "NotesRow" selects the notes tooltip and pencil icon, and other editable rows get those for
// correcting a time. Renaming that row means changing the comparisons here too.
Line line(QWidget* parent, const QString& labelText, const QString& valueText, const QString& name,
          std::function<void()> onEdit = {}) {
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* small = Styling::label(labelText, TextRole::labelMedium, row);
    small->setObjectName(QStringLiteral("LineLabel"));
    small->setWordWrap(true);
    Styling::setStyleProperty(small, "tone", QStringLiteral("muted"));
    auto* value = Styling::label(rightToLeft(valueText), TextRole::bodyLarge, row);
    value->setObjectName(QStringLiteral("LineValue"));
    value->setWordWrap(true);
    texts->addWidget(small);
    texts->addWidget(value);
    layout->addLayout(texts, 1);
    if (onEdit) {
        auto* edit = new QToolButton(row);
        edit->setObjectName(QStringLiteral("EditButton"));
        edit->setProperty("variant", QStringLiteral("icon"));
        edit->setToolTip(name == QStringLiteral("NotesRow") ? QStringLiteral(u"تعديل الملاحظات")
                                                            : QStringLiteral(u"تصحيح"));
        const AppIcon icon = name == QStringLiteral("NotesRow") ? AppIcon::edit : AppIcon::calendarEdit;
        edit->setIcon(AppIcons::icon(icon, SignalColors::of(parent).inkMuted));
        edit->setIconSize(QSize(22, 22));
        QObject::connect(edit, &QToolButton::clicked, row, std::move(onEdit));
        layout->addWidget(edit, 0, Qt::AlignVCenter);
    }
    return {row, value};
}

// Keeps a session on screen while it may still be running. Changes of data replace the whole body
// through rebuild, whereas a clock tick goes to refreshTimes, which rewrites just the labels
// listed in live_ and so leaves scrolling and the text selection alone.
class SessionDetailsDialog : public QDialog {
public:
    SessionDetailsDialog(QWidget* context, ProviderContainer& container, QString sessionId)
        : QDialog(context->window()),
          sessionId_(std::move(sessionId)),
          scope_(container, this),
          names_(scope_, [this] { rebuild(); }),
          now_(scope_, [this] { refreshTimes(); }) {
        setObjectName(QStringLiteral("SessionDetails"));
        setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 16);
        column->setSpacing(12);
        title_ = Styling::label(QString(), TextRole::headlineSmall, this);
        title_->setObjectName(QStringLiteral("DialogTitle"));
        column->addWidget(title_);
        scroll_ = new FitScrollArea(this);
        // The area is 456 wide at least, 16 more than the rows' 440; 8 of that goes to the margin
        // that rebuild sets on the body.
        scroll_->setMinimumWidth(kDetailsWidth + 16);
        scroll_->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        column->addWidget(scroll_, 1);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch();
        mistake_ = Styling::button(QStringLiteral(u"تعليم كخطأ"), QStringLiteral("text"), this);
        mistake_->setObjectName(QStringLiteral("MarkMistakeButton"));
        Styling::setStyleProperty(mistake_, "tone", QStringLiteral("danger"));
        mistake_->setStyleSheet(QStringLiteral("color: %1;").arg(SignalColors::of(this).danger.color.name()));
        connect(mistake_, &QPushButton::clicked, this, [this] { markMistake(); });
        close_ = Styling::button(QStringLiteral(u"إغلاق"), QStringLiteral("text"), this);
        close_->setObjectName(QStringLiteral("CloseButton"));
        connect(close_, &QPushButton::clicked, this, &QDialog::accept);
        buttons->addWidget(mistake_);
        buttons->addWidget(close_);
        column->addLayout(buttons);
        DialogFit::attach(this);

        // The watches start once the widgets exist, because their callbacks end in rebuild, which
        // uses the title, the scroll area and both buttons.
        scope_.watch(accessProvider, [this](const QSet<QString>& access) {
            review_ = access.contains(reviewResource());
            rebuild();
        });
        scope_.watch(machinesByIdProvider, [this](const MachinesById& machines) {
            machines_ = machines;
            rebuild();
        });
        scope_.watch(sessionByIdProvider(sessionId_), [this](const AsyncValue<std::optional<CookSession>>& value) {
            // Flattens two levels of absence: no value yet or a failed load, and a loaded answer
            // that holds no session. Both leave session_ empty, and rebuild then shows the
            // placeholder.
            session_ = value.valueOrNull().value_or(std::nullopt);
            rebuild();
        });
    }

private:
    // Makes a fresh body from session_, machines_, names_ and review_, hands it to the scroll area
    // and restores the scroll position. It runs for changes from different sources, so it must
    // cope with a session that has not arrived while the others have.
    void rebuild() {
        // The new body keeps the place of the old one: a saved note or correction leaves the rows still.
        const int place = scroll_->verticalScrollBar()->value();
        // The entries point at labels of the old body, which is deleted when setWidget installs
        // the new one, so the list starts again together with the body.
        live_.clear();
        auto* body = new QWidget();
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(6);
        if (!session_) {
            title_->clear();
            auto* spinner = Styling::label(QStringLiteral(u"…"), TextRole::headlineSmall, body);
            spinner->setObjectName(QStringLiteral("Loading"));
            spinner->setAlignment(Qt::AlignCenter);
            column->addWidget(spinner);
            mistake_->hide();
            close_->hide();
            scroll_->setWidget(body);
            return;
        }
        close_->show();
        const CookSession& s = *session_;
        title_->setText(machineLabel(machines_, s.machineId) + QStringLiteral(" · ") + label(s.sessionType));

        auto* batch = new QLabel(s.batchLabel, body);
        batch->setObjectName(QStringLiteral("BatchLabel"));
        // The label runs left to right against the rest of the dialog. This also keeps AlignLeft
        // at the physical left, since Qt mirrors that alignment in a right-to-left widget.
        batch->setLayoutDirection(Qt::LeftToRight);
        batch->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        batch->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Styling::setStyleProperty(batch, "textStyle", textRoleName(TextRole::bodySmall));
        Styling::setStyleProperty(batch, "tone", QStringLiteral("muted"));
        column->addWidget(batch);
        if (s.resolution) {
            auto* decision =
                Styling::label(QStringLiteral(u"قرار المراجعة: ") + label(*s.resolution), TextRole::bodyMedium, body);
            decision->setObjectName(QStringLiteral("ResolutionText"));
            Styling::setStyleProperty(decision, "tone", QStringLiteral("danger"));
            column->addWidget(decision);
        }
        // Left empty, these functions make line() omit the edit button. Corrections thus need the
        // review right, and the end can be corrected just when the session has one.
        std::function<void()> correctStart;
        std::function<void()> correctEnd;
        if (review_) {
            correctStart = [this] { correct(true); };
            if (s.endedAt) correctEnd = [this] { correct(false); };
        }
        column->addWidget(line(body, QStringLiteral(u"البداية · ") + names_.of(s.startedBy), sessionMoment(s.startedAt),
                               QStringLiteral("StartRow"), correctStart)
                              .row);
        if (s.endedAt) {
            column->addWidget(line(body, QStringLiteral(u"النهاية · ") + names_.of(s.endedBy),
                                   sessionMoment(*s.endedAt), QStringLiteral("EndRow"), correctEnd)
                                  .row);
        } else {
            column->addWidget(
                line(body, QStringLiteral(u"النهاية"), QStringLiteral(u"شغالة الآن"), QStringLiteral("EndRow")).row);
        }
        column->addWidget(Styling::divider(Qt::Horizontal, body));
        for (const SessionPhase& phase : s.phases) {
            // The value starts empty and is filled by refreshTimes at the end of rebuild, then
            // again on ticks, because an open phase keeps growing.
            const Line row = line(body, label(phase.phase), QString(), QStringLiteral("PhaseRow"));
            // The phase is copied into the function, which outlives this loop. Net time is the
            // total less the pauses: a phase from 07:05 to 07:40 with a pause of 5 minutes gives
            // 35 - 5 = 30 minutes.
            const auto text = [phase](qint64 now) {
                return clock(phase.startedAt) + QStringLiteral(" ← ") +
                       (phase.endedAt ? clock(*phase.endedAt) : QStringLiteral(u"الآن")) + QStringLiteral(u" · صافي ") +
                       Fmt::shortDuration(milliseconds(phase.totalMs(now) - phase.pausedMs(now)));
            };
            live_.emplace_back(row.value, text);
            column->addWidget(row.row);
        }
        // Pause rows are fixed text and stay out of live_: an open pause shows the word for now
        // instead of a growing time, so a tick has nothing to change.
        for (const PhasePause& pause : s.pauses()) {
            QString labelText = QStringLiteral(u"توقف: ") + label(pause.reason);
            if (!pause.note.isEmpty()) labelText += QStringLiteral(u" — ") + pause.note;
            const QString value = clock(pause.pausedAt) + QStringLiteral(" ← ") +
                                  (pause.resumedAt ? clock(*pause.resumedAt) : QStringLiteral(u"الآن"));
            column->addWidget(line(body, labelText, value, QStringLiteral("PauseRow")).row);
        }
        column->addWidget(Styling::divider(Qt::Horizontal, body));
        const Line totals = line(body, QStringLiteral(u"الزمن الصافي / الكلي"), QString(), QStringLiteral("TotalsRow"));
        // Captures the session by value, since s refers to session_, which can be replaced while
        // this function is still in live_.
        live_.emplace_back(totals.value, [s](qint64 now) {
            return Fmt::stopwatch(milliseconds(s.netMs(now))) + QStringLiteral(" / ") +
                   Fmt::stopwatch(milliseconds(s.totalMs(now)));
        });
        column->addWidget(totals.row);
        // Unlike the two time rows, the notes get their edit button whether or not review_ is set.
        column->addWidget(line(body, QStringLiteral(u"ملاحظات"), s.notes.isEmpty() ? QStringLiteral(u"—") : s.notes,
                               QStringLiteral("NotesRow"), [this] { editNotes(); })
                              .row);
        column->addStretch(1);
        // QScrollArea takes ownership of the new body and deletes the previous one. The scroll
        // position was therefore read at the top of this method, before the old body went.
        scroll_->setWidget(body);
        DialogFit::refit(this);  // as tall as the content, within the window and the screen
        // The mark is offered to reviewers for an ended session that still counts. One already
        // taken out of the statistics has nothing left to exclude.
        mistake_->setVisible(review_ && s.endedAt.has_value() && s.countsInStats());
        refreshTimes();
        keepPlace(place);
    }

    // The scroll bar clamps the value to its range. If the new body is shorter, the view ends at
    // the bottom; if its height is not known yet, the first call may clamp too low, which the
    // second one corrects.
    void keepPlace(int place) {
        scroll_->verticalScrollBar()->setValue(place);
        // Again once the new body is laid out, should its height only be known then.
        QTimer::singleShot(0, scroll_, [bar = QPointer<QScrollBar>(scroll_->verticalScrollBar()), place] {
            if (bar) bar->setValue(place);
        });
    }

    // Passes one instant to the rows, so phases and totals agree with each other. A label that has
    // been deleted reads as null through its QPointer and is skipped.
    void refreshTimes() {
        const qint64 now = now_.value();
        for (const auto& [label, text] : live_) {
            if (label) label->setText(rightToLeft(text(now)));
        }
    }

    // Asks first, then resolves the session as a mistake and closes the details. The dialog can
    // vanish during either wait, so self is checked before scope_ is read and again before accept.
    QCoro::Task<void> markMistake() {
        const QPointer<SessionDetailsDialog> self(this);
        const QString message =
            QStringLiteral(u"تبقى محفوظة لكنها تخرج من ورقة اليوم ومن كل الحسابات. لا يمكن التراجع من التطبيق.");
        const QString title = QStringLiteral(u"تعليم التشغيلة كخطأ؟");
        const QString confirm = QStringLiteral(u"تعليم كخطأ");
        const bool confirmed = co_await confirmAction(this, message, title, confirm);
        if (!confirmed || !self) co_return;
        const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
        const QString id = sessionId_;
        // Holds its own copies of the notifier and the id instead of this, so the write does not
        // depend on the dialog staying alive.
        auto mark = [sessions, id] { return sessions->resolve(id, Resolution::mistake); };
        co_await runGuarded(this, std::move(mark));
        if (self) self->accept();
    }

    QCoro::Task<void> editNotes() {
        const QPointer<SessionDetailsDialog> self(this);
        if (!session_) co_return;
        QPointer<QDialog> dialog = newDialog(this, QStringLiteral("NotesDialog"));
        DialogFrame frame(dialog, QStringLiteral(u"ملاحظات التشغيلة"), kPauseWidth);
        auto* field = new QPlainTextEdit(session_->notes, dialog);
        field->setObjectName(QStringLiteral("NotesField"));
        // Room for three lines of text plus 24 pixels: a line spacing of 20 gives 20 * 3 + 24 =
        // 84.
        field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 24);
        frame.content()->addWidget(field);
        connect(frame.button(QStringLiteral(u"إلغاء"), QStringLiteral("text"), QStringLiteral("CancelButton")),
                &QPushButton::clicked, dialog, &QDialog::reject);
        connect(frame.button(QStringLiteral(u"حفظ"), QStringLiteral("filled"), QStringLiteral("SaveButton")),
                &QPushButton::clicked, dialog, &QDialog::accept);
        dialog->open();
        field->setFocus();
        const int result = co_await waitForDialog(dialog);
        // The field is a child of the dialog, so its text must be read while the dialog exists and
        // before deleteLater. If the dialog is already gone, field points at nothing valid and is
        // not touched.
        const QString text = dialog ? field->toPlainText() : QString();
        if (dialog) dialog->deleteLater();
        if (result != QDialog::Accepted || !self) co_return;
        const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
        const QString id = sessionId_;
        auto save = [sessions, id, text] { return sessions->setNotes(id, text); };
        co_await runGuarded(this, std::move(save));
    }

    // Corrects one end of the session, the start when the flag is true and the end otherwise. The
    // other end is sent along unchanged, as the notifier takes both times in one call.
    QCoro::Task<void> correct(bool start) {
        const QPointer<SessionDetailsDialog> self(this);
        if (!session_) co_return;
        // A copy, because the watch can replace or clear session_ while the picker is open. The
        // unchanged end therefore comes from the moment the correction began.
        const CookSession s = *session_;
        if (!start && !s.endedAt) co_return;  // a running session has no end to correct
        const qint64 instant = start ? s.startedAt : *s.endedAt;
        const std::optional<QDateTime> picked = co_await pick(instant);
        if (!picked || !self) co_return;
        const qint64 chosen = picked->toMSecsSinceEpoch();
        const qint64 newStart = start ? chosen : s.startedAt;
        // For a session from 07:05 to 07:40, picking 07:50 as the end sends 07:05 and 07:50.
        // Correcting the start of a running session passes the missing end on as none, so it stays
        // running.
        const std::optional<qint64> newEnd = start ? s.endedAt : std::optional<qint64>(chosen);
        const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
        const QString id = sessionId_;
        auto write = [sessions, id, newStart, newEnd]() -> QCoro::Task<void> {
            // The end comes before the start in this call; both are times in milliseconds, so
            // swapping them could go unnoticed. A refusal comes back as text and is thrown, so
            // that runGuarded sees a failure instead of reporting success.
            const std::optional<QString> refusal = co_await sessions->correctTimes(id, newEnd, newStart);
            if (refusal) throw UserMessage(*refusal);
        };
        const GuardOptions options{.successMessage = QStringLiteral(u"تم التصحيح")};
        co_await runGuarded(this, std::move(write), options);
    }

    // A day from 1 January 2020 to tomorrow, then a time on it; none when either picker is dismissed.
    QCoro::Task<std::optional<QDateTime>> pick(qint64 instant) {
        const DateTimePickerOptions options{
            .first = QDate(2020, 1, 1), .last = QDateTime::currentDateTime().addDays(1).date(), .initial = at(instant)};
        co_return co_await pickDateTime(this, options);
    }

    QString sessionId_;
    // Must stay declared before names_ and now_: members are constructed in this order, and both
    // take the scope in their constructors.
    ProviderScope scope_;
    UserNames names_;
    LiveNow now_;
    std::optional<CookSession> session_;
    MachinesById machines_;
    bool review_ = false;
    QLabel* title_;
    QScrollArea* scroll_;
    QPushButton* mistake_;
    QPushButton* close_;
    // Pairs a label with the function that gives its text for an instant. rebuild fills the list
    // and refreshTimes walks it.
    std::vector<std::pair<QPointer<QLabel>, std::function<QString(qint64)>>> live_;
};

}  // namespace

QString sessionMoment(qint64 ms) {
    const QDateTime local = at(ms);
    return Fmt::time(local) + QStringLiteral(" · ") + Fmt::dayAr(local.date()) + u' ' + Fmt::dayMonth(local.date());
}

// Returns the chosen reason and the trimmed note, or none when the dialog is cancelled or
// destroyed. The label is taken by value, because the coroutine goes on after the caller's
// expression has ended.
QCoro::Task<std::optional<PauseRequest>> showPauseDialog(QWidget* context, QString machineLabel) {
    QPointer<QDialog> dialog = newDialog(context, QStringLiteral("PauseDialog"));
    DialogFrame frame(dialog, QStringLiteral(u"إيقاف مؤقت: ") + machineLabel, kPauseWidth);
    auto* hint = Styling::label(QStringLiteral(u"وقت التوقف لا يُحسب من زمن التشغيل."), TextRole::bodyMedium, dialog);
    hint->setWordWrap(true);
    frame.content()->addWidget(hint);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    auto* group = new QButtonGroup(dialog);
    group->setExclusive(true);
    // A reason's position in this list is its chip's id in the group, and the answer below maps
    // the id back through the same list. With this order, checking the second chip gives id 1 and
    // so maintenance.
    const QList<PauseReason> reasons{PauseReason::powerCut, PauseReason::maintenance, PauseReason::other};
    for (const PauseReason reason : reasons) {
        auto* chip = Styling::button(label(reason), QStringLiteral("chip"), dialog);
        chip->setObjectName(QStringLiteral("ReasonChip_") + toDb(reason));
        chip->setCheckable(true);
        // One chip starts checked and the group is exclusive, so the user can switch the reason
        // but not leave it blank.
        chip->setChecked(reason == PauseReason::powerCut);
        group->addButton(chip, static_cast<int>(reasons.indexOf(reason)));
        chips->addWidget(chip);
    }
    chips->addStretch();
    frame.content()->addLayout(chips);

    auto* noteLabel = new QLabel(QStringLiteral(u"ملاحظة (اختياري)"), dialog);
    noteLabel->setProperty("fieldLabel", true);
    auto* note = new QLineEdit(dialog);
    note->setObjectName(QStringLiteral("NoteField"));
    frame.content()->addWidget(noteLabel);
    frame.content()->addWidget(note);

    QObject::connect(frame.button(QStringLiteral(u"إلغاء"), QStringLiteral("text"), QStringLiteral("CancelButton")),
                     &QPushButton::clicked, dialog, &QDialog::reject);
    auto* confirm =
        frame.button(QStringLiteral(u"إيقاف مؤقت"), QStringLiteral("filled"), QStringLiteral("PauseButton"));
    confirm->setIcon(AppIcons::icon(AppIcon::pause, SignalColors::of(dialog).page));
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);

    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // Stops here if the dialog was destroyed during the wait, since group and note are its
    // children and went with it.
    if (!dialog) co_return std::nullopt;
    std::optional<PauseRequest> answer;
    if (result == QDialog::Accepted) {
        // checkedId is -1 when no chip is checked; value() then falls back to the power cut
        // instead of reading outside the list.
        answer = PauseRequest{reasons.value(group->checkedId(), PauseReason::powerCut), note->text().trimmed()};
    }
    dialog->deleteLater();
    co_return answer;
}

// Offers the candidates as an optional source for the roast. A request without a source means that
// the user confirmed without choosing one, while no request at all means that the dialog was
// dismissed; callers must keep the two apart.
QCoro::Task<std::optional<RoastingRequest>> showRoastingDialog(QWidget* context, QList<CookSession> candidates,
                                                               Machine machine, MachinesById machines) {
    QPointer<QDialog> dialog = newDialog(context, QStringLiteral("RoastingDialog"));
    DialogFrame frame(dialog, QStringLiteral(u"بدء تحميص على ") + machine.label(), kRoastingWidth);
    auto* hint = Styling::label(QStringLiteral(u"التحميص مرحلة واحدة، بدون غليان."), TextRole::bodyMedium, dialog);
    hint->setWordWrap(true);
    frame.content()->addWidget(hint);
    auto* fieldLabel = new QLabel(QStringLiteral(u"التشغيلة التي يُعاد تسخينها (اختياري)"), dialog);
    fieldLabel->setProperty("fieldLabel", true);
    frame.content()->addWidget(fieldLabel);
    auto* choice = new QComboBox(dialog);
    choice->setObjectName(QStringLiteral("SourceChoice"));
    choice->setMinimumWidth(kRoastingWidth);
    choice->setMaximumWidth(kRoastingWidth);
    // Together with the equal minimum and maximum width, this keeps long entries from widening the
    // box beyond the dialog's content.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // This entry carries no data, which is how the answer below recognises that no session was
    // chosen.
    choice->addItem(QStringLiteral(u"غير محددة"));
    for (const CookSession& candidate : candidates) {
        const QString text =
            machineLabel(machines, candidate.machineId) + QStringLiteral(" · ") + sessionMoment(candidate.startedAt);
        // The text is cut to 420 - 48 = 372 pixels, leaving room beside it in the box. The id
        // travels as item data, so shortened or identical texts still lead to the right session.
        choice->addItem(choice->fontMetrics().elidedText(text, Qt::ElideRight, kRoastingWidth - 48), candidate.id);
    }
    frame.content()->addWidget(choice);

    QObject::connect(frame.button(QStringLiteral(u"إلغاء"), QStringLiteral("text"), QStringLiteral("CancelButton")),
                     &QPushButton::clicked, dialog, &QDialog::reject);
    auto* start = frame.button(QStringLiteral(u"بدء"), QStringLiteral("filled"), QStringLiteral("StartButton"));
    start->setIcon(AppIcons::icon(AppIcon::play, SignalColors::of(dialog).page));
    QObject::connect(start, &QPushButton::clicked, dialog, &QDialog::accept);

    dialog->open();
    const int result = co_await waitForDialog(dialog);
    if (!dialog) co_return std::nullopt;
    std::optional<RoastingRequest> answer;
    if (result == QDialog::Accepted) {
        const QVariant id = choice->currentData();
        answer = RoastingRequest{id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt};
    }
    dialog->deleteLater();
    co_return answer;
}

// The container is held by reference for the whole wait and must outlive the dialog. The task
// finishes when the dialog closes; deleteLater then leaves the deletion to the event loop, after
// any handler still running in it.
QCoro::Task<void> showSessionDetails(QWidget* context, ProviderContainer& container, QString sessionId) {
    QPointer<QDialog> dialog = new SessionDetailsDialog(context, container, std::move(sessionId));
    dialog->open();
    co_await waitForDialog(dialog);
    if (dialog) dialog->deleteLater();
}

}  // namespace tarvesk
