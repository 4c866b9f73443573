#pragma once

// For the operations tab's widget tests: one session's container over a real encrypted database with
// the plant's machines, shown in a host like the shell's (container anchor, page stack, message bar).

#include "base/features/shell/container_anchor.h"
#include "base/features/stopwatch/cooker_card.h"
#include "base/features/stopwatch/stopwatch_screen.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/page_stack.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sessions/sessions_dao_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"
#include "tests/support/screen_checks.h"
#include "tests/support/session_world.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tarvesk::test {

inline constexpr qint64 kMinute = 60'000;

// The shell's frame around one page: the container's anchor, the message bar and the page stack.
class ScreenHost : public QWidget {
public:
    explicit ScreenHost(ProviderContainer& container) {
        setObjectName(QStringLiteral("Page"));
        setAttribute(Qt::WA_StyledBackground);
        setLayoutDirection(Qt::RightToLeft);
        ContainerAnchor::attach(this, container);
        new MessageBarHost(this);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    // The page is made with this host as its parent, then becomes the stack's root.
    template <typename Make>
    void showPage(Make make) {
        QWidget* root = make(this);
        pages_ = new PageStack(root, this);
        layout_->addWidget(pages_);
    }
    PageStack* pages() const { return pages_; }
    QString message() const {
        MessageBarHost* host = MessageBarHost::of(const_cast<ScreenHost*>(this));
        return host && host->current() ? host->current()->text() : QString();
    }

private:
    QVBoxLayout* layout_;
    PageStack* pages_ = nullptr;
};

class StopwatchFixture : public TempDirTest {
protected:
    static void SetUpTestSuite() { useAppTheme(); }

    void SetUp() override { open(defaultAccess()); }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(widget)) widget->close();
        }
        host_.reset();
        world_.reset();
    }

    void open(QSet<QString> access) {
        host_.reset();
        world_.reset();
        world_ = std::make_unique<SessionWorld>(path(QStringLiteral("session-%1.sqlite").arg(++opened_)),
                                                QStringLiteral("u1"), std::move(access));
        world_->addMachine("m1", "C1", QStringLiteral(u"كوكر 1"), 1);
        world_->addProfile("u1", QStringLiteral(u"سامي"));
        world_->addProfile("u2", QStringLiteral(u"هدى"));
    }

    StopwatchScreen* showStopwatch(int width = 1200, int height = 900) {
        host_ = std::make_unique<ScreenHost>(world_->container());
        StopwatchScreen* screen = nullptr;
        host_->showPage([&](QWidget* parent) { return screen = new StopwatchScreen(world_->container(), {}, parent); });
        host_->resize(width, height);
        host_->show();
        return screen;
    }

    CookerCard* card(const QString& code) {
        CookerCard* found = nullptr;
        spinUntil(
            [&] { return (found = host_->findChild<CookerCard*>(QStringLiteral("CookerCard_") + code)) != nullptr; });
        return found;
    }
    // The visible button of that name inside the widget, or none.
    static QAbstractButton* button(QWidget* inside, const QString& name) {
        for (QAbstractButton* b : inside->findChildren<QAbstractButton*>(name)) {
            if (b->isVisible()) return b;
        }
        return nullptr;
    }
    static QStringList visibleButtons(QWidget* inside) {
        QStringList names;
        for (QAbstractButton* b : inside->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && !b->objectName().isEmpty()) names << b->objectName();
        }
        names.sort();
        return names;
    }
    static QString noticeText(QWidget* inside) {
        for (QLabel* label : inside->findChildren<QLabel*>(QStringLiteral("NoticeText"))) {
            if (label->isVisible()) return label->text();
        }
        return {};
    }
    // What a user's double click sends: press, release, the double-click press, release, each to the
    // widget under the pointer at that moment (the first click may have rebuilt what is there).
    static void doubleClick(QAbstractButton* target) {
        QWidget* window = target->window();
        const QPoint at = target->mapTo(window, target->rect().center());
        const auto send = [&](auto event) {
            QWidget* under = window->childAt(at);
            if (under == nullptr) under = window;
            event(under, under->mapFrom(window, at));
        };
        send([](QWidget* w, QPoint p) { QTest::mousePress(w, Qt::LeftButton, {}, p); });
        send([](QWidget* w, QPoint p) { QTest::mouseRelease(w, Qt::LeftButton, {}, p); });
        send([](QWidget* w, QPoint p) { QTest::mouseDClick(w, Qt::LeftButton, {}, p); });
        send([](QWidget* w, QPoint p) { QTest::mouseRelease(w, Qt::LeftButton, {}, p); });
    }
    static void click(QAbstractButton* target) {
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }

    template <typename T = QDialog>
    static T* waitForDialog(const QString& name) {
        T* found = nullptr;
        spinUntil([&] { return (found = shownDialog<T>(name)) != nullptr; });
        return found;
    }
    // Clicks the named button of the dialog once it shows.
    static bool answer(const QString& dialog, const QString& buttonName) {
        QDialog* shown = waitForDialog(dialog);
        if (!shown) return false;
        QAbstractButton* target = shown->findChild<QAbstractButton*>(buttonName);
        if (!target) return false;
        click(target);
        return true;
    }

    // Rows written directly, as replication brings them; start and end in minutes from now.
    QString addSession(const QString& id, const QString& machine, qint64 startMin, std::optional<qint64> endMin = {},
                       const QString& type = QStringLiteral("normal"), const QString& status = QStringLiteral("none"),
                       const QVariant& conflictWith = {}, const QString& startedBy = QStringLiteral("u1")) {
        const qint64 now = world_->now();
        world_->exec(
            QStringLiteral("INSERT INTO machine_sessions (id, machine_id, session_type, batch_label, production_date,"
                           " started_at, ended_at, started_by, conflict_status, conflict_with, notes)"
                           " VALUES (?, ?, ?, ?, '2025-03-10', ?, ?, ?, ?, ?, '')"),
            {id, machine, type, QStringLiteral("C1_20250310-0900"), now + startMin * kMinute,
             endMin ? QVariant(now + *endMin * kMinute) : QVariant(), startedBy, status, conflictWith});
        return id;
    }
    void addPhase(const QString& id, const QString& session, const QString& phase, qint64 startMin,
                  std::optional<qint64> endMin = {}) {
        const qint64 now = world_->now();
        world_->exec(
            QStringLiteral("INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at, started_by)"
                           " VALUES (?, ?, ?, ?, ?, 'u1')"),
            {id, session, phase, now + startMin * kMinute, endMin ? QVariant(now + *endMin * kMinute) : QVariant()});
    }
    void addPause(const QString& id, const QString& phase, qint64 fromMin, std::optional<qint64> toMin = {},
                  const QString& reason = QStringLiteral("maintenance"), const QString& note = {}) {
        const qint64 now = world_->now();
        world_->exec(
            QStringLiteral("INSERT INTO phase_pauses (id, phase_id, paused_at, resumed_at, reason, note)"
                           " VALUES (?, ?, ?, ?, ?, ?)"),
            {id, phase, now + fromMin * kMinute, toMin ? QVariant(now + *toMin * kMinute) : QVariant(), reason, note});
    }
    qint64 count(const QString& sql) { return world_->all(sql).first().first().toLongLong(); }

    // The session tables' signal: 0 until its first count arrives, then one more after every change.
    int currentSessionRevision() {
        return world_->container().read(tableRevisionProvider(kSessionTablesKey)).valueOrNull().value_or(0);
    }
    // Waits for the signal's first count, then gives the current one.
    int sessionRevision() {
        spinUntil([&] { return currentSessionRevision() > 0; });
        return currentSessionRevision();
    }
    // Waits until a change past that count has reached the signal and the running list it reloads has
    // settled, so that what follows sees no late reload.
    bool sessionTablesPast(int revision) {
        return spinUntil([&] {
            return currentSessionRevision() > revision &&
                   !world_->container().read(runningSessionsProvider).isLoading();
        });
    }

    std::unique_ptr<SessionWorld> world_;
    std::unique_ptr<ScreenHost> host_;
    int opened_ = 0;
    DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

}  // namespace tarvesk::test
