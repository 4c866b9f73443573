// The account screen over a real encrypted session database; the session's actions (SessionControls) are
// the test's own, so each outcome of a resend, a sign-out and the older-data switch can be chosen.

#include "base/features/account/account_screen.h"

#include "base/core/errors/app_errors.h"
#include "base/core/modules/settings_page.h"
#include "base/data/database/local_state.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/switch_button.h"
#include "base/features/widgets/switch_row.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/session_controls.h"
#include "base/providers/sync/sync_info_provider.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/session_world.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// What the test's session answers.
struct Answers {
    std::optional<QString> logout;          // a refusal text, or none to sign out
    // A function and not a plain value, so that a case can also throw, as a lost connection does.
    // No text means the server accepted the change.
    std::function<std::optional<QString>()> resend = [] { return std::nullopt; };
    bool olderDataFails = false;
    bool olderData = false;
    int logouts = 0;
    int olderDataCalls = 0;
};

// The closures share ownership of the answers and read them when called. A test can therefore
// change an answer after the screen is open, and the next click sees it.
SessionControls controlsFor(std::shared_ptr<Answers> answers) {
    SessionControls controls;
    controls.logout = [answers]() -> QCoro::Task<std::optional<QString>> {
        ++answers->logouts;
        co_return answers->logout;
    };
    // The argument is ignored, so the answer is the same for any rejection. An exception from the
    // function leaves through the task to whoever awaits it.
    controls.resend = [answers](QString) -> QCoro::Task<std::optional<QString>> { co_return answers->resend(); };
    controls.loadOlderData = [answers] { return answers->olderData; };
    controls.setOlderData = [answers](bool on) -> QCoro::Task<void> {
        // Counted before the possible throw, so a failed attempt counts too, while olderData
        // changes only on success.
        ++answers->olderDataCalls;
        if (answers->olderDataFails) throw NetworkError(u"connection refused"_s);
        answers->olderData = on;
        co_return;
    };
    controls.connect = []() -> QCoro::Task<void> { co_return; };
    controls.disconnect = []() -> QCoro::Task<void> { co_return; };
    return controls;
}

class AccountScreenTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        world_ = std::make_unique<test::SessionWorld>(path(u"session.sqlite"_s));
        // A new world has no overrides yet, so the next open() must add them again.
        overridden_ = false;
    }
    void TearDown() override {
        // A failed assertion can leave a dialog open, and it would be found by name in the next
        // test. Dialogs are closed first, then the page goes, then the world whose container the
        // screen uses.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->close();
        page_.reset();
        world_.reset();
    }

    // Shows a new screen; the session's overrides count only before the first screen of a world.
    AccountScreen* open(QList<Override> extra = {}, const QSize& size = {720, 900}) {
        // On a second call in the same world this block is skipped, so extra has no effect there.
        if (!overridden_) {
            world_->addOverride(sessionControlsProvider.overrideWithValue(std::optional(controlsFor(answers_))));
            // A fixed default value keeps the screen independent of any real sync activity.
            world_->addOverride(syncInfoProvider.overrideWithValue(SyncInfo{}));
            for (const Override& o : extra) world_->addOverride(o);
            overridden_ = true;
        }
        // Replaces and destroys the previous page with its screen, so pointers returned by an
        // earlier open() are no longer valid.
        page_ = std::make_unique<QWidget>();
        page_->setObjectName(u"Page"_s);
        // The page owns the host as its child, and message() finds it again through the page.
        new MessageBarHost(page_.get());
        auto* column = new QVBoxLayout(page_.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* screen = new AccountScreen(world_->container(), page_.get());
        column->addWidget(screen);
        page_->resize(size);
        page_->show();
        test::spin(20);
        return screen;
    }

    void addRejection(const QString& id, const QString& reason, qint64 createdMs) {
        world_->exec(u"INSERT INTO upload_rejections (id, payload, reason, created_at) VALUES (?, '[]', ?, ?)"_s,
                     {id, reason, createdMs});
    }
    SqlRows rejections() { return world_->all(u"SELECT id, reason FROM upload_rejections ORDER BY id"_s); }
    // Visibility is taken relative to the page, so rows that were hidden while waiting for
    // deletion are left out.
    QList<QWidget*> rejectionRows() const {
        QList<QWidget*> shown;
        for (QWidget* row : page_->findChildren<QWidget*>(u"Rejection"_s))
            if (row->isVisibleTo(page_.get())) shown.append(row);
        return shown;
    }
    // The profile row shown (a replaced one may linger hidden until it is deleted).
    ListRow* profileRow() const {
        for (ListRow* row : page_->findChildren<ListRow*>(u"ProfileRow"_s))
            if (row->isVisibleTo(page_.get())) return row;
        return nullptr;
    }
    QString message() const {
        MessageBarHost* host = MessageBarHost::of(page_.get());
        return host && host->current() ? host->current()->text() : QString();
    }
    // Returns null when no such dialog appears within the limit, so callers check the result
    // before using it.
    static QDialog* waitForDialog(const QString& name) {
        QDialog* found = nullptr;
        test::spinUntil([&] { return (found = test::shownDialog<QDialog>(name)) != nullptr; }, 5000);
        return found;
    }
    // The assertion returns from this helper alone. If the dialog is missing, the failure is
    // recorded and the calling test carries on.
    static void answer(const QString& dialog, const QString& button) {
        QDialog* shown = waitForDialog(dialog);
        ASSERT_NE(shown, nullptr) << dialog.toStdString();
        test::child<QPushButton>(shown, button)->click();
    }

    // Created once per test and kept when a test rebuilds the world, so the answers outlive any
    // single session.
    std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
    std::unique_ptr<test::SessionWorld> world_;
    std::unique_ptr<QWidget> page_;
    bool overridden_ = false;
};

TEST_F(AccountScreenTest, ResendRemovesTheRowOrKeepsItWithTheRightReason) {
    struct Case {
        const char* name;
        std::function<std::optional<QString>()> resend;
        bool kept;
        // Left empty for the accepted case, where no row remains to compare.
        QString reason;   // stored afterwards
        QString message;  // in the message bar
    };
    const QList<Case> cases = {
        {"accepted", [] { return std::nullopt; }, false, {}, u"تم إرسال التغيير."_s},
        {"refused again", [] { return std::optional<QString>(u"permission denied for machines"_s); }, true,
         u"permission denied for machines"_s, u"رفض الخادم التغيير مرة أخرى."_s},
        // Nobody refused anything: the reason the server gave stays, the user learns why nothing happened.
        {"no connection",
         []() -> std::optional<QString> { throw UserMessage(u"لا يوجد اتصال بالخادم."_s); }, true,
         u"old reason"_s, u"لا يوجد اتصال بالخادم."_s},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One screen serves all the cases, so the table is emptied and r1 is put back with its old
        // reason before each of them.
        world_->exec(u"DELETE FROM upload_rejections"_s);
        addRejection(u"r1"_s, u"old reason"_s, world_->now());
        ASSERT_TRUE(test::spinUntil([&] { return rejectionRows().size() == 1; }));
        answers_->resend = c.resend;
        QTest::mouseClick(test::child<QToolButton>(rejectionRows().first(), u"ResendButton"_s), Qt::LeftButton);
        // The message marks the end of the resend, and the table is read only after it. The three
        // texts differ, so a message left from the previous case cannot end the wait early.
        ASSERT_TRUE(test::spinUntil([&] { return message() == c.message; })) << message().toStdString();
        const SqlRows left = rejections();
        ASSERT_EQ(left.size(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(left.first().value(u"reason"_s).toString(), c.reason);
            // The row on screen follows the table with a delay, hence the second wait. fullText()
            // is compared because the visible text may be shortened to fit.
            ASSERT_TRUE(test::spinUntil([&] {
                return !rejectionRows().isEmpty() &&
                       test::child<ElidedLabel>(rejectionRows().first(), u"RejectionReason"_s)->fullText() == c.reason;
            }));
        } else {
            EXPECT_TRUE(test::spinUntil([&] { return rejectionRows().isEmpty(); }));
        }
    }
}

TEST_F(AccountScreenTest, RemovingARefusedChangeAsksFirst) {
    addRejection(u"r1"_s, u"denied"_s, world_->now() - 1000);
    addRejection(u"r2"_s, u"also denied"_s, world_->now());
    open();
    ASSERT_TRUE(test::spinUntil([&] { return rejectionRows().size() == 2; }));
    // Newest first.
    EXPECT_EQ(rejectionRows().first()->property("rejectionId").toString(), u"r2"_s);

    QTest::mouseClick(test::child<QToolButton>(rejectionRows().first(), u"RemoveButton"_s), Qt::LeftButton);
    answer(u"ConfirmDialog"_s, u"CancelButton"_s);
    // Nothing should happen after a cancel, so there is no event to wait for. The pause gives a
    // wrong removal time to reach the table.
    test::spin(50);
    EXPECT_EQ(rejections().size(), 2);

    // The first row is still r2, so confirming must delete that one and leave r1.
    QTest::mouseClick(test::child<QToolButton>(rejectionRows().first(), u"RemoveButton"_s), Qt::LeftButton);
    answer(u"ConfirmDialog"_s, u"ConfirmButton"_s);
    ASSERT_TRUE(test::spinUntil([&] { return rejectionRows().size() == 1; }));
    EXPECT_EQ(rejections().first().value(u"id"_s).toString(), u"r1"_s);
}

TEST_F(AccountScreenTest, SignOutAsksThenSignsOutOrShowsTheRefusal) {
    open();
    auto* signOut = test::child<QPushButton>(page_.get(), u"SignOutButton"_s);

    signOut->click();
    answer(u"ConfirmDialog"_s, u"CancelButton"_s);
    test::spin(50);
    // The session must not be asked to sign out until the question is confirmed.
    EXPECT_EQ(answers_->logouts, 0);

    const QString refusal = u"توجد تغييرات لم تُرفع بعد. اتصل بالإنترنت وانتظر المزامنة قبل تسجيل الخروج، حتى لا تضيع."_s;
    // Set before the click, because the answer is read when logout runs.
    answers_->logout = refusal;
    signOut->click();
    QDialog* ask = waitForDialog(u"ConfirmDialog"_s);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(test::child<QPushButton>(ask, u"ConfirmButton"_s)->text(), u"خروج"_s);
    EXPECT_EQ(ask->windowTitle(), u"تسجيل الخروج؟"_s);
    test::child<QPushButton>(ask, u"ConfirmButton"_s)->click();
    QDialog* refused = waitForDialog(u"LogoutRefusedDialog"_s);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->windowTitle(), AccountScreen::logoutRefusedTitle());
    EXPECT_EQ(test::child<QLabel>(refused, u"DialogText"_s)->text(), refusal);
    test::child<QPushButton>(refused, u"OkButton"_s)->click();
    EXPECT_TRUE(test::spinUntil([] { return !test::shownDialog<QDialog>(u"LogoutRefusedDialog"_s); }));
    // One call for one confirmed question: closing the refusal dialog must not try again.
    EXPECT_EQ(answers_->logouts, 1);

    // No text now means success. The count goes from 1 to 2 as logout starts, so the later pause
    // leaves time for a refusal dialog to show up if one were raised.
    answers_->logout.reset();
    signOut->click();
    answer(u"ConfirmDialog"_s, u"ConfirmButton"_s);
    ASSERT_TRUE(test::spinUntil([&] { return answers_->logouts == 2; }));
    test::spin(50);
    EXPECT_EQ(test::shownDialog<QDialog>(u"LogoutRefusedDialog"_s), nullptr);
}

TEST_F(AccountScreenTest, AFailedOlderDataSwitchShowsWhyAndGoesBack) {
    open();
    auto* row = test::child<SwitchRow>(page_.get(), u"OlderDataSwitch"_s);
    EXPECT_FALSE(row->isChecked());

    answers_->olderDataFails = true;
    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    // The count rises at the start of the call, before its outcome is known. Waiting for the row
    // to be enabled as well makes sure the result has been applied to the switch.
    ASSERT_TRUE(test::spinUntil([&] { return answers_->olderDataCalls == 1 && row->isEnabled(); }));
    EXPECT_FALSE(row->isChecked());
    EXPECT_FALSE(message().isEmpty());
    // The user gets a message, but not the raw text carried by the NetworkError.
    EXPECT_FALSE(message().contains(u"connection refused"_s));

    answers_->olderDataFails = false;
    // The same click now succeeds, which also shows that the earlier failure left the switch
    // usable.
    QTest::mouseClick(row->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return answers_->olderDataCalls == 2 && row->isEnabled(); }));
    EXPECT_TRUE(row->isChecked());
    EXPECT_TRUE(answers_->olderData);
}

TEST_F(AccountScreenTest, TheRecoveryNoteShowsForAWholeNumberAndGoesWhenDismissed) {
    const struct {
        const char* stored;
        // Whether the card is expected. "12.5" is a number but not a whole one, so it is treated
        // like plain text and shows no card.
        bool shown;
    } cases[] = {{"1741597200000", true}, {"yesterday", false}, {"12.5", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The fixture's own steps are run by hand so that each value meets a new world and a new
        // first screen. The value is written before open(), as the screen is to find it already
        // stored.
        TearDown();
        SetUp();
        test::await(LocalState::write(world_->db(), u"local_database_recovered_at"_s, QString::fromLatin1(c.stored)));
        open();
        // Looks the card up anew on each call, and gives null both when it is absent and when it
        // is merely hidden.
        const auto card = [&] {
            QWidget* found = page_->findChild<QWidget*>(u"RecoveryCard"_s);
            return found && found->isVisibleTo(page_.get()) ? found : nullptr;
        };
        // An expected card ends the wait as soon as it appears, so its limit can be long.
        // Expecting none always uses up the whole limit, which is why that one is short.
        EXPECT_EQ(test::spinUntil([&] { return card() != nullptr; }, c.shown ? 5000 : 200), c.shown);
        if (!c.shown) continue;
        QTest::mouseClick(test::child<QPushButton>(card(), u"RecoveryDoneButton"_s), Qt::LeftButton);
        EXPECT_TRUE(test::spinUntil([&] { return card() == nullptr; }));
        // Dismissing has to delete the stored value and not just hide the card, or the note would
        // be back the next time the screen opens.
        EXPECT_EQ(test::await(LocalState::read(world_->db(), u"local_database_recovered_at"_s)), std::nullopt);
    }
}

TEST_F(AccountScreenTest, ProfileAndSectionsFollowTheSession) {
    world_->exec(u"INSERT INTO profiles (id, username, display_name, role_id, active) VALUES ('u1', 'salma', "
                 u"'سلمى حسن', 'r', 1)"_s);
    // One module with one settings page is enough to bring up the section for other settings. The
    // page's second field stays empty because the test never opens it.
    AppModule module;
    module.settingsPages = {SettingsPage{u"صفحة الوحدة"_s, {}}};
    AccountScreen* screen = open({appModulesProvider.overrideWithValue(QList<AppModule>{module})});
    // The profile is read from the database after the screen is shown, so the row may first carry
    // another title or be missing.
    ASSERT_TRUE(test::spinUntil([&] { return profileRow() && profileRow()->title() == u"سلمى حسن"_s; }));
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel* label : profileRow()->findChildren<QLabel*>()) all << label->text();
        return all;
    }();
    // The line starts with U+200F, the right-to-left mark. Without it the Latin user name would
    // make the text's base direction left-to-right and put the parts in the wrong order.
    EXPECT_TRUE(texts.contains(u"\u200Fsalma · نسخة التطبيق 1.0.0"_s)) << texts.join(u'|').toStdString();
    EXPECT_NE(screen->findChild<QWidget*>(u"OtherSettingsHeader"_s), nullptr);
}

TEST_F(AccountScreenTest, Pictures) {
    world_->exec(u"INSERT INTO profiles (id, username, display_name, role_id, active) VALUES ('u1', 'salma', "
                 u"'سلمى حسن', 'r', 1)"_s);
    test::await(LocalState::write(world_->db(), u"local_database_recovered_at"_s, QString::number(world_->now())));
    // A long reason in Latin script puts the narrow layout to the test, where clipping is most
    // likely.
    addRejection(u"r1"_s, u"new row violates row-level security policy for table \"machines\""_s, world_->now());
    for (const QSize size : {QSize(1280, 900), QSize(420, 900)}) {
        SCOPED_TRACE(size.width());
        // The second size builds a new page in the same world, so the profile, the recovery time
        // and the rejection are still stored.
        AccountScreen* screen = open({}, size);
        // The three parts load separately, and a picture taken before all of them are there would
        // check an incomplete screen.
        ASSERT_TRUE(test::spinUntil([&] {
            return !rejectionRows().isEmpty() && page_->findChild<QWidget*>(u"RecoveryCard"_s) != nullptr &&
                   profileRow() && profileRow()->title() == u"سلمى حسن"_s;
        }));
        test::spin(50);
        EXPECT_EQ(test::clippedTexts(screen), QStringList());
        // The width picks the file name: 1280 is above 600 and gives account_wide.png, 420 is not
        // and gives account_narrow.png.
        test::saveScreen(page_.get(), u"account/account_%1.png"_s.arg(size.width() > 600 ? u"wide"_s : u"narrow"_s));
    }
}

}  // namespace
}  // namespace tarvesk
