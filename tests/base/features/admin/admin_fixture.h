#pragma once

// The administration screens over a real encrypted session database, shown in a host with the message
// bar and a page stack, driven the way a user does.

#include "base/features/widgets/switch_button.h"
#include "base/features/widgets/switch_row.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/screen_checks.h"
#include "tests/support/session_world.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace tarvesk::test {

using namespace Qt::Literals::StringLiterals;

class AdminFixture : public TempDirTest {
protected:
    static void SetUpTestSuite() { useAppTheme(); }

    void SetUp() override { world_ = std::make_unique<SessionWorld>(path(u"session.sqlite"_s)); }
    void TearDown() override {
        closeDialogs();
        host_.reset();
        world_.reset();
    }

public:
    // The dialog helpers also serve tests with a session of their own.
    static void closeDialogs() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        spin(10);
    }

protected:
    // A role with every right, as the plant's manager has.
    void addManagerRole(const QString& id) {
        world_->exec(
            u"INSERT INTO roles (id, name, display_name_ar, can_view_dashboard, can_view_trucks, "
            u"can_view_stopwatch, can_export, can_review_conflicts, can_manage) VALUES "
            u"(?, 'manager', 'مدير', 1, 1, 1, 1, 1, 1)"_s,
            {id});
    }

    template <typename Screen>
    Screen* open(QSize size = {1280, 900}) {
        host_ = std::make_unique<ScreenHost>(world_->container());
        // Pushed above a page, as the account screen opens it.
        host_->showPage([](QWidget* parent) { return new QWidget(parent); });
        auto* screen = new Screen(world_->container(), host_->pages());
        host_->pages()->push(screen);
        host_->resize(size);
        host_->show();
        spin(30);
        return screen;
    }

    // The visible widgets of that name and type under the host, in layout order.
    template <typename T>
    QList<T*> shown(const QString& name) const {
        QList<T*> found;
        for (T* widget : host_->findChildren<T*>(name))
            if (widget->isVisibleTo(host_.get())) found.append(widget);
        return found;
    }
    template <typename T>
    T* only(const QString& name) const {
        const QList<T*> found = shown<T>(name);
        return found.size() == 1 ? found.first() : nullptr;
    }

public:
    static QDialog* dialog(const QString& name = u"FieldsDialog"_s) {
        QDialog* found = nullptr;
        spinUntil([&] { return (found = shownDialog<QDialog>(name)) != nullptr; });
        return found;
    }
    static QLineEdit* field(QDialog* dialog, const QString& key) { return child<QLineEdit>(dialog, key + u"Field"_s); }
    // Replaces the field's text as typing would (through its filter).
    static void type(QDialog* dialog, const QString& key, const QString& text) {
        QLineEdit* edit = field(dialog, key);
        edit->selectAll();
        edit->insert(text);
    }
    static QString errorOf(QDialog* dialog, const QString& key) {
        auto* error = child<QLabel>(dialog, key + u"Error"_s);
        return error->isVisibleTo(dialog) ? error->text() : QString();
    }
    static void confirm(QDialog* dialog) {
        child<QPushButton>(dialog, u"ConfirmButton"_s)->click();
        spin(10);
    }

    // The value of that property on the nearest ancestor that has it (the card of a row's button).
    static QVariant ancestorProperty(const QWidget* widget, const char* name) {
        for (; widget; widget = widget->parentWidget())
            if (widget->property(name).isValid()) return widget->property(name);
        return {};
    }
    // The visible widget of that name whose card or row carries that property value.
    template <typename T>
    T* within(const QString& name, const char* property, const QString& value) const {
        for (T* widget : shown<T>(name))
            if (ancestorProperty(widget, property).toString() == value) return widget;
        return nullptr;
    }

protected:
    QString message() const { return host_->message(); }
    int count(const QString& sql) { return world_->all(sql).first().first().toInt(); }

    std::unique_ptr<SessionWorld> world_;
    std::unique_ptr<ScreenHost> host_;
    DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

}  // namespace tarvesk::test
