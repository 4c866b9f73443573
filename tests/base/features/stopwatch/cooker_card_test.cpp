// The operations tab as an operator uses it all shift: real clicks on a real encrypted database, a
// server clock moved by hand, and a notification service that records the schedule it is given.
#include "base/core/utils/fmt.h"
#include "base/features/stopwatch/session_visuals.h"
#include "base/features/widgets/elided_label.h"
#include "base/providers/sessions/session_providers.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"

#include <QLineEdit>

namespace tarvesk {
namespace {

using test::kMinute;

class CookerCardTest : public test::StopwatchFixture {
protected:
    QList<qint64> times(NotificationChannel channel) {
        QList<qint64> at;
        for (const ScheduledNotification& n : world_->notifications().on(channel)) at << n.at.toMSecsSinceEpoch();
        return at;
    }
    // Lets the next tick of the clock reach the cards.
    void tick() {
        world_->container().invalidate(nowTickerProvider);
        test::spin(50);
    }
    // A widget added to a shown layout is shown a turn of the event loop later, so a new card, or a card's
    // new body, is there for a moment without a visible button: what a hand would press is waited for.
    // Clicks, or double clicks, the named button once it shows; false when it never does.
    static bool press(QWidget* inside, const QString& name, bool twice = false) {
        QAbstractButton* target = nullptr;
        if (!test::spinUntil([&] { return (target = button(inside, name)) != nullptr; })) return false;
        if (twice) {
            doubleClick(target);
        } else {
            click(target);
        }
        return true;
    }
};

TEST_F(CookerCardTest, AShiftOnOneCooker) {
    world_->setSetting("boiling_alert_minutes", "1");
    showStopwatch();
    CookerCard* cooker = card("C1");
    ASSERT_TRUE(cooker);
    const qint64 start = world_->now();
    const int revision = sessionRevision();

    // A double click on the start gives one session.
    ASSERT_TRUE(press(cooker, "StartButton", true));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "AdvanceButton") != nullptr; }));
    // Settled before the clock moves: a reload after it plans only the alerts still ahead.
    ASSERT_TRUE(sessionTablesPast(revision));
    EXPECT_EQ(count("SELECT count(*) FROM machine_sessions"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM machine_phases"), 1);
    EXPECT_EQ(host_->message(), QString());  // no second start refused as busy

    // The first start offers notifications once; the answer is remembered.
    ASSERT_TRUE(answer("NotificationOffer", "LaterButton"));
    ASSERT_TRUE(test::spinUntil([&] {
        return count("SELECT count(*) FROM local_state WHERE id = 'notifications_asked' AND value = '1'") == 1;
    }));

    // At start + 1 minute the boiling alert is due; the alarm channel holds the alert and its reminders.
    world_->advance(kMinute);
    tick();
    ASSERT_TRUE(test::spinUntil([&] { return noticeText(cooker).contains(u"انتهى وقت الغليان"); }));
    EXPECT_EQ(noticeText(cooker), QStringLiteral(u"انتهى وقت الغليان — حوّل إلى رفع الضغط."));
    EXPECT_EQ(times(NotificationChannel::alarm),
              QList<qint64>({start + kMinute, start + 6 * kMinute, start + 11 * kMinute}));
    EXPECT_FALSE(cooker->inAlert());  // boiling is never red

    // Advance, by a double click as well: one move.
    ASSERT_TRUE(press(cooker, "AdvanceButton", true));
    ASSERT_TRUE(test::spinUntil([&] {
        return button(cooker, "AdvanceButton") && button(cooker, "AdvanceButton")->text().contains(u"التجفيف");
    }));
    EXPECT_EQ(count("SELECT count(*) FROM machine_phases"), 2);

    // Pause through the dialog: both channels are emptied.
    world_->advance(2 * kMinute);
    ASSERT_TRUE(press(cooker, "PauseButton"));
    QDialog* dialog = waitForDialog("PauseDialog");
    ASSERT_TRUE(dialog);
    click(dialog->findChild<QAbstractButton*>("ReasonChip_maintenance"));
    dialog->findChild<QLineEdit*>("NoteField")->setText(QStringLiteral(u"  تغيير الحشوة "));
    click(dialog->findChild<QAbstractButton*>("PauseButton"));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "ResumeButton") != nullptr; }));
    EXPECT_TRUE(noticeText(cooker).startsWith(QStringLiteral(u"متوقفة مؤقتاً: صيانة — تغيير الحشوة · منذ ")));
    ASSERT_TRUE(test::spinUntil([&] {
        return times(NotificationChannel::alarm).isEmpty() && times(NotificationChannel::stopwatch).isEmpty();
    }));

    // Resume 4 minutes later: the pressurizing alarms come back, 4 minutes later than without the pause.
    world_->advance(4 * kMinute);
    ASSERT_TRUE(press(cooker, "ResumeButton", true));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "PauseButton") != nullptr; }));
    EXPECT_EQ(count("SELECT count(*) FROM phase_pauses WHERE resumed_at IS NOT NULL"), 1);
    const qint64 pressurizing = start + kMinute;  // default 20 minutes of pressurizing
    ASSERT_TRUE(test::spinUntil([&] { return times(NotificationChannel::alarm).size() == 3; }));
    EXPECT_EQ(times(NotificationChannel::alarm).first(), pressurizing + 20 * kMinute + 4 * kMinute);

    // End: the net time of the whole session, 7 minutes less the 4-minute pause.
    world_->advance(kMinute);
    ASSERT_TRUE(press(cooker, "EndButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "StartButton") != nullptr; }));
    EXPECT_EQ(host_->message(), QStringLiteral(u"كوكر 1: انتهت التشغيلة · الزمن الصافي 00:04:00"));
    ASSERT_TRUE(test::spinUntil([&] { return times(NotificationChannel::alarm).isEmpty(); }));

    // A second start asks nothing more.
    ASSERT_TRUE(press(cooker, "StartButton"));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "AdvanceButton") != nullptr; }));
    test::spin(200);
    EXPECT_EQ(test::shownDialog<QDialog>("NotificationOffer"), nullptr);
    EXPECT_EQ(count("SELECT count(*) FROM machine_sessions"), 2);
}

// The card's face for each kind of session: which buttons show, the notice and the red frame.
TEST_F(CookerCardTest, WhatEachStateShows) {
    struct Case {
        const char* what;
        bool review;
        std::function<void()> rows;
        QStringList buttons;
        QString notice;
        bool alert;
    };
    const QStringList running{"DetailsButton", "EndButton", "PauseButton"};
    const auto with = [](QStringList list, const QStringList& more) {
        list << more;
        list.sort();
        return list;
    };
    const QList<Case> cases = {
        {"idle, operator", false, [] {}, {"StartButton", "StartRoastingButton"}, {}, false},
        {"idle, reviewer", true, [] {}, {"StartButton", "StartLoadingButton", "StartRoastingButton"}, {}, false},
        {"boiling past its alert", false,
         [this] {
             addSession("s", "m1", -20);
             addPhase("p", "s", "boiling", -20);
         },
         with(running, {"AdvanceButton"}), QStringLiteral(u"انتهى وقت الغليان — حوّل إلى رفع الضغط."), false},
        {"drying in its window, reviewer",
         true,
         [this] {
             addSession("s", "m1", -60);
             addPhase("p", "s", "drying", -10);
         },
         with(running, {"UnloadButton"}),
         {},
         false},
        {"drying in its window, operator",
         false,
         [this] {
             addSession("s", "m1", -60);
             addPhase("p", "s", "drying", -10);
         },
         running,
         {},
         false},
        {"drying over its maximum", false,
         [this] {
             addSession("s", "m1", -120);
             addPhase("p", "s", "drying", -70);
         },
         running, QStringLiteral(u"تجاوز أقصى زمن معتاد (1:00)."), true},
        {"paused and over",
         false,
         [this] {
             addSession("s", "m1", -120);
             addPhase("p", "s", "drying", -75);
             addPause("z", "p", -5, {}, "power_cut");
         },
         {"DetailsButton", "EndButton", "ResumeButton"},
         QStringLiteral(u"متوقفة مؤقتاً: عطل كهرباء · منذ "),
         true},
        {"flagged, partner unknown", false,
         [this] {
             addSession("s", "m1", -3, {}, "normal", "flagged", "elsewhere");
             addPhase("p", "s", "boiling", -3);
         },
         with(running, {"AdvanceButton"}),
         QStringLiteral(u"هذه التشغيلة تعارضت مع تشغيلة بدأت قبلها على نفس الماكينة. تنتظر مراجعة المشرف."), true},
        {"flagged, partner known", false,
         [this] {
             addSession("other", "m9", -30, {}, "normal", "none", {}, "u2");
             addSession("s", "m1", -3, {}, "normal", "flagged", "other");
             addPhase("p", "s", "boiling", -3);
         },
         with(running, {"AdvanceButton"}),
         QStringLiteral(u"هذه التشغيلة تعارضت مع تشغيلة بدأها هدى قبلها. تنتظر مراجعة المشرف."), true},
        {"a usual range of 0 to 0", false,
         [this] {
             world_->exec("UPDATE machine_targets SET min_minutes = 0, max_minutes = 0 WHERE phase = 'drying'");
             addSession("s", "m1", -60);
             addPhase("p", "s", "drying", 0);
             world_->advance(30'000);
         },
         running, QStringLiteral(u"تجاوز أقصى زمن معتاد (0:00)."), true},
        {"roasting",
         true,
         [this] {
             addSession("s", "m1", -10, {}, "roasting");
             addPhase("p", "s", "roasting", -10);
         },
         running,
         {},
         false},
        {"running without an open phase",
         true,
         [this] {
             addSession("s", "m1", -60);
             addPhase("p", "s", "drying", -50, -5);
         },
         {"DetailsButton", "EndButton"},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSet<QString> access{"core", "operations"};
        if (c.review) access << "review";
        open(access);
        world_->addTarget("m1", "normal", "drying", 40, 60);
        c.rows();
        showStopwatch();
        CookerCard* cooker = card("C1");
        ASSERT_TRUE(cooker);
        const bool idle = c.buttons.contains("StartButton");
        ASSERT_TRUE(test::spinUntil(
            [&] {
                return visibleButtons(cooker) == c.buttons && noticeText(cooker).startsWith(c.notice) &&
                       cooker->inAlert() == c.alert && (idle || cooker->findChild<QWidget*>("DetailsButton"));
            },
            3000))
            << visibleButtons(cooker).join(",").toStdString() << " / " << noticeText(cooker).toStdString();
        if (QString(c.what).startsWith("drying in its window")) {
            // The usual window comes with the targets, which may be read after the session.
            ASSERT_TRUE(test::spinUntil([&] { return cooker->findChild<TargetWindow*>() != nullptr; }));
            const auto* usual = cooker->findChild<QLabel*>("UsualWindowText");
            ASSERT_TRUE(usual);
            EXPECT_EQ(usual->text(), QStringLiteral(u"المعتاد 0:40 – 1:00 (محدد يدوياً)"));
        }
    }
}

// A session that lost its open phase is ended from its card, and the machine takes a start again.
TEST_F(CookerCardTest, ASessionWithoutAnOpenPhaseIsEndedFromItsCard) {
    addSession("s", "m1", -60);
    addPhase("p", "s", "drying", -50, -5);
    showStopwatch();
    CookerCard* cooker = card("C1");
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "EndButton") != nullptr; }));
    click(button(cooker, "EndButton"));
    ASSERT_TRUE(answer("ConfirmDialog", "ConfirmButton"));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "StartButton") != nullptr; }));
    EXPECT_EQ(count("SELECT count(*) FROM machine_sessions WHERE ended_at IS NOT NULL"), 1);
    click(button(cooker, "StartButton"));
    ASSERT_TRUE(test::spinUntil([&] { return button(cooker, "AdvanceButton") != nullptr; }));
}

// A machine renamed by the administration (locally or by replication) shows its new name.
TEST_F(CookerCardTest, ARenamedMachineShowsItsNewName) {
    showStopwatch();
    ASSERT_TRUE(card("C1"));
    world_->exec("UPDATE machines SET name_ar = ? WHERE id = 'm1'", {QStringLiteral(u"الكوكر الكبير")});
    ASSERT_TRUE(test::spinUntil([&] {
        CookerCard* renamed = card("C1");
        auto* label = renamed ? renamed->findChild<ElidedLabel*>("MachineLabel") : nullptr;
        return label && label->isVisible() && label->fullText() == QStringLiteral(u"الكوكر الكبير");
    }));
}

// A corrected start reaches the card: its session line shows the new time, on the same phase.
TEST_F(CookerCardTest, ACorrectedStartShowsOnTheCard) {
    addSession("s", "m1", -20);
    addPhase("p", "s", "boiling", -20);
    showStopwatch();
    CookerCard* cooker = card("C1");
    const auto line = [&] {
        for (QLabel* shown : cooker->findChildren<QLabel*>("SessionLine")) {
            if (shown->isVisible()) return shown->text();
        }
        return QString();
    };
    const auto clock = [](qint64 at) { return Fmt::time(QDateTime::fromMSecsSinceEpoch(at)); };
    const qint64 start = world_->now() - 20 * kMinute;
    ASSERT_TRUE(test::spinUntil([&] { return line().contains(clock(start)); }));

    const qint64 corrected = start - 25 * kMinute;
    const auto sessions = world_->container().read(runningSessionsProvider.notifier());
    ASSERT_EQ(test::await(sessions->correctTimes(QStringLiteral("s"), std::nullopt, corrected)), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return line().contains(clock(corrected)); })) << line().toStdString();
    EXPECT_FALSE(line().contains(clock(start)));
}

}  // namespace
}  // namespace tarvesk
