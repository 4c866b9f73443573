/*
 * Checks the helpers that run a coroutine on behalf of a screen: the guard that ignores a repeated
 * key, the message bar that reports the outcome, the confirm dialog, and the progress dialogs.
 * Runs that end by themselves are awaited directly. Where a test must act in the middle of a run,
 * it launches the run with start, holds it at a gate or an open dialog, looks at the screen, then
 * releases it and spins the event loop until the done flag is set.
 */
#include "base/features/widgets/guarded_action.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/friendly_error.h"
#include "base/features/widgets/styling.h"
#include "tests/base/core/state/gate.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

namespace tarvesk {
namespace {

class GuardedActionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        screen_ = std::make_unique<QWidget>();
        screen_->resize(600, 400);
        screen_->show();
    }

    // Asks the host afresh on each call, because the current bar changes as runs end; it is null
    // when no bar is up.
    MessageBar* bar() const { return MessageBarHost::of(screen_.get())->current(); }

    std::unique_ptr<QWidget> screen_;
};

// Starts a coroutine and lets it run on by itself; the test looks at its result later.
template <typename T>
void start(QCoro::Task<T> task, std::optional<T>& out, bool& done) {
    // The lambda captures nothing and takes everything as parameters: its closure is gone once the
    // call returns, while parameters live on in the coroutine frame. The two references must
    // outlive the run. If the task throws, the flag stays false and the waiting test fails.
    [](QCoro::Task<T> running, std::optional<T>& result, bool& finished) -> QCoro::Task<void> {
        result = co_await std::move(running);
        finished = true;
    }(std::move(task), out, done);
}

TEST_F(GuardedActionTest, ASecondRunWithTheSameKeyIsIgnoredWhileTheFirstIsInFlight) {
    test::Gate<int> gate;
    int runs = 0;
    // Captures the gate and the counter by reference, so both must outlive a run that is suspended
    // at the gate.
    const auto operation = [&]() -> QCoro::Task<int> {
        ++runs;
        co_return co_await gate.wait();
    };
    // The outer optional is empty until the run has ended; the inner one is what the run itself
    // yields, which is empty when it was ignored or failed.
    std::optional<std::optional<int>> first;
    bool firstDone = false;
    start(runGuarded(screen_.get(), operation, {.guardKey = QStringLiteral("start:m1")}), first, firstDone);
    // Already one without the event loop having turned: the operation starts within the call and
    // runs up to the gate, so the key is held from here on.
    EXPECT_EQ(runs, 1);

    const std::optional<int> second =
        test::await(runGuarded(screen_.get(), operation, {.guardKey = QStringLiteral("start:m1")}));
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(runs, 1);
    // A repeat is dropped silently, with no bar to tell the user about it.
    EXPECT_EQ(bar(), nullptr);

    // Another key is never blocked.
    const auto other = test::await(
        runGuarded(screen_.get(), []() -> QCoro::Task<int> { co_return 7; }, {.guardKey = QStringLiteral("start:m2")}));
    EXPECT_EQ(other, 7);

    // Lets the first run finish, which must free its key. The gate stays open, so the later run
    // passes it and yields 5 as well.
    gate.open(5);
    ASSERT_TRUE(test::spinUntil([&] { return firstDone; }));
    EXPECT_EQ(*first, 5);

    const auto again = test::await(runGuarded(screen_.get(), operation, {.guardKey = QStringLiteral("start:m1")}));
    EXPECT_EQ(again, 5);
    EXPECT_EQ(runs, 2);
}

TEST_F(GuardedActionTest, AFailedRunReleasesItsKeyAndShowsTheFriendlyErrorForFourSeconds) {
    const QString text = QStringLiteral(u"أدخل اسم المستخدم");
    const auto failing = [text]() -> QCoro::Task<void> {
        throw UserMessage(text);
        // Never reached, but a co_return is what makes the lambda a coroutine. The exception then
        // ends up in the task, where the awaiting side meets it.
        co_return;
    };
    // An operation without a result yields a plain bool. A success message is passed along to show
    // that it does not appear after a failure.
    EXPECT_FALSE(test::await(runGuarded(
        screen_.get(), failing, {.guardKey = QStringLiteral("end:s1"), .successMessage = QStringLiteral("done")})));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), text);
    EXPECT_TRUE(bar()->isFailure());
    EXPECT_EQ(bar()->duration(), std::chrono::milliseconds(4000));
    EXPECT_EQ(bar()->property("signal").toString(), QStringLiteral("danger"));
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(test::child<QLabel>(bar(), QStringLiteral("MessageBarText"))->text(), text);

    // Any other failure gets the friendly text of its kind.
    const auto offline = []() -> QCoro::Task<int> {
        throw NetworkError(QStringLiteral("socket closed"));
        co_return 0;
    };
    // An empty result alone could also mean that the key was still held. The new text in the bar
    // shows that this operation really ran, and the run after it that a second failure frees the
    // key too.
    EXPECT_EQ(test::await(runGuarded(screen_.get(), offline, {.guardKey = QStringLiteral("end:s1")})), std::nullopt);
    // The expected text is built from an error with another detail, so it matches only if the
    // wording follows from the kind of error and the raw "socket closed" is left out.
    EXPECT_EQ(bar()->text(), friendlyError(std::make_exception_ptr(NetworkError(QStringLiteral("x")))));

    const auto works = []() -> QCoro::Task<int> { co_return 1; };
    EXPECT_EQ(test::await(runGuarded(screen_.get(), works, {.guardKey = QStringLiteral("end:s1")})), 1);
}

TEST_F(GuardedActionTest, ASuccessMessageReplacesTheBarAndNoMessageLeavesItInPlace) {
    const auto works = []() -> QCoro::Task<void> { co_return; };
    EXPECT_TRUE(test::await(runGuarded(screen_.get(), works, {.successMessage = QStringLiteral("first")})));
    MessageBar* first = bar();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isFailure());
    EXPECT_EQ(first->text(), QStringLiteral("first"));

    EXPECT_TRUE(test::await(runGuarded(screen_.get(), works)));
    // The same pointer, not just the same text: a run without a message must not rebuild the bar
    // or take it away.
    EXPECT_EQ(bar(), first);

    EXPECT_TRUE(test::await(runGuarded(screen_.get(), works, {.successMessage = QStringLiteral("second")})));
    EXPECT_EQ(bar()->text(), QStringLiteral("second"));
    EXPECT_NE(bar(), first);
}

TEST_F(GuardedActionTest, ABarActionRunsOnceAndHidesTheBar) {
    int undone = 0;
    MessageBarHost* host = MessageBarHost::of(screen_.get());
    host->showMessage(QStringLiteral("saved"), MessageAction{QStringLiteral("undo"), [&undone] { ++undone; }});
    auto* action = test::child<QPushButton>(bar(), QStringLiteral("MessageBarAction"));
    EXPECT_EQ(action->text(), QStringLiteral("undo"));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    // The bar may need a few turns of the event loop to go after the click.
    test::spin(5);
    EXPECT_EQ(bar(), nullptr);
}

TEST_F(GuardedActionTest, ConfirmIsTrueOnlyForTheConfirmButton) {
    const auto ask = [this](const QString& label) {
        return confirmAction(screen_.get(), QStringLiteral("message"), QStringLiteral("title"), label);
    };
    const struct {
        QString label;
        // How the user answers. Only the first case presses the confirm button; the cancel button,
        // Escape and closing the window must all count as no.
        std::function<void(QDialog*)> answer;
        bool expected;
    } cases[] = {
        {{}, [](QDialog* d) { test::child<QPushButton>(d, QStringLiteral("ConfirmButton"))->click(); }, true},
        {{}, [](QDialog* d) { test::child<QPushButton>(d, QStringLiteral("CancelButton"))->click(); }, false},
        {QStringLiteral("end"), [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {QStringLiteral("end"), [](QDialog* d) { d->close(); }, false},
    };
    for (const auto& c : cases) {
        std::optional<bool> result;
        bool done = false;
        // The question stays suspended while its dialog is open, which gives the test time to read
        // the captions and answer.
        start(ask(c.label), result, done);
        QDialog* dialog = nullptr;
        // The assignment inside the condition is meant: it keeps the dialog for the lines below,
        // and the null pointer before it shows counts as not yet.
        ASSERT_TRUE(
            test::spinUntil([&] { return (dialog = test::shownDialog<QDialog>(QStringLiteral("ConfirmDialog"))); }));
        const QString confirmText = test::child<QPushButton>(dialog, QStringLiteral("ConfirmButton"))->text();
        // An empty label stands for the default caption, so the first two cases expect that one
        // and the last two their own.
        EXPECT_EQ(confirmText, c.label.isEmpty() ? QStringLiteral(u"حذف") : c.label);
        EXPECT_EQ(test::child<QPushButton>(dialog, QStringLiteral("CancelButton"))->text(), QStringLiteral(u"إلغاء"));
        c.answer(dialog);
        ASSERT_TRUE(test::spinUntil([&] { return done; }));
        EXPECT_EQ(*result, c.expected);
    }
}

TEST_F(GuardedActionTest, ProgressDialogCannotBeClosedAndClosesItselfAfterTheFailureBar) {
    test::Gate<bool> gate;
    const auto failing = [&gate]() -> QCoro::Task<int> {
        // Holds the run open so that the dialog can be examined before the failure. The co_await
        // also makes this a coroutine, so no co_return is needed after the throw.
        co_await gate.wait();
        throw UserMessage(QStringLiteral(u"تعذر فتح رابط التنزيل."));
    };
    std::optional<std::optional<int>> result;
    bool done = false;
    start(runWithProgress(screen_.get(), QStringLiteral("working"), failing), result, done);
    QDialog* progress = nullptr;
    ASSERT_TRUE(
        test::spinUntil([&] { return (progress = test::shownDialog<QDialog>(QStringLiteral("ProgressDialog"))); }));
    EXPECT_EQ(test::child<QLabel>(progress, QStringLiteral("ProgressText"))->text(), QStringLiteral("working"));

    // Three ways out are tried in turn: the key, closing the window and rejecting the dialog from
    // code. The spin after them gives a delayed close the time to show itself.
    QTest::keyClick(progress, Qt::Key_Escape);
    progress->close();
    progress->reject();
    test::spin(20);
    EXPECT_TRUE(progress->isVisible());

    // A dialog opened above it meanwhile is not the run's to close.
    auto* other = new QDialog(screen_.get());
    other->setObjectName(QStringLiteral("Other"));
    other->open();

    gate.open(true);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(*result, std::nullopt);
    // Checked without another spin: by the time the run reports its end, the dialog must already
    // be gone.
    EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("ProgressDialog")), nullptr);
    EXPECT_TRUE(other->isVisible());
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), QStringLiteral(u"تعذر فتح رابط التنزيل."));
}

TEST_F(GuardedActionTest, ProgressYieldsTheResultOfASuccessfulRun) {
    const auto works = []() -> QCoro::Task<QString> { co_return QStringLiteral("file"); };
    EXPECT_EQ(test::await(runWithProgress(screen_.get(), QStringLiteral("working"), works)), QStringLiteral("file"));
    test::spin(10);
    EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("ProgressDialog")), nullptr);
    // Success without a message leaves no bar, even though the run had a dialog.
    EXPECT_EQ(bar(), nullptr);
}

// A counted write shows no dialog while it is quicker than the delay; past it, the dialog shows the text
// over the last count heard, follows the counts and closes when the run ends.
TEST_F(GuardedActionTest, ACountedRunShowsHowManyOfHowManyOnlyOnceItTakesLongerThanTheDelay) {
    const auto quick = [](CountReport count) -> QCoro::Task<int> {
        count(5, 5);
        co_return 5;
    };
    EXPECT_EQ(test::await(runCounted(screen_.get(), QStringLiteral(u"جاري الحفظ…"), quick, std::chrono::milliseconds(200))), 5);
    // Waits well past the delay of 200, so that a timer left running after the quick run would
    // have opened its dialog by now.
    test::spin(300);
    EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("ProgressDialog")), nullptr);

    test::Gate<bool> gate;
    CountReport heard;
    const auto slow = [&gate, &heard](CountReport count) -> QCoro::Task<int> {
        // Keeps a copy of the reporter so that the test can send counts from outside while the
        // operation waits at the gate.
        heard = count;
        // Reported before the dialog exists. The count has to be remembered, since the dialog
        // opens after 50 milliseconds and must show 250 at once.
        count(250, 1000);
        co_await gate.wait();
        co_return 1000;
    };
    std::optional<std::optional<int>> result;
    bool done = false;
    start(runCounted(screen_.get(), QStringLiteral(u"جاري الحفظ…"), slow, std::chrono::milliseconds(50)), result, done);
    QDialog* progress = nullptr;
    ASSERT_TRUE(
        test::spinUntil([&] { return (progress = test::shownDialog<QDialog>(QStringLiteral("ProgressDialog"))); }));
    auto* text = test::child<QLabel>(progress, QStringLiteral("ProgressText"));
    EXPECT_EQ(text->text(), QStringLiteral(u"جاري الحفظ…\n250 من 1000"));
    heard(750, 1000);
    // Read right after the report with no turn of the event loop between, so a count must change
    // the label directly.
    EXPECT_EQ(text->text(), QStringLiteral(u"جاري الحفظ…\n750 من 1000"));
    gate.open(true);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(*result, std::optional<int>(1000));
    EXPECT_EQ(test::shownDialog<QDialog>(QStringLiteral("ProgressDialog")), nullptr);
    heard(1000, 1000);  // a count that comes after the run falls silent
}

TEST_F(GuardedActionTest, Screenshots) {
    test::Page page;
    page.box()->addWidget(Styling::label(QStringLiteral(u"التشغيل"), TextRole::titleLarge, &page));
    page.box()->addStretch();
    page.resize(420, 300);
    page.show();
    MessageBarHost::of(&page)->showFailure(QStringLiteral(u"تعذر الاتصال بالخادم. تحقق من الشبكة ثم أعد المحاولة."));
    page.showAndSave({420, 300}, QStringLiteral("widgets/message-bar-failure.png"));
    MessageBarHost::of(&page)->showMessage(QStringLiteral(u"تم إنهاء التشغيلة"),
                                           MessageAction{QStringLiteral(u"تراجع"), [] {}});
    page.showAndSave({420, 300}, QStringLiteral("widgets/message-bar.png"));

    std::optional<bool> answer;
    bool done = false;
    start(confirmAction(&page, QStringLiteral(u"سيُحذف هذا الإيصال وصورته من كل الأجهزة."),
                        QStringLiteral(u"حذف الإيصال؟")),
          answer, done);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(
        test::spinUntil([&] { return (dialog = test::shownDialog<QDialog>(QStringLiteral("ConfirmDialog"))); }));
    test::spin(20);
    EXPECT_EQ(test::clippedTexts(dialog), QStringList());
    test::saveScreen(dialog, QStringLiteral("widgets/confirm-dialog.png"));
    // Ends the question, which still holds references to answer and done. The wait below keeps
    // both alive until it has written to them.
    dialog->reject();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
}

}  // namespace
}  // namespace tarvesk
