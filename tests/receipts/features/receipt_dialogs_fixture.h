/*
 * Sets up a session database, the helper over it, a provider container that hands out this helper,
 * and a shown window with a message bar, in that order because each of the first three is built on
 * the one before. Tests save receipts through the notifier, open dialogs over the window, then
 * find, click and read them by object name. Teardown closes what is still open before it takes the
 * layers down from the top.
 */
#pragma once

// The receipt dialogs over a real encrypted session database with the receipts tables, opened from a
// right-to-left window that holds the message bar.

#include "base/core/state/provider_container.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/database/database_helper_provider.h"
#include "receipts/providers/receipt_providers.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"
#include "tests/support/screen_checks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <optional>

namespace tarvesk::test {

class ReceiptDialogsFixture : public TempDirTest {
protected:
    static void SetUpTestSuite() { useAppTheme(); }

    void SetUp() override {
        // The schema is built from the tables that ReceiptDb syncs; its local table is given to
        // the helper separately.
        sync_ = await(SyncDatabase::open(path("s.sqlite"), "k3y", sessionSchema({}, ReceiptDb::syncedTables())));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*sync_), QList<LocalTable>{ReceiptDb::localTable()});
        container_ =
            std::make_unique<ProviderContainer>(QList<Override>{databaseHelperProvider.overrideWithValue(helper_)});
        window_ = std::make_unique<QWidget>();
        window_->setObjectName(QStringLiteral("Page"));
        window_->setAttribute(Qt::WA_StyledBackground);
        window_->setLayoutDirection(Qt::RightToLeft);
        new MessageBarHost(window_.get());
        window_->resize(1280, 900);
        window_->show();
    }

    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Rejecting gives a flow still waiting on its dialog an answer, and the spin after the
            // loop lets it finish while the window and container still exist.
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
        }
        spin(20);
        window_.reset();
        container_.reset();
        helper_.reset();
        // The container and helper use the database, so it is closed after both are gone. A test
        // may have closed it already, hence the check.
        if (!sync_->isClosed()) await(sync_->close());
    }

    std::shared_ptr<ReceiptsNotifier> receipts() const { return container_->read(receiptsProvider.notifier()); }

    // Date, currency and source are fixed, so receipts differ by amount, reference and category.
    // The result is what the notifier returned, not the receipt built here.
    ExpenseReceipt save(double amount, const QString& reference, const QString& category = {}) {
        const ExpenseReceipt receipt =
            ExpenseReceipt::create(amount, QStringLiteral("EGP"), QDate(2026, 3, 5), reference, category, {}, {},
                                   std::nullopt, {}, ReceiptSource::manual);
        return await(receipts()->add(receipt));
    }

    QString barText() const {
        MessageBarHost* host = MessageBarHost::of(window_.get());
        return host && host->current() ? host->current()->text() : QString();
    }

    // The shown dialog of that name, waited for.
    static QDialog* dialog(const QString& name) {
        QDialog* found = nullptr;
        spinUntil([&] { return (found = shownDialog<QDialog>(name)) != nullptr; });
        return found;
    }

    // Uses the button's own click, which needs no mouse position and does nothing on a disabled
    // button; the short spin lets the results of the click run.
    static void click(const QDialog* dialog, const QString& button) {
        child<QAbstractButton>(dialog, button)->click();
        spin(10);
    }

    // Empty for a label that is missing or hidden inside root, so a test can treat both as not
    // shown. A shortened label gives its full text, so the result does not depend on the width of
    // the dialog.
    static QString shownText(const QWidget* root, const QString& name) {
        const auto* label = root->findChild<QLabel*>(name);
        if (label == nullptr || !label->isVisibleTo(root)) return {};
        if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) return elided->fullText();
        return label->text();
    }

    std::unique_ptr<SyncDatabase> sync_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
    DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

}  // namespace tarvesk::test
