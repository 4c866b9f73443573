/*
 * Pins down how a list of statuses is ordered, looked up and walked, and the two date rules that
 * build on it. Most cases make a small book, ask it one question per id and compare ids as text,
 * so a missing answer shows as a word instead of needing its own check. An id the book doesn't
 * know counts as open throughout, which also lets a truck with a deleted status be late.
 */
#include "base/core/trucks/status_book.h"
#include "base/core/trucks/truck_rules.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using test::day;
using test::status;

QStringList idsOf(const QList<DeliveryStatus>& statuses) {
    QStringList ids;
    // A status without an id shows as "-", so its place in the order can still be checked.
    for (const DeliveryStatus& s : statuses) ids << s.id.value_or("-");
    return ids;
}

// Keeps two cases apart: "-" is a status that has no id, "none" is no status at all.
QString idOf(const std::optional<DeliveryStatus>& s) { return s ? s->id.value_or("-") : QStringLiteral("none"); }

TEST(StatusBookTest, SortsStablyBySortOrderAndIndexesOnlyStatusesWithAnId) {
    DeliveryStatus unsaved = status({.id = "x", .sortOrder = 0});
    // The builder sets the id even when the spec names none, so only a reset gives a status
    // without one.
    unsaved.id.reset();
    const StatusBook book({status({.id = "A", .sortOrder = 2}), status({.id = "B", .sortOrder = 1}),
                           status({.id = "C", .sortOrder = 1}), unsaved});
    // B and C share sort order 1 and keep the order they were given in; the status without an id
    // sorts first with 0 and stays in the list.
    EXPECT_EQ(idsOf(book.statuses()), QStringList({"-", "B", "C", "A"}));
    EXPECT_EQ(idOf(book["C"]), "C");
    EXPECT_FALSE(book[""].has_value());
    EXPECT_FALSE(book["stray"].has_value());
}

TEST(StatusBookTest, InitialFallsBackToTheFirstActiveOpenStatus) {
    struct Case {
        const char* name;
        QList<DeliveryStatus> statuses;
        QString expected;
    };
    // The second case also puts a final status ahead of "b", so the fallback has to skip both the
    // inactive and the final one. In the third, the only open status is inactive and cannot serve
    // as a start.
    const QList<Case> cases{
        {"flagged initial wins",
         {status({.id = "a", .sortOrder = 1}), status({.id = "b", .sortOrder = 2, .initial = true})},
         "b"},
        {"inactive initial is passed over",
         {status({.id = "a", .sortOrder = 1, .initial = true, .active = false}),
          status({.id = "f", .sortOrder = 2, .final = true}), status({.id = "b", .sortOrder = 3})},
         "b"},
        {"only final and cancelled",
         {status({.id = "f", .sortOrder = 1, .final = true}), status({.id = "c", .sortOrder = 2, .cancelled = true}),
          status({.id = "o", .sortOrder = 3, .active = false})},
         "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(idOf(StatusBook(c.statuses).initial()), c.expected) << c.name;
}

TEST(StatusBookTest, ActiveAndCancelledKeepBookOrder) {
    const StatusBook book({status({.id = "c2", .sortOrder = 5, .cancelled = true}),
                           status({.id = "c1", .sortOrder = 4, .cancelled = true, .active = false}),
                           status({.id = "o", .sortOrder = 1})});
    EXPECT_EQ(idsOf(book.active()), QStringList({"o", "c2"}));
    // c1 sorts before c2 but is inactive, so the first active cancelled status is the answer.
    EXPECT_EQ(idOf(book.cancelled()), "c2");
}

TEST(StatusBookTest, StrayIdsAreOpenAndNeitherFinalNorCancelled) {
    const StatusBook book = test::standardBook();
    const QList<std::tuple<QString, bool, bool, bool>> cases{
        // id, final, cancelled, open
        {"new", false, false, true},
        {"done", true, false, false},
        {"cancelled", false, true, false},
        {"deleted-status", false, false, true},
    };
    // Open means neither final nor cancelled, so the unknown id passes as open without being in
    // the book.
    for (const auto& [id, final, cancelled, open] : cases) {
        EXPECT_EQ(book.isFinal(id), final) << id.toStdString();
        EXPECT_EQ(book.isCancelled(id), cancelled) << id.toStdString();
        EXPECT_EQ(book.isOpen(id), open) << id.toStdString();
    }
}

TEST(StatusBookTest, NextFollowsTheActiveChainOfStatusesThatAreNotCancelled) {
    const StatusBook book({
        status({.id = "new", .sortOrder = 1, .initial = true}),
        status({.id = "loading", .sortOrder = 2}),
        status({.id = "cancel", .sortOrder = 3, .cancelled = true}),
        status({.id = "road", .sortOrder = 4}),
        status({.id = "old", .sortOrder = 5, .active = false}),
        status({.id = "done", .sortOrder = 6, .final = true}),
        status({.id = "archived", .sortOrder = 7, .final = true}),
        status({.id = "after", .sortOrder = 8}),
    });
    const QList<std::pair<QString, QString>> cases{
        {"new", "loading"}, {"loading", "road"},  // the cancelled status between two open ones is skipped
        {"road", "done"},                         // skips the inactive one and reaches the final status
        {"done", "none"},                         // a final status does not advance, even with statuses after it
        {"cancel", "none"}, {"after", "none"},    // an open status last in the chain
        {"old", "new"},                           // an inactive status restarts at initial
        {"stray", "new"},
    };
    // From "road" the walk stops at "done", the first final status, and never goes on to
    // "archived" or "after".
    for (const auto& [from, to] : cases) EXPECT_EQ(idOf(book.next(from)), to) << from.toStdString();
}

TEST(StatusBookTest, NextOfAStrayIdWithoutAnyInitialIsNone) {
    const StatusBook book({status({.id = "done", .final = true})});
    // A stray id restarts at the initial status, but a final status cannot be the initial one, so
    // nothing is left to return. An empty book gives the same answer.
    EXPECT_FALSE(book.next("stray").has_value());
    EXPECT_FALSE(StatusBook().next("x").has_value());
}

TEST(TruckRulesTest, WeekStartIsTheLastWeekStartDayOnOrBeforeTheDate) {
    struct Case {
        QDate date;
        int weekStartDay;
        QDate expected;
    };
    // 2024-03-08 is a Friday.
    const QList<Case> cases{
        {day("2024-03-08"), 5, day("2024-03-08")}, {day("2024-03-14"), 5, day("2024-03-08")},  // the following Thursday
        {day("2024-03-10"), 5, day("2024-03-08")},                                             // Sunday
        {day("2024-03-07"), 5, day("2024-03-01")}, {day("2024-03-10"), 1, day("2024-03-04")},  // Monday weeks
        {day("2024-03-04"), 1, day("2024-03-04")}, {day("2024-03-09"), 7, day("2024-03-03")},  // Sunday weeks
        {day("2024-01-02"), 5, day("2023-12-29")},                                             // across a year
    };
    // Days count from Monday as 1 to Sunday as 7. Sunday 10 March goes back two days to a Friday
    // start but six to a Monday start; a date already on the start day stays where it is.
    for (const Case& c : cases) {
        EXPECT_EQ(TruckRules::weekStart(c.date, c.weekStartDay), c.expected)
            << c.date.toString(Qt::ISODate).toStdString() << " / " << c.weekStartDay;
    }
}

TEST(TruckRulesTest, OnlyOpenTrucksOfEarlierDaysAreLate) {
    const StatusBook book = test::standardBook();
    const QDate today = day("2024-03-10");
    const QList<std::tuple<QDate, QString, bool>> cases{
        {day("2024-03-09"), "new", true},
        {day("2024-03-09"), "loading", true},
        {day("2024-03-09"), "deleted-status", true},
        {today, "new", false},
        {day("2024-03-11"), "new", false},
        {day("2024-03-03"), "done", false},
        {day("2024-03-03"), "cancelled", false},
    };
    // Both conditions are needed: a final or cancelled truck is not late however old it is, and an
    // open truck dated today is not late yet.
    for (const auto& [date, statusId, late] : cases) {
        EXPECT_EQ(TruckRules::isLate(test::truck("t", "c", date, statusId), book, today), late)
            << date.toString(Qt::ISODate).toStdString() << " " << statusId.toStdString();
    }
}

}  // namespace
}  // namespace tarvesk
