/*
 * Drives the date, range and time dialogs with simulated clicks and key presses, then checks the
 * day, range or time they hand back. Some tests build a dialog on the stack and question it
 * directly. The others call the pick coroutines, which finish only when a dialog is answered: such
 * a test first queues its steps with whenShown and then awaits the call, whose event loop lets the
 * queued steps find the dialog and act on it. That order matters, because nothing after the await
 * runs until the dialog is closed.
 */
#include "base/features/widgets/date_picker.h"

#include "base/core/utils/fmt.h"
#include "base/features/widgets/month_grid.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace tarvesk {
namespace {

// Being the first of its month, this limit is also what month() gives for its page, so one
// constant serves both checks when an early day is moved up to it.
const QDate kFirst(2020, 1, 1);
const QDate kLast(2100, 1, 1);

// Gives each test its own shown parent window. Dialogs built on the stack are children of it and
// are destroyed when the test body ends, before the fixture lets go of the window, so no dialog is
// deleted twice.
class DatePickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        screen_ = std::make_unique<QWidget>();
        screen_->resize(900, 700);
        screen_->show();
    }

    std::unique_ptr<QWidget> screen_;
};

// Turns to the month of the day before asking for its cell, so that the click lands on a page that
// holds the day. The click goes straight to the grid, so it also works on a dialog that was never
// shown.
void tapDay(CalendarPage* calendar, const QDate& day) {
    calendar->showMonth(day);
    MonthGrid* grid = calendar->grid();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(day).center());
}

QString headline(const QDialog& dialog) {
    return test::child<QLabel>(&dialog, QStringLiteral("PickerHeadline"))->text();
}

// Runs the steps on the dialog once it shows, while the picker coroutine waits for it.
template <typename Dialog>
void whenShown(const QString& name, std::function<void(Dialog&)> steps) {
    // The zero timer only queues the steps; they run when the event loop next turns, which is
    // inside the await that follows. The name and steps are captured by value because this
    // function has returned by then. A failed assertion here leaves only the lambda, so the dialog
    // would stay unanswered.
    QTimer::singleShot(0, [name, steps] {
        ASSERT_TRUE(test::spinUntil([&] { return test::shownDialog<Dialog>(name) != nullptr; }));
        steps(*test::shownDialog<Dialog>(name));
    });
}

// The button is given by its object name and not by its caption, so the same call serves the date,
// range and time dialogs in whatever language they show.
void press(const QDialog& dialog, const char* button) {
    QTest::mouseClick(test::child<QPushButton>(&dialog, QString::fromLatin1(button)), Qt::LeftButton);
}

TEST_F(DatePickerTest, ItOpensOnTheInitialDayMovedIntoTheLimitsAndOffersNothingOutsideThem) {
    // The initial day lies before the first one, so 5 May 2019 becomes 1 January 2020, and the
    // calendar opens on that month with no earlier one to step to.
    DatePickerDialog early(screen_.get(), {.first = kFirst, .last = QDate(2026, 3, 20), .initial = QDate(2019, 5, 5)});
    EXPECT_EQ(early.selected(), kFirst);
    EXPECT_EQ(early.calendar()->grid()->month(), kFirst);
    EXPECT_FALSE(test::child<QPushButton>(&early, QStringLiteral("PreviousMonth"))->isEnabled());
    // With no help text given, the dialog falls back on its own default; the second dialog below
    // passes one and must show that instead.
    EXPECT_EQ(test::child<QLabel>(&early, QStringLiteral("PickerHelp"))->text(), QStringLiteral(u"اختيار التاريخ"));

    DatePickerDialog dialog(screen_.get(), {.first = kFirst,
                                            .last = QDate(2026, 3, 20),
                                            .initial = QDate(2026, 3, 7),
                                            .helpText = QStringLiteral(u"الانتقال إلى أسبوع التاريخ")});
    dialog.show();
    EXPECT_EQ(test::child<QLabel>(&dialog, QStringLiteral("PickerHelp"))->text(),
              QStringLiteral(u"الانتقال إلى أسبوع التاريخ"));
    EXPECT_EQ(headline(dialog), QStringLiteral(u"السبت 7 مارس 2026"));
    EXPECT_FALSE(test::child<QPushButton>(&dialog, QStringLiteral("NextMonth"))->isEnabled()) << "the last month";

    // The day is in the month on show but five days past the limit, so the tap reaches the grid
    // and must be ignored there. The next tap, on the limit itself, shows that the last day is
    // included.
    tapDay(dialog.calendar(), QDate(2026, 3, 25));
    EXPECT_EQ(dialog.selected(), QDate(2026, 3, 7)) << "a day after the last one cannot be picked";
    tapDay(dialog.calendar(), QDate(2026, 3, 20));
    EXPECT_EQ(dialog.selected(), QDate(2026, 3, 20));
    EXPECT_EQ(headline(dialog), QStringLiteral(u"الجمعة 20 مارس 2026"));
}

TEST_F(DatePickerTest, TheMonthBarStepsMonthsAndTheYearListJumpsToAYear) {
    // Starting in December makes the step forward cross the end of the year: December 2026 becomes
    // January 2027.
    DatePickerDialog dialog(screen_.get(), {.first = kFirst, .last = kLast, .initial = QDate(2026, 12, 15)});
    dialog.show();
    QTest::mouseClick(test::child<QPushButton>(&dialog, QStringLiteral("NextMonth")), Qt::LeftButton);
    EXPECT_EQ(dialog.calendar()->grid()->month(), QDate(2027, 1, 1));
    auto* title = test::child<QPushButton>(&dialog, QStringLiteral("MonthTitle"));
    EXPECT_EQ(title->text(), QStringLiteral(u"يناير 2027"));
    // Goes back to December 2026 before the year list is opened, so that the jump can show that it
    // keeps the month: 2031 opens on December and not on January.
    QTest::mouseClick(test::child<QPushButton>(&dialog, QStringLiteral("PreviousMonth")), Qt::LeftButton);
    QTest::mouseClick(title, Qt::LeftButton);
    auto* year = test::child<QPushButton>(&dialog, QStringLiteral("Year2031"));
    // The year button can be looked up whether or not the list is open, so its visibility is what
    // shows that the click on the title opened the list.
    ASSERT_TRUE(year->isVisible());
    QTest::mouseClick(year, Qt::LeftButton);
    EXPECT_EQ(dialog.calendar()->grid()->month(), QDate(2031, 12, 1));
    EXPECT_TRUE(dialog.calendar()->grid()->isVisible());
    EXPECT_EQ(dialog.selected(), QDate(2026, 12, 15)) << "browsing does not change the choice";
}

TEST_F(DatePickerTest, TheWeekStartsAtTheStartSideOnTheLocalesFirstDay) {
    DatePickerDialog dialog(screen_.get(), {.first = kFirst, .last = kLast, .initial = QDate(2026, 3, 7)});
    dialog.show();
    const MonthGrid* grid = dialog.calendar()->grid();
    const Qt::DayOfWeek firstDay = QLocale().firstDayOfWeek();
    // Moves on by at most six days from 8 March to the first weekday of the default locale. The
    // week then ends on 20 March at the latest, so all seven cells belong to the page being shown.
    QDate weekStart(2026, 3, 8);
    while (weekStart.dayOfWeek() != firstDay) weekStart = weekStart.addDays(1);
    const QRect start = grid->cellRect(weekStart);
    for (int i = 1; i < 7; ++i) {
        // The first day of the week must be the rightmost, so each of the other six lies to its
        // left on the same row.
        EXPECT_LT(grid->cellRect(weekStart.addDays(i)).x(), start.x()) << "right to left";
        EXPECT_EQ(grid->cellRect(weekStart.addDays(i)).y(), start.y());
    }
    // Checks that dayAt undoes cellRect: the middle of a cell leads back to the day it was
    // computed for.
    EXPECT_EQ(grid->dayAt(start.center()), weekStart);
}

TEST_F(DatePickerTest, TheKeyboardMovesThroughDaysWeeksAndMonthsWithinTheLimitsAndEnterConfirms) {
    whenShown<DatePickerDialog>(QStringLiteral("DatePicker"), [](DatePickerDialog& dialog) {
        MonthGrid* grid = dialog.calendar()->grid();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Left);  // right to left: the next day
        EXPECT_EQ(grid->focusedDay(), QDate(2026, 3, 8));
        // Down adds a week, 8 to 15 March, and Page Down a month, to 15 April, which lies outside
        // the page the grid opened on.
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_PageDown);
        EXPECT_EQ(grid->focusedDay(), QDate(2026, 4, 15));
        EXPECT_EQ(grid->month(), QDate(2026, 4, 1)) << "the page follows the ring";
        // Another month would be 15 May, past the limit. The move is dropped as a whole; the ring
        // is not pulled to 20 April.
        QTest::keyClick(grid, Qt::Key_PageDown);
        EXPECT_EQ(grid->focusedDay(), QDate(2026, 4, 15)) << "the last day is 20 April";
        // Space picks the day under the ring and leaves the dialog open, so the keys after it
        // still reach the grid.
        QTest::keyClick(grid, Qt::Key_Space);
        EXPECT_EQ(dialog.selected(), QDate(2026, 4, 15));
        // Right goes back one day to 14 April. Return must confirm the day under the ring and not
        // 15 April, which Space had picked.
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Return);
    });
    const auto picked = test::await(
        pickDate(screen_.get(), {.first = kFirst, .last = QDate(2026, 4, 20), .initial = QDate(2026, 3, 7)}));
    EXPECT_EQ(picked, QDate(2026, 4, 14));
}

TEST_F(DatePickerTest, PickDateYieldsTheConfirmedDayAndNothingWhenCancelledOrDismissed) {
    struct Case {
        const char* how;
        std::optional<QDate> expected;
    };
    for (const Case& c : {Case{"PickerConfirm", QDate(2026, 3, 12)}, Case{"PickerCancel", std::nullopt},
                          Case{"escape", std::nullopt}}) {
        // Copied into a string so that the comparison with "escape" is by text; two char pointers
        // would be compared by address.
        const std::string how = c.how;
        whenShown<DatePickerDialog>(QStringLiteral("DatePicker"), [how](DatePickerDialog& dialog) {
            // A day is tapped in all three cases, so cancelling has a changed choice to throw
            // away. Neither that day nor the initial one may come back.
            tapDay(dialog.calendar(), QDate(2026, 3, 12));
            if (how == "escape") {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                press(dialog, how.c_str());
            }
        });
        const auto picked =
            test::await(pickDate(screen_.get(), {.first = kFirst, .last = kLast, .initial = QDate(2026, 3, 7)}));
        EXPECT_EQ(picked, c.expected) << c.how;
    }
}

TEST_F(DatePickerTest, TheRangePickerTakesAStartThenAnEndAndStartsAgainOnATapBeforeTheStart) {
    const QDate d1(2026, 3, 3), d2(2026, 3, 10), d3(2026, 3, 20);
    struct Case {
        // The days to tap, in order. A first tap gives a range of one day, a second on or after it
        // sets the end, and a tap on a complete range begins a new one: 3, 10, 20 March ends as 20
        // to 20. Tapping 10 and then 3 also begins again, at 3.
        QList<QDate> taps;
        std::optional<DateRange> expected;
    };
    for (const Case& c : {Case{{}, std::nullopt}, Case{{d1}, DateRange{d1, d1}}, Case{{d1, d2}, DateRange{d1, d2}},
                          Case{{d2, d1}, DateRange{d1, d1}}, Case{{d1, d2, d3}, DateRange{d3, d3}},
                          Case{{d1, d2, d3, d3}, DateRange{d3, d3}}, Case{{d1, d1}, DateRange{d1, d1}}}) {
        DateRangePickerDialog dialog(screen_.get(), {.first = kFirst, .last = kLast});
        for (const QDate& day : c.taps) tapDay(dialog.calendar(), day);
        EXPECT_EQ(dialog.selected(), c.expected) << c.taps.size() << " taps";
        // Confirm is enabled exactly when there is a range to yield, so with no taps it must stay
        // disabled.
        EXPECT_EQ(test::child<QPushButton>(&dialog, QStringLiteral("PickerConfirm"))->isEnabled(),
                  c.expected.has_value());
    }
}

TEST_F(DatePickerTest, TheRangePickerPreselectsTheRangeWithinItsLimitsAndYieldsTheConfirmedOne) {
    DateRangePickerDialog clamped(
        screen_.get(),
        {.first = kFirst, .last = QDate(2026, 6, 30), .initial = DateRange{QDate(2019, 12, 1), QDate(2027, 1, 1)}});
    // Each end is moved into the limits by itself. The outer parentheses are needed because the
    // preprocessor would otherwise split the macro arguments at the comma between the braces.
    EXPECT_EQ(clamped.selected(), (DateRange{kFirst, QDate(2026, 6, 30)}));
    EXPECT_EQ(test::child<QLabel>(&clamped, QStringLiteral("PickerHelp"))->text(), QStringLiteral(u"اختيار النطاق"));

    whenShown<DateRangePickerDialog>(QStringLiteral("DateRangePicker"), [](DateRangePickerDialog& dialog) {
        EXPECT_EQ(headline(dialog), Fmt::range(QDate(2026, 3, 1), QDate(2026, 3, 31)));
        // The preselected range is already complete, so this tap starts a new one at 5 March
        // instead of moving an end of the old one. The second tap, in another month, closes it.
        tapDay(dialog.calendar(), QDate(2026, 3, 5));
        tapDay(dialog.calendar(), QDate(2026, 4, 2));
        press(dialog, "PickerConfirm");
    });
    const auto picked = test::await(pickDateRange(
        screen_.get(), {.first = kFirst, .last = kLast, .initial = DateRange{QDate(2026, 3, 1), QDate(2026, 3, 31)}}));
    EXPECT_EQ(picked, (DateRange{QDate(2026, 3, 5), QDate(2026, 4, 2)}));
}

TEST_F(DatePickerTest, TheTimePickerStepsRoundTheClockAndRefusesAnEmptyField) {
    // The picker works in whole minutes, so the 30 seconds are dropped at once.
    TimePickerDialog dialog(screen_.get(), {.initial = QTime(23, 59, 30)});
    dialog.show();
    EXPECT_EQ(dialog.selected(), QTime(23, 59));
    // Each field wraps by itself: hour 23 goes to 0 and minute 59 to 0. A minute that carried into
    // the hour would give 1:00 here, and one that borrowed on the way down would give 23:59 below
    // instead of 0:59.
    QTest::keyClick(dialog.hourField(), Qt::Key_Up);
    QTest::keyClick(dialog.minuteField(), Qt::Key_Up);
    EXPECT_EQ(dialog.selected(), QTime(0, 0));
    QTest::keyClick(dialog.minuteField(), Qt::Key_Down);
    EXPECT_EQ(dialog.selected(), QTime(0, 59));
    dialog.hourField()->clear();
    EXPECT_EQ(dialog.selected(), std::nullopt);
    EXPECT_FALSE(test::child<QPushButton>(&dialog, QStringLiteral("PickerConfirm"))->isEnabled());
    // The first 7 is accepted and the second refused, since 77 is no hour. The choice is whole
    // again with the minute left at 59.
    QTest::keyClicks(dialog.hourField(), QStringLiteral("77"));
    EXPECT_EQ(dialog.hourField()->text(), QStringLiteral("7")) << "hours stop at 23";
    EXPECT_EQ(dialog.selected(), QTime(7, 59));
}

TEST_F(DatePickerTest, PickDateTimeCombinesTheDayAndTheTimeAndYieldsNothingWhenEitherIsDismissed) {
    const QDateTime initial(QDate(2026, 3, 7), QTime(14, 25, 41));
    for (const bool confirmTime : {true, false}) {
        whenShown<DatePickerDialog>(QStringLiteral("DatePicker"), [confirmTime](DatePickerDialog& dialog) {
            tapDay(dialog.calendar(), QDate(2026, 3, 9));
            press(dialog, "PickerConfirm");
            // Queued from within the steps of the first dialog, because the time dialog opens only
            // after the day is confirmed. The timer then waits for it in the same await.
            whenShown<TimePickerDialog>(QStringLiteral("TimePicker"), [confirmTime](TimePickerDialog& time) {
                EXPECT_EQ(time.selected(), QTime(14, 25)) << "opened on the initial hour and minute";
                QTest::keyClick(time.minuteField(), Qt::Key_Down);
                press(time, confirmTime ? "PickerConfirm" : "PickerCancel");
            });
        });
        const auto picked =
            test::await(pickDateTime(screen_.get(), {.first = kFirst, .last = kLast, .initial = initial}));
        if (confirmTime) {
            // The day comes from the first dialog and the time from the second, one minute under
            // 14:25. The 41 seconds of the initial value do not come back.
            EXPECT_EQ(picked, QDateTime(QDate(2026, 3, 9), QTime(14, 24, 0)));
        } else {
            // Cancelling the time drops the day that was already confirmed as well.
            EXPECT_EQ(picked, std::nullopt);
        }
    }
}

TEST_F(DatePickerTest, Screenshots) {
    DatePickerDialog date(screen_.get(), {.first = kFirst,
                                          .last = kLast,
                                          .initial = QDate(2026, 3, 12),
                                          .helpText = QStringLiteral(u"الانتقال إلى أسبوع التاريخ")});
    date.show();
    // Lets the event loop settle the layout before texts are measured and the picture is taken.
    test::spin(20);
    EXPECT_EQ(test::clippedTexts(&date), QStringList());
    test::saveScreen(&date, QStringLiteral("widgets/date-picker.png"));

    DateRangePickerDialog range(screen_.get(), {.first = kFirst,
                                                .last = QDate::currentDate().addDays(366),
                                                .initial = DateRange{QDate(2026, 3, 5), QDate(2026, 3, 18)}});
    range.show();
    test::spin(20);
    EXPECT_EQ(test::clippedTexts(&range), QStringList());
    test::saveScreen(&range, QStringLiteral("widgets/date-range-picker.png"));

    TimePickerDialog time(screen_.get(), {.initial = QTime(7, 5)});
    time.show();
    test::spin(20);
    EXPECT_EQ(test::clippedTexts(&time), QStringList());
    test::saveScreen(&time, QStringLiteral("widgets/time-picker.png"));
}

}  // namespace
}  // namespace tarvesk
