// The conflicts review on a real encrypted database: the three decisions, a partner not yet on the
// device, a cancelled confirmation, and the one guard key the decisions of a session share.
#include "base/features/stopwatch/conflicts_screen.h"
#include "base/features/widgets/guarded_action.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"
#include "tests/support/list_place.h"

#include <qcoro/qcorotimer.h>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

class ConflictsScreenTest : public test::StopwatchFixture {
protected:
    ConflictsScreen* showConflicts() {
        host_ = std::make_unique<test::ScreenHost>(world_->container());
        ConflictsScreen* screen = nullptr;
        host_->showPage([&](QWidget* parent) { return screen = new ConflictsScreen(world_->container(), parent); });
        host_->resize(900, 800);
        host_->show();
        return screen;
    }
    // The shown card, found afresh: a decided card goes, and another session's card takes its place.
    QWidget* conflictCard() {
        QWidget* found = nullptr;
        test::spinUntil([&] {
            for (QWidget* card : host_->findChildren<QWidget*>("ConflictCard")) {
                if (card->isVisible()) found = card;
            }
            return found != nullptr;
        });
        return found;
    }
    // A decision button of the shown card, found afresh.
    QAbstractButton* decision(const char* name) {
        QWidget* card = conflictCard();
        return card ? button(card, name) : nullptr;
    }
    QString rowText(QWidget* card, const QString& row) {
        return card->findChild<QWidget*>(row)->findChild<QLabel*>("RowText")->text();
    }
    bool emptyShown() {
        auto* empty = host_->findChild<QLabel*>("EmptyText");
        return empty && empty->isVisible();
    }
    SqlRow session(const QString& id) {
        return world_->all("SELECT * FROM machine_sessions WHERE id = ?", {id}).first();
    }
};

TEST_F(ConflictsScreenTest, APartnerNotYetHereLeavesTwoDecisions) {
    addSession("flag", "m1", -20, {}, "normal", "flagged", "missing", "u2");
    addPhase("flag-p", "flag", "boiling", -20);
    showConflicts();
    QWidget* card = conflictCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(rowText(card, "PartnerRow"), QStringLiteral(u"لم تصل بعد"));
    EXPECT_TRUE(rowText(card, "FlaggedRow").startsWith(QStringLiteral(u"عادي · 08:40 ← شغالة · ")));
    EXPECT_TRUE(rowText(card, "FlaggedRow").endsWith(QStringLiteral(u" · بدأها هدى")));
    EXPECT_FALSE(button(card, "SwapButton")->isEnabled());

    // A cancelled confirmation changes nothing and says nothing.
    click(decision("KeepBothButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "CancelButton"));
    test::spin(100);
    EXPECT_EQ(session("flag")["conflict_status"], "flagged");
    EXPECT_EQ(host_->message(), QString());

    // A running flagged session is settled as a mistake like a finished one, and ends with it. The list
    // may be read again before the decision's own reload is done, so the word comes at the latest then.
    click(decision("MistakeButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    ASSERT_TRUE(test::spinUntil([&] { return emptyShown(); }));
    EXPECT_TRUE(test::spinUntil([&] { return host_->message() == QStringLiteral(u"تم"); }));
    const SqlRow settled = session("flag");
    EXPECT_EQ(settled["resolution"], "mistake");
    EXPECT_EQ(settled["resolved_by"], "u1");
    EXPECT_FALSE(settled["ended_at"].isNull());
}

TEST_F(ConflictsScreenTest, AdoptingTheFlaggedSessionSwapsAndEndsThePartner) {
    addSession("kept", "m1", -30, {}, "normal", "none", {}, "u2");
    addPhase("kept-p", "kept", "drying", -30);
    addSession("flag", "m1", -20, {}, "normal", "flagged", "kept");
    addPhase("flag-p", "flag", "boiling", -20);
    showConflicts();
    ASSERT_TRUE(test::spinUntil([&] { return decision("SwapButton") && decision("SwapButton")->isEnabled(); }));
    // The starter's name comes with the public profiles, which may arrive after the sessions.
    EXPECT_TRUE(test::spinUntil(
        [&] { return rowText(conflictCard(), "PartnerRow").endsWith(QStringLiteral(u" · بدأها هدى")); }));

    click(decision("SwapButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    ASSERT_TRUE(test::spinUntil([&] { return emptyShown(); }));
    EXPECT_EQ(session("kept")["resolution"], "swapped");
    EXPECT_FALSE(session("kept")["ended_at"].isNull());
    EXPECT_EQ(session("flag")["conflict_status"], "none");
    EXPECT_TRUE(session("flag")["ended_at"].isNull());
}

// A decision on one card of a long review leaves the list scrolled where it was and the same card under
// the pointer: the other cards stay, only the decided one goes.
TEST_F(ConflictsScreenTest, ADecisionKeepsTheListsPlace) {
    for (int n = 1; n <= 10; ++n) {
        const QString id = QString::number(n);
        if (n > 1) world_->addMachine("m" + id, "C" + id, QStringLiteral(u"كوكر ") + id, n);
        addSession("flag" + id, "m" + id, -20, {}, "normal", "flagged", "missing");
        addPhase("flag-p" + id, "flag" + id, "boiling", -20);
    }
    showConflicts();
    host_->resize(1024, 700);
    ASSERT_TRUE(test::spinUntil([&] { return host_->findChildren<QWidget*>("ConflictCard").size() == 10; }));
    test::spin(100);
    auto* area = host_->findChild<QScrollArea*>();
    ASSERT_TRUE(test::spinUntil([&] { return area->verticalScrollBar()->maximum() > 700; }));
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    test::spin(50);
    const QPoint point(area->viewport()->width() / 2, area->viewport()->height() / 2);
    // The last card, below the point, is decided from its own button.
    QPointer<QWidget> last;
    for (QWidget* card : host_->findChildren<QWidget*>("ConflictCard"))
        if (!last || card->y() > last->y()) last = card;
    ASSERT_GT(last->mapTo(area->viewport(), QPoint(0, 0)).y(), point.y());
    const QString decided = last->property("sessionId").toString();
    ASSERT_FALSE(decided.isEmpty());
    test::expectKeepsPlace(
        area, point,
        [&] {
            click(button(last, "MistakeButton"));
            ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
        },
        [&] {
            return session(decided)["resolution"] == "mistake" && (!last || !last->isVisible());
        },
        "conflicts review");
}

// While one decision on a session is being written, the other two buttons of that session do nothing.
TEST_F(ConflictsScreenTest, TheThreeDecisionsShareOneGuardKey) {
    addSession("flag", "m1", -20, {}, "normal", "flagged", "missing");
    addPhase("flag-p", "flag", "boiling", -20);
    showConflicts();
    ASSERT_TRUE(conflictCard());
    bool released = false;
    auto held = [&]() -> QCoro::Task<void> {
        while (!released) co_await QCoro::sleepFor(10ms);
    };
    auto inFlight = runGuarded(host_.get(), held, GuardOptions{.guardKey = "resolve:flag"});
    for (const char* name : {"KeepBothButton", "MistakeButton"}) {
        click(decision(name));
        ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    }
    test::spin(200);
    EXPECT_EQ(session("flag")["conflict_status"], "flagged");
    released = true;
    test::spin(50);
    click(decision("KeepBothButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    ASSERT_TRUE(test::spinUntil([&] { return emptyShown(); }));
    EXPECT_EQ(session("flag")["resolution"], "kept_both");
}

// A load that fails with the database's own English text: the review and the operations tab show the
// friendly Arabic sentence, never the raw one.
TEST_F(ConflictsScreenTest, AFailedLoadShowsTheFriendlyText) {
    const QList<std::pair<const char*, std::function<void()>>> screens = {
        {"conflicts review", [&] { showConflicts(); }},
        {"operations tab", [&] { showStopwatch(); }},
    };
    for (const auto& [what, show] : screens) {
        SCOPED_TRACE(what);
        open(defaultAccess());
        world_->exec("DROP VIEW machine_sessions");
        show();
        QLabel* error = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            error = host_->findChild<QLabel*>("LoadError");
            return error && error->isVisible();
        }));
        EXPECT_EQ(error->text(), QStringLiteral(u"حدث خطأ غير متوقع. حاول مرة أخرى."));
    }
}

}  // namespace
}  // namespace tarvesk
