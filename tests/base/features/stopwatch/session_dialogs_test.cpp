// The session dialogs on a real encrypted database: every refusal of a time correction reaches the
// message bar, a dismissed picker writes nothing, and the details follow the access set.
#include "base/features/stopwatch/session_dialogs.h"
#include "base/features/widgets/date_picker.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"
#include "tests/support/list_place.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

namespace tarvesk {
namespace {

using test::kMinute;

// Drives the session details and the pause and roasting dialogs through their buttons and fields,
// over sessions seeded in the database. A test seeds its rows first, then opens the details by
// session id, finds a row by object name and presses its pencil. Outcomes are read back from the
// message bar, the row's label or the machine_sessions table. Dialogs and writes finish later than
// the click that starts them, so the tests wait on a condition before they check.
class SessionDialogsTest : public test::StopwatchFixture {
protected:
    // Finished this morning: loading 06:00, boiling 06:10, drying 06:40 .. 07:30, pauses 06:03-06:06 and
    // 06:50-06:55.
    void addFinished() {
        // Offsets are minutes from a clock that stands at 09:00: -180 is 06:00, -90 is 07:30, and
        // the pause from -177 to -174 is 06:03 to 06:06. The correction cases below depend on
        // these times.
        addSession("done", "m1", -180, -90);
        addPhase("done-l", "done", "loading", -180, -170);
        addPhase("done-b", "done", "boiling", -170, -140);
        addPhase("done-d", "done", "drying", -140, -90);
        addPause("done-y", "done-l", -177, -174);
        addPause("done-z", "done-d", -130, -125);
    }
    // The dialog can appear before its rows are read, so this waits for a phase row too; the
    // session therefore needs at least one phase seeded. Null means that the dialog did not open.
    QDialog* details(const QString& id) {
        showStopwatch();
        showSessionDetails(host_.get(), world_->container(), id);
        QDialog* dialog = waitForDialog("SessionDetails");
        if (dialog) test::spinUntil([&] { return !dialog->findChildren<QWidget*>("PhaseRow").isEmpty(); });
        return dialog;
    }
    // Null when the row or its pencil is missing, which is how the tests see that a value may not
    // be edited.
    QAbstractButton* edit(QDialog* dialog, const QString& row) {
        QWidget* line = dialog->findChild<QWidget*>(row);
        return line ? line->findChild<QAbstractButton*>("EditButton") : nullptr;
    }
    // Picks the day, then the time, in the two pickers; stops after the day when the time is none.
    bool pick(const QDate& day, std::optional<QTime> time) {
        auto* date = waitForDialog<DatePickerDialog>("DatePicker");
        if (!date) return false;
        // The calendar's signal is emitted directly, so no day cell has to be found and clicked;
        // the confirm button then leads on to the time picker.
        emit date->calendar()->dayPicked(day);
        click(date->findChild<QAbstractButton*>("PickerConfirm"));
        auto* clock = waitForDialog<TimePickerDialog>("TimePicker");
        if (!clock) return false;
        // Dismissing the clock counts as success: false is kept for a picker that did not open.
        if (!time) {
            click(clock->findChild<QAbstractButton*>("PickerCancel"));
            return true;
        }
        // The fields get plain numbers without a leading zero: 06:05 is entered as "6" and "5".
        clock->hourField()->setText(QString::number(time->hour()));
        clock->minuteField()->setText(QString::number(time->minute()));
        click(clock->findChild<QAbstractButton*>("PickerConfirm"));
        return true;
    }
    // A row's value as read, without the mark that keeps times in right-to-left order.
    static QString value(QDialog* dialog, const QString& row) {
        // The row and its label must exist, as neither is checked for null. With several rows of
        // one name only a single match is read.
        return dialog->findChild<QWidget*>(row)->findChild<QLabel*>("LineValue")->text().remove(QChar(0x200F));
    }
    qint64 startedAt(const QString& id) {
        return world_->all("SELECT started_at FROM machine_sessions WHERE id = ?", {id}).first().first().toLongLong();
    }
};

// A long session's details stand inside a laptop's window once loaded: the content scrolls, the close
// button stays in view.
TEST_F(SessionDialogsTest, LongDetailsGrowOnlyAsFarAsTheWindow) {
    addFinished();
    // Pause i starts where the one before it ended: the first runs from -169 to -168, the last
    // from -142 to -141, all inside boiling, which ends at -140. With the two from addFinished()
    // that makes 30.
    for (int i = 0; i < 28; ++i) addPause(QStringLiteral("many-%1").arg(i), "done-b", -169 + i, -168 + i);
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        showStopwatch(size.width(), size.height());
        showSessionDetails(host_.get(), world_->container(), "done");
        QDialog* dialog = waitForDialog("SessionDetails");
        ASSERT_NE(dialog, nullptr);
        // The geometry means something only after the rows are in, since the dialog grows with
        // them; the short spin after this lets the layout settle.
        ASSERT_TRUE(test::spinUntil([&] { return dialog->findChildren<QWidget*>("PauseRow").size() >= 28; }));
        test::spin(50);
        EXPECT_EQ(test::buttonsOutside(dialog), QStringList()) << size.width();
        EXPECT_TRUE(host_->geometry().contains(dialog->geometry())) << size.width();
        // Closed before the next size, so that waitForDialog() there cannot find this one.
        dialog->reject();
        test::spin(20);
    }
}

TEST_F(SessionDialogsTest, EachRefusedCorrectionIsShownAndNothingIsWritten) {
    addFinished();
    QDialog* dialog = details("done");
    ASSERT_TRUE(dialog);
    const QDate today(2025, 3, 10);
    struct Case {
        const char* what;
        QString row;
        QDate day;
        QTime time;
        QString message;
    };
    // Each time breaks one rule of the seeded session: 06:15 is past the end of loading at 06:10,
    // 10:00 is past the clock's 09:00, 06:05 falls in the first pause and 06:52 in the second, and
    // 06:30 is before drying at 06:40. An end at 05:00 is before drying as well, yet the message
    // about the start is the one expected. Neighbouring cases must expect different messages, or
    // the wait below would be met by the message still showing from the case before.
    const QList<Case> cases = {
        {"start after the first phase", "StartRow", today, QTime(6, 15),
         QStringLiteral(u"البداية بعد نهاية تحميل الكوكر.")},
        {"end in the future", "EndRow", today, QTime(10, 0), QStringLiteral(u"الوقت لا يمكن أن يكون في المستقبل.")},
        {"start cutting the pause", "StartRow", today, QTime(6, 5),
         QStringLiteral(u"الوقت الجديد يقطع توقفاً مسجلاً داخل التشغيلة.")},
        {"end before the start", "EndRow", today, QTime(5, 0), QStringLiteral(u"النهاية يجب أن تكون بعد البداية.")},
        {"end before the last phase", "EndRow", today, QTime(6, 30), QStringLiteral(u"النهاية قبل بداية التجفيف.")},
        {"end cutting the pause", "EndRow", today, QTime(6, 52),
         QStringLiteral(u"الوقت الجديد يقطع توقفاً مسجلاً داخل التشغيلة.")},
    };
    // Read once, ahead of all the cases, so a write by any of them would show in the later ones
    // too.
    const qint64 before = startedAt("done");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QAbstractButton* pencil = edit(dialog, c.row);
        ASSERT_TRUE(pencil);
        click(pencil);
        ASSERT_TRUE(pick(c.day, c.time));
        ASSERT_TRUE(test::spinUntil([&] { return host_->message() == c.message; })) << host_->message().toStdString();
        EXPECT_EQ(startedAt("done"), before);
    }
    // A start before the first pause is taken.
    click(edit(dialog, "StartRow"));
    ASSERT_TRUE(pick(today, QTime(5, 45)));
    ASSERT_TRUE(test::spinUntil([&] { return host_->message() == QStringLiteral(u"تم التصحيح"); }));
    // The column holds milliseconds since the epoch, and a QDateTime built without a zone takes
    // 05:45 as local time.
    EXPECT_EQ(startedAt("done"), QDateTime(today, QTime(5, 45)).toMSecsSinceEpoch());
    // The same open dialog is read here, so it has to refresh its row by itself after the
    // correction.
    ASSERT_TRUE(test::spinUntil([&] { return value(dialog, "StartRow").startsWith("05:45"); }));
}

TEST_F(SessionDialogsTest, ADismissedPickerWritesNothing) {
    addFinished();
    QDialog* dialog = details("done");
    ASSERT_TRUE(dialog);
    const qint64 before = startedAt("done");
    click(edit(dialog, "StartRow"));
    ASSERT_TRUE(pick(QDate(2025, 3, 10), std::nullopt));  // a day, then the time picker dismissed
    click(edit(dialog, "EndRow"));
    auto* date = waitForDialog<DatePickerDialog>("DatePicker");
    ASSERT_TRUE(date);
    click(date->findChild<QAbstractButton*>("PickerCancel"));
    // There is no condition to wait for when nothing should happen, so a fixed time is given for a
    // stray write or message to turn up.
    test::spin(200);
    EXPECT_EQ(startedAt("done"), before);
    EXPECT_EQ(host_->message(), QString());
}

TEST_F(SessionDialogsTest, ARunningSessionForAReviewerAndForAnOperator) {
    // Without an end offset the session, its phase and its pause are all still open: started at
    // 08:30, paused since 08:55.
    addSession("run", "m1", -30);
    addPhase("run-b", "run", "boiling", -30);
    addPause("run-z", "run-b", -5);
    QDialog* dialog = details("run");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(edit(dialog, "StartRow"));
    EXPECT_FALSE(edit(dialog, "EndRow"));
    EXPECT_EQ(value(dialog, "EndRow"), QStringLiteral(u"شغالة الآن"));
    EXPECT_TRUE(value(dialog, "PhaseRow").contains(u"← الآن"));
    EXPECT_TRUE(value(dialog, "PauseRow").endsWith(u"← الآن"));
    EXPECT_FALSE(button(dialog, "MarkMistakeButton"));

    // Notes of spaces only are stored empty and shown as "—".
    click(edit(dialog, "NotesRow"));
    QDialog* notes = waitForDialog("NotesDialog");
    ASSERT_TRUE(notes);
    notes->findChild<QPlainTextEdit*>("NotesField")->setPlainText("   ");
    click(notes->findChild<QAbstractButton*>("SaveButton"));
    ASSERT_TRUE(test::spinUntil([&] { return value(dialog, "NotesRow") == QStringLiteral(u"—"); }));
    dialog->close();

    // From here the access set is only core and operations. The session is finished, so its
    // missing time pencils and mistake button come from the access, not from its state.
    open({"core", "operations"});
    addFinished();
    dialog = details("done");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(edit(dialog, "StartRow"));
    EXPECT_FALSE(edit(dialog, "EndRow"));
    EXPECT_TRUE(edit(dialog, "NotesRow"));
    EXPECT_FALSE(button(dialog, "MarkMistakeButton"));
}

TEST_F(SessionDialogsTest, SavingANoteLeavesTheDetailsWhereTheyWere) {
    addFinished();
    // Enough pauses that the details scroll.
    for (int n = 0; n < 30; ++n) addPause(QStringLiteral("more-%1").arg(n), "done-d", -124 + n, -124 + n);
    // The added pauses have no length and lie between -124 and -95, after the seeded pause ends at
    // -125 and before drying ends at -90.
    QDialog* dialog = details("done");
    ASSERT_TRUE(dialog);
    auto* area = dialog->findChild<QScrollArea*>();
    // The details grow once their rows are read; scroll to the end once they have settled there.
    QScrollBar* bar = area->verticalScrollBar();
    // The maximum grows while rows arrive, so each try moves to the current end and then checks
    // that it is still the end. The test for a value above 0 rules out content that does not
    // scroll yet, where 0 equals 0.
    ASSERT_TRUE(test::spinUntil([&] {
        bar->setValue(bar->maximum());
        test::spin(20);
        return bar->value() > 0 && bar->value() == bar->maximum();
    }));
    QAbstractButton* notesEdit = edit(dialog, "NotesRow");
    // Taken in the viewport's coordinates, so it says where the pencil appears on screen after the
    // scrolling, not where it lies in the content.
    const QPoint point = notesEdit->mapTo(area->viewport(), notesEdit->rect().center());
    auto write = [&] {
        click(notesEdit);
        QDialog* notes = waitForDialog("NotesDialog");
        ASSERT_TRUE(notes);
        notes->findChild<QPlainTextEdit*>("NotesField")->setPlainText(QStringLiteral(u"فحص"));
        click(notes->findChild<QAbstractButton*>("SaveButton"));
    };
    // Asks the database and not the label, so the note counts as written only once it is stored.
    auto written = [&] {
        return world_->all("SELECT notes FROM machine_sessions WHERE id = 'done'").first().first().toString() ==
               QStringLiteral(u"فحص");
    };
    test::expectKeepsPlace(area, point, write, written, "session details");
}

TEST_F(SessionDialogsTest, MarkingAFinishedSessionAsAMistakeClosesTheDetails) {
    addFinished();
    QDialog* dialog = details("done");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(button(dialog, "MarkMistakeButton"));
    click(button(dialog, "MarkMistakeButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    // Looked up by name again, because the dialog behind the old pointer may be gone once it
    // closes.
    ASSERT_TRUE(test::spinUntil([&] { return test::shownDialog<QDialog>("SessionDetails") == nullptr; }));
    EXPECT_EQ(world_->all("SELECT resolution FROM machine_sessions WHERE id = 'done'").first().first(), "mistake");
}

TEST_F(SessionDialogsTest, PauseAndRoastingDialogsAnswerTheirChoice) {
    showStopwatch();
    // The outer optional tells that the coroutine has finished, the inner one whether it brought
    // back a request.
    std::optional<std::optional<PauseRequest>> paused;
    auto ask = [&]() -> QCoro::Task<void> {
        paused = co_await showPauseDialog(host_.get(), QStringLiteral(u"كوكر 1"));
    };
    // The task starts at once and hands control back when it waits for the dialog, which lets the
    // test press the button. The lambda keeps its name because the coroutine reaches its captures
    // through it after resuming.
    auto asking = ask();
    ASSERT_TRUE(answer("PauseDialog", "PauseButton"));
    ASSERT_TRUE(test::spinUntil([&] { return paused.has_value(); }));
    ASSERT_TRUE(paused->has_value());
    // Nothing was chosen before the button was pressed, so these are the dialog's preset reason
    // and an empty note.
    EXPECT_EQ((*paused)->reason, PauseReason::powerCut);
    EXPECT_EQ((*paused)->note, QString());

    std::optional<std::optional<RoastingRequest>> roasting;
    auto choose = [&]() -> QCoro::Task<void> {
        // Named: see the README, "Developing" (coroutines under GCC 12).
        const Machine machine{"m1", "C1", QStringLiteral(u"كوكر 1"), 1, true};
        const QList<CookSession> none;
        const MachinesById machines;
        roasting = co_await showRoastingDialog(host_.get(), none, machine, machines);
    };
    auto choosing = choose();
    QDialog* dialog = waitForDialog("RoastingDialog");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QComboBox*>("SourceChoice")->count(), 1);  // only "غير محددة"
    click(dialog->findChild<QAbstractButton*>("StartButton"));
    ASSERT_TRUE(test::spinUntil([&] { return roasting.has_value(); }));
    ASSERT_TRUE(roasting->has_value());
    // Starting with the unspecified source still gives a request, only one without a session id.
    EXPECT_FALSE((*roasting)->sessionId.has_value());
}

}  // namespace
}  // namespace tarvesk
