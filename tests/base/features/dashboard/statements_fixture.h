#pragma once

// For the client statements tests: the trucks session over a real encrypted database with two clients'
// loaded trucks, plans and prices, and the statements screen shown in a window of its own under a
// stand-in for the accounts screen's tabs.

#include "base/features/dashboard/client_statements_screen.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/trucks/truck_screen_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabBar>

namespace tarvesk::test {

class StatementsFixture : public TruckScreenFixture {
protected:
    void SetUp() override {
        TruckScreenFixture::SetUp();
        plantStatuses();
        mill_ = client(QString::fromUtf8("مطحن النور"), 1);
        bakery_ = client(QString::fromUtf8("مخبز الأمل"), 2);
        const QString monthly = plan(mill_, "tons", 100, "2026-01-01");
        exec("INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES (?, 300, 1)", {monthly});
        // 2 March: 10 t at the truck's own 320 and 10 t at the plan's 300; 4 March: two unweighed.
        const QString own = truck(mill_, "2026-03-02", "s-done", 10.0, 1);
        exec("INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES (?, 320, 1)", {own});
        truck(mill_, "2026-03-02", "s-done", 10.0, 2);
        truck(mill_, "2026-03-04", "s-done", QVariant(), 3);
        truck(mill_, "2026-03-04", "s-done", QVariant(), 4);
        truck(mill_, "2026-03-10", "s-new", 10.0, 5);
        // 5 March: the bakery's one loaded truck, without any price.
        truck(bakery_, "2026-03-05", "s-done", 4.0, 6);
    }

    void openStatements(QList<Override> extra = {}) {
        extra << fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_));
        openAs(false, true, std::move(extra));
    }

    ClientStatementsScreen* showStatements(const QSize& size = {1280, 900}) {
        statements_ = showInWindow(size, [](QWidget* parent) {
            auto* tabs = new QTabBar(parent);
            tabs->setObjectName(QStringLiteral("AccountsTabs"));
            tabs->addTab(QString::fromUtf8("الإيصالات"));
            tabs->addTab(QString::fromUtf8("كشوف العملاء"));
            tabs->setCurrentIndex(1);
            return new ClientStatementsScreen(ContainerAnchor::of(parent), tabs, nullptr, parent);
        });
        return statements_;
    }
    bool cardsShown(int n) {
        return spinUntil([&] { return visible<QWidget>("AccountCard").size() == n; });
    }

    template <typename T>
    QList<T*> visible(const char* name) {
        QList<T*> shown;
        for (T* w : window_->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(window_.get())) shown << w;
        }
        return shown;
    }
    // The texts of one card's day rows, cells joined by "|".
    static QStringList dayRows(QWidget* card) {
        QMap<int, QMap<int, QString>> cells;
        for (QLabel* cell : card->findChildren<QLabel*>(QStringLiteral("DayCell")))
            cells[cell->property("row").toInt()][cell->property("column").toInt()] = cell->text();
        QStringList rows;
        for (const auto& row : std::as_const(cells)) rows << QStringList(row.values()).join(u'|');
        return rows;
    }
    static QString labelText(QWidget* card, const char* name) {
        const QLabel* label = card->findChild<QLabel*>(QString::fromLatin1(name));
        return label != nullptr ? label->text() : QString();
    }

    static QAction* entry(ExportMenuButton* menu, const char* name) {
        return menu->menu()->findChild<QAction*>(QString::fromLatin1(name));
    }
    bool choose(ExportMenuButton* menu, const char* name) {
        const int before = delivery_->calls;
        entry(menu, name)->trigger();
        return spinUntil([&] { return delivery_->calls > before; }, 20000);
    }

    QString mill_;
    QString bakery_;
    ClientStatementsScreen* statements_ = nullptr;
    std::shared_ptr<RecordingDelivery> delivery_ = std::make_shared<RecordingDelivery>();
};

}  // namespace tarvesk::test
