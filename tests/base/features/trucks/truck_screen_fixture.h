#pragma once

// For the trucks screen tests: the trucks session with the screen shown in a window of its own, and
// the ways a user reaches its parts (real presses, double clicks, right clicks, dialog buttons).

#include "base/features/shell/container_anchor.h"
#include "base/features/trucks/truck_matrix_screen.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/trucks/week_views.h"
#include "base/providers/database/table_revision_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "tests/base/features/ui_support.h"
#include "tests/base/providers/trucks/trucks_session.h"
#include "tests/support/screen_checks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tarvesk::test {

class TruckScreenFixture : public TrucksSession {
protected:
    static void SetUpTestSuite() { useAppTheme(); }

    void TearDown() override {
        closeDialogs();
        window_.reset();
        spin(20);
        TrucksSession::TearDown();
    }

    // A session with these rights; prices for an admin with the finance module.
    ProviderContainer& openAs(bool manage, bool prices, QList<Override> extra = {}) {
        QSet<QString> access{QStringLiteral("core"), QStringLiteral("trucks"), QStringLiteral("export")};
        if (manage) access << QStringLiteral("manage");
        if (prices) access << QStringLiteral("module_finance");
        extra << accessProvider.overrideWithValue(access)
              << appSessionProvider.overrideWithValue(std::optional<AppSession>(AppSession{
                     QStringLiteral("u-1"), prices ? QStringLiteral("admin") : QStringLiteral("staff"), "1.0.0"}));
        return open(std::move(extra));
    }

    // A right-to-left window that holds the session's container, showing the screen made in it.
    template <typename Make>
    auto* showInWindow(const QSize& size, Make make) {
        window_ = std::make_unique<QWidget>();
        window_->setLayoutDirection(Qt::RightToLeft);
        ContainerAnchor::attach(window_.get(), container());
        auto* box = new QVBoxLayout(window_.get());
        box->setContentsMargins(0, 0, 0, 0);
        auto* screen = make(window_.get());
        box->addWidget(screen);
        window_->resize(size);
        window_->show();
        return screen;
    }

    TruckMatrixScreen* showScreen(const QSize& size = {1280, 820}) {
        screen_ = showInWindow(size, [](QWidget* parent) { return new TruckMatrixScreen(parent); });
        EXPECT_TRUE(spinUntil([this] { return weekShown(); }));
        spin(30);
        return screen_;
    }

    // The week is read and no reload is coming: the week tables' signal has had its first count, which
    // rebuilds the week once more when it arrives after the first read.
    bool weekShown() {
        const AsyncValue<TruckWeek> week = container().read(truckWeekProvider);
        const QString tables = QString::fromUtf16(kTruckWeekTables);
        return week.hasValue() && !week.isLoading() && container().read(tableRevisionProvider(tables)).hasValue();
    }
    // Waits until the week has settled after a write.
    void settle() {
        spin(30);
        ASSERT_TRUE(spinUntil([this] { return weekShown(); }));
        spin(30);
    }

    WeekCell* cell(const QString& clientId, const QDate& day) { return screen_->table()->cell(clientId, day); }
    TruckChipFace* chipOf(const QString& clientId, const QDate& day) { return cell(clientId, day)->chip()->face(); }

    static void press(QWidget* widget, QEvent::Type type) {
        const QPointF at = QRectF(widget->rect()).center();
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    // What a fast double click delivers: press, release, double-click press, release.
    static void doubleClick(QWidget* widget) {
        press(widget, QEvent::MouseButtonPress);
        press(widget, QEvent::MouseButtonRelease);
        press(widget, QEvent::MouseButtonDblClick);
        press(widget, QEvent::MouseButtonRelease);
    }
    static void tap(QWidget* widget) {
        press(widget, QEvent::MouseButtonPress);
        press(widget, QEvent::MouseButtonRelease);
    }
    static void rightClick(QWidget* widget) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, widget->rect().center(),
                                widget->mapToGlobal(widget->rect().center()));
        QApplication::sendEvent(widget, &event);
    }

    static QDialog* waitDialog(const QString& name) {
        QDialog* found = nullptr;
        spinUntil([&] { return (found = shownDialog<QDialog>(name)) != nullptr; });
        return found;
    }
    static void closeDialogs() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        }
        spin(10);
    }
    QString messageText() {
        for (QLabel* label : window_->findChildren<QLabel*>(QStringLiteral("MessageBarText"))) {
            if (label->isVisible()) return label->text();
        }
        return {};
    }

    qint64 queued() { return count("SELECT count(*) FROM ps_crud"); }
    QVariantList truckRow(const QString& id) {
        const SqlRows found = rows("SELECT status_id, weight_tons FROM deliveries WHERE id = ?", {id});
        if (found.isEmpty()) return {};
        return {found.first().value("status_id"), found.first().value("weight_tons")};
    }

    const QDate today{2026, 3, 11};  // a Wednesday; the week runs Friday 6 to Thursday 12 March
    std::unique_ptr<QWidget> window_;
    DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
    TruckMatrixScreen* screen_ = nullptr;
};

}  // namespace tarvesk::test
