// The alarm set-up against a recording notification service: what a silent device says, the steps
// that lose their button once done, the test alarm, and the settings in the explanation.
#include "base/features/stopwatch/alarm_setup_screen.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"

#include <QLabel>

namespace tarvesk {
namespace {

class AlarmSetupScreenTest : public test::StopwatchFixture {
protected:
    void showAlarmSetup() {
        host_ = std::make_unique<test::ScreenHost>(world_->container());
        host_->showPage([&](QWidget* parent) { return new AlarmSetupScreen(world_->container(), parent); });
        host_->resize(700, 900);
        host_->show();
    }
    QLabel* shown(const QString& name) {
        for (QLabel* label : host_->findChildren<QLabel*>(name)) {
            if (label->isVisible()) return label;
        }
        return nullptr;
    }
    QAbstractButton* stepButton(int step) {
        QWidget* row = nullptr;
        for (QWidget* w : host_->findChildren<QWidget*>(QStringLiteral("Step%1").arg(step))) {
            if (w->isVisible()) row = w;
        }
        return row ? button(row, "StepButton") : nullptr;
    }
};

TEST_F(AlarmSetupScreenTest, ADeviceThatCannotRingSaysSoAndNothingElse) {
    showAlarmSetup();
    ASSERT_TRUE(test::spinUntil([&] { return shown("UnsupportedText") != nullptr; }));
    EXPECT_EQ(
        shown("UnsupportedText")->text(),
        QStringLiteral(u"الإنذار يرن على تطبيق الأندرويد فقط. هذا الجهاز يعرض التنبيه على بطاقة الماكينة دون صوت."));
    EXPECT_FALSE(button(host_.get(), "TestAlarmButton"));
}

TEST_F(AlarmSetupScreenTest, StepsLoseTheirButtonOnceDoneAndTheTestAlarmRings) {
    auto& service = world_->notifications();
    service.readiness = AlarmReadiness{true, false, true};
    world_->setSetting("boiling_alert_minutes", "12");
    showAlarmSetup();
    ASSERT_TRUE(test::spinUntil(
        [&] { return shown("Explanation") && shown("Explanation")->text().contains(u"الغليان (12 دقيقة)"); }));
    ASSERT_TRUE(stepButton(1));   // notifications not yet allowed
    EXPECT_FALSE(stepButton(2));  // exact alarms already allowed
    ASSERT_TRUE(stepButton(3));   // no flag: always offered
    EXPECT_FALSE(stepButton(4));
    EXPECT_FALSE(stepButton(5));

    // Allowed now: after the request the screen checks again and the first step is done.
    service.readiness.notifications = true;
    click(stepButton(1));
    // The rebuilt list is shown once the third step's button is back; the first has none then.
    ASSERT_TRUE(test::spinUntil([&] { return stepButton(3) != nullptr && stepButton(1) == nullptr; }));
    EXPECT_EQ(service.permissionRequests, 1);
    EXPECT_GE(service.readinessChecks, 2);

    ASSERT_TRUE(button(host_.get(), "TestAlarmButton"));
    click(button(host_.get(), "TestAlarmButton"));
    ASSERT_TRUE(test::spinUntil([&] { return service.shown.size() == 1; }));
    EXPECT_EQ(service.shown.first().id, 0x7FFFFFF0);
    EXPECT_EQ(service.shown.first().channel, NotificationChannel::alarm);
    EXPECT_EQ(service.shown.first().title, QStringLiteral(u"تجربة الإنذار"));
    ASSERT_TRUE(test::spinUntil([&] { return host_->message().startsWith(QStringLiteral(u"يجب أن يرن الآن")); }));

    // A change of the settings shows at once.
    world_->exec("UPDATE app_settings SET value = '9' WHERE key = 'boiling_alert_minutes'");
    // The rebuilt list shows after the current event: until then no explanation is visible.
    ASSERT_TRUE(test::spinUntil(
        [&] { return shown("Explanation") && shown("Explanation")->text().contains(u"الغليان (9 دقيقة)"); }));
}

// Each button of the screen, pressed twice in a fast double click, asks the service once; when the
// service fails, its friendly text reaches the message bar in place of the raw one.
TEST_F(AlarmSetupScreenTest, EachButtonRunsOnceAndReportsItsFailure) {
    struct Case {
        const char* what;
        std::function<QAbstractButton*()> button;
        std::function<int()> calls;
    };
    auto& service = world_->notifications();
    const QList<Case> cases = {
        {"permission", [&] { return stepButton(1); }, [&] { return service.permissionRequests; }},
        {"exact alarms", [&] { return stepButton(2); }, [&] { return service.settingsOpened; }},
        {"test alarm", [&] { return button(host_.get(), "TestAlarmButton"); },
         [&] { return int(service.shown.size()); }},
    };
    const QString friendly = QStringLiteral(u"حدث خطأ غير متوقع. حاول مرة أخرى.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool fails : {false, true}) {
            service.readiness = AlarmReadiness{true, false, false};
            service.failure = fails ? std::optional<std::string>("service unavailable") : std::nullopt;
            showAlarmSetup();
            ASSERT_TRUE(test::spinUntil([&] { return c.button() != nullptr; }));
            test::spin(20);
            const int before = c.calls();
            doubleClick(c.button());
            test::spin(100);
            EXPECT_EQ(c.calls(), before + 1) << fails;
            if (fails) {
                ASSERT_TRUE(test::spinUntil([&] { return host_->message() == friendly; })) << host_->message().toStdString();
            } else {
                EXPECT_NE(host_->message(), friendly);
            }
        }
    }
}

}  // namespace
}  // namespace tarvesk
