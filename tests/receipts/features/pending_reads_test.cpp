// The pending reads card (where each photo sent for reading stands, its menu, the list scrolling in the
// card, its rows kept by photo id) and what its tap and menu do on the receipts screen's operations.

#include "receipts/features/receipts/pending_reads.h"

#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/visible_rows_view.h"
#include "receipts/data/upload_refusals.h"
#include "receipts/features/receipts/pending_reads_model.h"
#include "receipts/features/receipts/receipts_screen_ops.h"
#include "tests/base/features/ui_support.h"
#include "tests/receipts/features/receipts_world.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// Builds a record in memory and stores nothing. The creation time is fixed at 10:30 local time on
// 18 March 2026, which the card test compares with the time label.
ReceiptImageRecord photo(const QString& id, OcrStatus ocr, UploadStatus upload = UploadStatus::uploaded,
                         std::optional<QString> error = std::nullopt) {
    ReceiptImageRecord row;
    row.id = id;
    row.ocrStatus = ocr;
    row.uploadStatus = upload;
    row.ocrError = std::move(error);
    row.createdAt = QDateTime(QDate(2026, 3, 18), QTime(10, 30)).toMSecsSinceEpoch();
    return row;
}

// A reading that is done, failed or processing decides the text by itself. With pending or none
// the upload decides: an uploaded photo waits for the server, a local or failed one waits to be
// sent. The menu follows the reading alone, and pending is the one state here without reread. So
// none with a failed upload says it waits for the upload, yet still offers all three actions.
TEST(PendingReadsStatus, TextAndMenuFollowTheReadingThenTheUpload) {
    using A = PendingReadAction;
    struct Case {
        OcrStatus ocr;
        UploadStatus upload;
        std::optional<QString> error;
        QString text;
        QList<A> menu;
    };
    const QList<A> all{A::manual, A::reread, A::discard};
    const Case cases[] = {
        {OcrStatus::done, UploadStatus::uploaded, {}, QStringLiteral(u"تمت القراءة — اضغط للمراجعة"), all},
        {OcrStatus::failed, UploadStatus::uploaded, QStringLiteral("quota_exceeded: 50 a day"),
         QStringLiteral(u"وصلت إلى الحد اليومي لقراءة الصور. حاول غداً أو أدخل البيانات يدوياً."), all},
        {OcrStatus::processing, UploadStatus::uploaded, {}, QStringLiteral(u"جاري القراءة على الخادم…"), all},
        {OcrStatus::pending, UploadStatus::uploaded, {}, QStringLiteral(u"بانتظار القراءة على الخادم"),
         {A::manual, A::discard}},
        {OcrStatus::none, UploadStatus::uploaded, {}, QStringLiteral(u"بانتظار القراءة على الخادم"), all},
        {OcrStatus::pending, UploadStatus::local, {},
         QStringLiteral(u"بانتظار رفع الصورة — تُقرأ عند توفر الإنترنت"), {A::manual, A::discard}},
        {OcrStatus::none, UploadStatus::failed, {}, QStringLiteral(u"بانتظار رفع الصورة — تُقرأ عند توفر الإنترنت"),
         all},
    };
    for (const Case& c : cases) {
        // The id is the same in every case because neither function under test is expected to
        // depend on it; a failing case is named by its reading status.
        const ReceiptImageRecord row = photo(QStringLiteral("p"), c.ocr, c.upload, c.error);
        EXPECT_EQ(PendingReads::statusLabel(row), c.text) << toDb(c.ocr).toStdString();
        EXPECT_EQ(PendingReads::menuActions(row), c.menu) << toDb(c.ocr).toStdString();
    }
}

QList<ReceiptImageRecord> photosOf(const QStringList& ids) {
    QList<ReceiptImageRecord> list;
    for (const QString& id : ids) list << photo(id, OcrStatus::pending);
    return list;
}

// Ids come out in row order, so comparing the result checks the order as well as the contents.
QStringList photoIdsOf(const PendingReadsModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) ids << model.record(row).id;
    return ids;
}

// Each case: the list before, the list after; the rows kept follow their photos without a reset.
TEST(PendingReadsModelTest, ANewListMovesKeptRowsWithTheirPhotosAndTellsOnlyWhatChanged) {
    const struct {
        QStringList before;
        QStringList after;
    } cases[] = {
        {{"a", "b", "c"}, {"d", "c", "a"}},  // one gone, one new at the top, two moved
        {{"a", "b", "c", "d"}, {"a", "c"}},  // two gone apart
        {{"a", "b"}, {"a", "b", "c"}},       // one new at the end
        {{"a", "b"}, {}},                     // all gone
        {{}, {"x", "y"}},                     // first fill
    };
    for (const auto& c : cases) {
        PendingReadsModel model;
        model.setRecords(photosOf(c.before));
        // Persistent indexes show whether the model told its views the truth: Qt moves or drops
        // them according to the row changes the model announces. Going from a, b, c to d, c, a,
        // the index for a must travel from row 0 to row 2, the one for c from 2 to 1, and the one
        // for b must become invalid.
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row) kept << QPersistentModelIndex(model.index(row));
        // Watching starts after the first fill, so the count covers the change to the second list
        // alone.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRecords(photosOf(c.after));
        EXPECT_EQ(photoIdsOf(model), c.after) << c.before.join(',').toStdString();
        EXPECT_EQ(resets.count(), 0);
        for (qsizetype i = 0; i < kept.size(); ++i) {
            // Indexes were kept in the order of the first list, so position i in both lists is the
            // same photo.
            const QString id = c.before[i];
            if (c.after.contains(id)) {
                ASSERT_TRUE(kept[i].isValid()) << id.toStdString();
                EXPECT_EQ(model.record(kept[i].row()).id, id);
            } else {
                EXPECT_FALSE(kept[i].isValid()) << id.toStdString();
            }
        }
    }
}

TEST(PendingReadsModelTest, AStatusChangeChangesItsRowAloneAndARepeatedIdResets) {
    PendingReadsModel model;
    model.setRecords(photosOf({"a", "b", "c"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The same ids in the same order with one field changed in the middle: the model has to
    // compare the contents of the records, not just their ids, to notice it.
    QList<ReceiptImageRecord> moved = photosOf({"a", "b", "c"});
    moved[1].ocrStatus = OcrStatus::done;
    model.setRecords(moved);
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index, so this is the row where the change
    // begins.
    EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.record(1).ocrStatus, OcrStatus::done);
    EXPECT_EQ(resets.count(), 0);

    // Two rows with one id cannot be told apart when matching old rows to new ones, so the model
    // falls back to a reset. Both rows are kept; the repeat is not dropped.
    model.setRecords(photosOf({"a", "a"}));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(photoIdsOf(model), (QStringList{"a", "a"}));
}

// The card on a page, with a world of its own database, a local server and a signed-in client
// behind the photo queue. The two callbacks given to the card just note what they were called
// with, in opened_ and menu_, so these tests see which photo was tapped or which action was chosen
// without running the real flows.
class PendingReadsCardTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override {
        world_ = std::make_unique<test::ReceiptsWorld>(path(QStringLiteral("r.sqlite")));
        // The server has to be running before the client is made with its address, and the client
        // has to be signed in before the photo queue can be given its user id.
        ASSERT_TRUE(server_.start(path(QStringLiteral("server.sqlite")))) << server_.output().toStdString();
        manager_ = std::make_unique<test::SignedInClient>(server_.url(), "manager", "s", 5000);
        world_->usePhotoQueue(manager_->client, *manager_->client.currentUserId(), path(QStringLiteral("photos")));
        page_.setLayoutDirection(Qt::RightToLeft);
        card_ = new PendingReads(
            world_->container(), [this](const ReceiptImageRecord& row) { opened_ << row.id; },
            [this](const ReceiptImageRecord& row, PendingReadAction action) { menu_.append({row.id, action}); },
            &page_);
        page_.box()->addWidget(card_);
        page_.box()->addStretch();
    }
    void TearDown() override {
        // The card was built on the world's container, so it goes before the world. Deleting a
        // child takes it out of its parent, so page_ does not delete it a second time.
        delete card_;
        world_.reset();
    }

    // findChildren gives rows in the order of the widget tree, which need not be the order on
    // screen, so they are sorted by their top edge. Hidden row widgets are left out.
    QList<QWidget*> rows() const {
        QList<QWidget*> shown;
        for (QWidget* row : card_->findChildren<QWidget*>(QStringLiteral("PendingReadRow")))
            if (row->isVisible()) shown << row;
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return shown;
    }
    static QString textOf(QWidget* row, const char* name) {
        return test::child<QLabel>(row, QString::fromLatin1(name))->text();
    }

    test::LocalBackend server_;
    std::unique_ptr<test::SignedInClient> manager_;
    std::unique_ptr<test::ReceiptsWorld> world_;
    test::Page page_;
    PendingReads* card_ = nullptr;
    QStringList opened_;
    QList<std::pair<QString, PendingReadAction>> menu_;
};

TEST_F(PendingReadsCardTest, RowsShowTheirStatusInItsColourAndRunTheActions) {
    // One row of each kind: a is being read on the server, and b has not left the device yet. They
    // must show in the order given.
    card_->setRows({photo(QStringLiteral("a"), OcrStatus::processing),
                    photo(QStringLiteral("b"), OcrStatus::pending, UploadStatus::local)});
    page_.resize(420, 500);
    page_.show();
    test::spin(20);
    EXPECT_EQ(test::child<QLabel>(card_, QStringLiteral("PendingReadsTitle"))->text(),
              QStringLiteral(u"صور خط اليد (2)"));
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    // Processing shows the moving bar instead of the time.
    EXPECT_TRUE(test::child<QProgressBar>(shown[0], QStringLiteral("PendingReadProgress"))->isVisible());
    EXPECT_FALSE(test::child<QLabel>(shown[0], QStringLiteral("PendingReadTime"))->isVisible());
    EXPECT_FALSE(test::child<QProgressBar>(shown[1], QStringLiteral("PendingReadProgress"))->isVisible());
    EXPECT_EQ(textOf(shown[1], "PendingReadTime"),
              Fmt::dateTime(QDateTime(QDate(2026, 3, 18), QTime(10, 30))));
    EXPECT_TRUE(textOf(shown[1], "PendingReadStatus").startsWith(QStringLiteral(u"بانتظار رفع الصورة")));
    // The colour is looked for by its hex name inside the style sheet, so the test holds for
    // whatever colour the theme gives to a warning.
    const QString warning = SignalColors::of(card_).warning.color.name();
    EXPECT_TRUE(test::child<QLabel>(shown[1], QStringLiteral("PendingReadStatus"))->styleSheet().contains(warning));

    QTest::mouseClick(shown[1], Qt::LeftButton, {}, QPoint(shown[1]->width() / 2, shown[1]->height() / 2));
    EXPECT_EQ(opened_, QStringList{QStringLiteral("b")});
    QMenu* menu = test::child<QToolButton>(shown[1], QStringLiteral("PendingReadMenu"))->menu();
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral(u"إدخال البيانات يدوياً"), QStringLiteral(u"حذف الصورة")}));
    // A pending reading offers no reread, so the menu has two entries and the last one is the
    // discard.
    menu->actions().last()->trigger();
    ASSERT_EQ(menu_.size(), 1);
    EXPECT_EQ(menu_.first(), std::pair(QStringLiteral("b"), PendingReadAction::discard));
    EXPECT_TRUE(opened_.size() == 1);  // the menu is not a tap on the row

    // The same photo moving on keeps its row (and its loaded thumbnail).
    QWidget* before = shown[1];
    // Photo a leaves and b moves up from the second place to the first with a new status. The
    // widget pointer taken before must still be the one shown, now with the new text and with a
    // third menu entry, because a finished reading can be read again.
    card_->setRows({photo(QStringLiteral("b"), OcrStatus::done)});
    test::spin(20);
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows().first(), before);
    EXPECT_EQ(textOf(before, "PendingReadStatus"), QStringLiteral(u"تمت القراءة — اضغط للمراجعة"));
    EXPECT_EQ(test::child<QToolButton>(before, QStringLiteral("PendingReadMenu"))->menu()->actions().size(), 3);
}

TEST_F(PendingReadsCardTest, APhotoRefusedForGoodSaysWhyInsteadOfWaitingForTheInternet) {
    // A failed upload with no refusal stored still reads as waiting for the internet; the record
    // alone does not tell a lasting refusal from a lost connection.
    card_->setRows({photo(QStringLiteral("b"), OcrStatus::pending, UploadStatus::failed)});
    page_.resize(420, 500);
    page_.show();
    test::spin(20);
    ASSERT_EQ(rows().size(), 1);
    QWidget* row = rows().first();
    EXPECT_TRUE(textOf(row, "PendingReadStatus").startsWith(QStringLiteral(u"بانتظار رفع الصورة")));

    const UploadRefusal refusal{.status = 403, .dropped = false};
    // The refusal goes straight into the database and setRows is not called again, so the row has
    // to pick the reason up by itself. Status 403 becomes the wording about having no permission
    // to upload.
    test::await(UploadRefusals::write(world_->db(), QStringLiteral("b"), refusal));
    ASSERT_TRUE(test::spinUntil(
        [&] { return textOf(row, "PendingReadStatus") == QStringLiteral(u"رفض الخادم الصورة (لا صلاحية لرفعها)"); }));
    // The colour changes together with the text, since this photo is no longer just waiting.
    const QString danger = SignalColors::of(card_).danger.color.name();
    EXPECT_TRUE(test::child<QLabel>(row, QStringLiteral("PendingReadStatus"))->styleSheet().contains(danger));
}

TEST_F(PendingReadsCardTest, ALongListScrollsInsideTheCard) {
    QList<ReceiptImageRecord> many;
    // Eight rows of at least 56 pixels need 448 or more, well over the list's limit of 260.
    for (int i = 0; i < 8; ++i) many << photo(QStringLiteral("p%1").arg(i), OcrStatus::pending);
    card_->setRows(many);
    // The page is far taller than the list's limit, so it is the limit and not a lack of room that
    // makes the list scroll.
    page_.resize(420, 900);
    page_.show();
    test::spin(20);
    auto* list = test::child<QAbstractScrollArea>(card_, QStringLiteral("PendingReadsList"));
    EXPECT_EQ(list->height(), PendingReads::kMaxListHeight);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    // The card is shorter than its rows (all of them, made or not).
    EXPECT_LT(card_->height(), list->verticalScrollBar()->maximum() + list->viewport()->height());

    // Two rows fit under the limit, so the list must shrink to them and have nothing left to
    // scroll, and not keep its earlier height.
    card_->setRows(many.mid(0, 2));
    test::spin(20);
    EXPECT_LT(list->height(), PendingReads::kMaxListHeight);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
}

TEST_F(PendingReadsCardTest, HundredsOfPhotosMakeOnlyTheRowsInViewAndAnUpdateChangesItsRowInPlace) {
    constexpr int kMany = 600;
    QList<ReceiptImageRecord> many;
    for (int i = 0; i < kMany; ++i) many << photo(QStringLiteral("p%1").arg(i), OcrStatus::pending);
    card_->setRows(many);
    page_.resize(420, 900);
    page_.show();
    test::spin(20);
    auto* list = test::child<VisibleRowsView>(card_, QStringLiteral("PendingReadsList"));
    // The list is 260 pixels of rows of at least 56: what shows and the spare rows either side.
    const int bound = PendingReads::kMaxListHeight / 56 + 2 + 2 * VisibleRowsView::kSpareRows;
    // The title counts all the photos, though few of them have a widget.
    EXPECT_EQ(test::child<QLabel>(card_, QStringLiteral("PendingReadsTitle"))->text(),
              QStringLiteral(u"صور خط اليد (600)"));
    // 260 / 56 gives 4 whole rows, 2 more allow for rows cut at the top and bottom, and the spare
    // rows are counted once above and once below. The bound does not depend on the number of
    // photos, so 600 must cost no more widgets than a few dozen would.
    EXPECT_LE(list->madeWidgets().size(), bound);
    ASSERT_FALSE(rows().isEmpty());
    EXPECT_EQ(rows().first()->property("imageId").toString(), QStringLiteral("p0"));

    // One photo moving on: its row shows it, the same widget, and no other row is made again.
    const QList<QWidget*> before = list->madeWidgets();
    QWidget* second = list->rowWidget(1);
    ASSERT_NE(second, nullptr);
    // The whole list is handed over again with one record changed, as a reload would do. The card
    // has to find the one difference by itself.
    many[1] = photo(QStringLiteral("p1"), OcrStatus::done);
    card_->setRows(many);
    test::spin(20);
    EXPECT_EQ(list->rowWidget(1), second);
    EXPECT_EQ(textOf(second, "PendingReadStatus"), QStringLiteral(u"تمت القراءة — اضغط للمراجعة"));
    EXPECT_EQ(test::child<QToolButton>(second, QStringLiteral("PendingReadMenu"))->menu()->actions().size(), 3);
    // Every row made before is still there (a spare row may have come since, on a later turn).
    const QList<QWidget*> after = list->madeWidgets();
    // The check goes one way: each earlier widget must still be made, while additional ones are
    // allowed.
    for (QWidget* made : before) EXPECT_TRUE(after.contains(made));

    // Scrolled to the end, with the focus on a row that goes (it must not pull the list back to a row
    // near it), the last photos are made and the count stays bounded.
    second->setFocus();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    test::spin(20);
    // A row without a widget gives null here, so the last row must have been made by the
    // scrolling. Rows count from 0, so row 599 is photo p599.
    ASSERT_NE(list->rowWidget(kMany - 1), nullptr);
    EXPECT_EQ(list->rowWidget(kMany - 1)->property("imageId").toString(), QStringLiteral("p599"));
    // Row 1 had the focus and must be let go all the same, or the rows kept for focus would come
    // on top of the bound.
    EXPECT_EQ(list->rowWidget(1), nullptr);
    EXPECT_LE(list->madeWidgets().size(), bound);
}

// Saves pictures of the card at a narrow and a wide size with one photo for each of four states:
// read, failed, being read and waiting to be sent. Each photo is one plain colour, so its
// thumbnail is easy to match to its row.
TEST_F(PendingReadsCardTest, Picture) {
    // Photos taken here, so their thumbnails come from the device's store.
    QList<ReceiptImageRecord> shown;
    const struct {
        OcrStatus ocr;
        UploadStatus upload;
        std::optional<QString> error;
        QColor colour;
    } looks[] = {{OcrStatus::done, UploadStatus::uploaded, {}, QColor(0x2e, 0x7d, 0x32)},
                 {OcrStatus::failed, UploadStatus::uploaded, QStringLiteral("ai_unreachable"), QColor(0x15, 0x65, 0xc0)},
                 {OcrStatus::processing, UploadStatus::uploaded, {}, QColor(0xef, 0x6c, 0x00)},
                 {OcrStatus::pending, UploadStatus::local, {}, QColor(0x6a, 0x1b, 0x9a)}};
    for (const auto& look : looks) {
        // The number of photos already shown makes each file name different: picked-0.jpg up to
        // picked-3.jpg.
        const QString file = path(QStringLiteral("picked-%1.jpg").arg(shown.size()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QImage image(900, 1200, QImage::Format_RGB32);
        image.fill(look.colour);
        out.write(test::jpegOf(image));
        // Closed before the queue takes the file, so that the whole JPEG is on disk and not partly
        // in the buffer.
        out.close();
        const QString id = test::await(world_->queue().adopt(file, true));
        // Brings the stored row to the same state as the record shown. A look without an error is
        // written as NULL through an empty QVariant.
        test::await(world_->db().execute(
            QStringLiteral("UPDATE receipt_images SET ocr_status = ?, upload_status = ?, ocr_error = ? WHERE id = ?"),
            {toDb(look.ocr), toDb(look.upload), look.error ? QVariant(*look.error) : QVariant(), id}));
        // The id is the one the queue returned, which ties the row to the stored photo its
        // thumbnail comes from.
        ReceiptImageRecord row = photo(id, look.ocr, look.upload, look.error);
        shown << row;
    }
    card_->setRows(shown);
    page_.showAndSave({420, 520}, QStringLiteral("receipts/pending-reads-narrow.png"), 300);
    page_.showAndSave({900, 520}, QStringLiteral("receipts/pending-reads-wide.png"), 300);
}

// The receipts screen's operations as a test screen: the form records what it was given.
class TestScreen : public QWidget, public ReceiptsScreenOps {
public:
    // The message bar host is a child of this widget, which deletes it; message() finds it again
    // through MessageBarHost::of.
    explicit TestScreen(ProviderContainer& container)
        : container_(container) {
        setLayoutDirection(Qt::RightToLeft);
        new MessageBarHost(this);
    }
    QWidget* context() override { return this; }
    ProviderContainer& container() override { return container_; }
    void snack(const QString& text) override { snacks << text; }
    // Puts the number of receipts into the sentence, so a test can tell from the bar how many were
    // saved: two give the text with 2.
    QString savedMessage(const QList<ExpenseReceipt>& receipts) const override {
        return QStringLiteral(u"تم حفظ %1 إيصالات").arg(receipts.size());
    }
    // Notes the draft and answers false at once, so a flow that opens the form runs to its end
    // with no user. The second argument is ignored.
    QCoro::Task<bool> openForm(ReceiptDraft draft, std::optional<QByteArray>) override {
        forms << draft;
        co_return false;
    }
    QCoro::Task<void> keepFile(QList<ExpenseReceipt>, QByteArray) override { co_return; }
    // Runs the task straight away with no progress dialog and drops its reports. An exception from
    // the task passes on to the flow, since nothing here catches it.
    QCoro::Task<ProgressEnd> runProgress(QString, std::function<QCoro::Task<void>(ProgressReport)> task,
                                         bool) override {
        co_await task([](const ScanProgress&) {});
        co_return ProgressEnd{};
    }
    // Empty both when there is no host and when no bar is showing.
    QString message() {
        MessageBarHost* host = MessageBarHost::of(this);
        return host && host->current() ? host->current()->text() : QString();
    }

    QStringList snacks;
    QList<ReceiptDraft> forms;

private:
    ProviderContainer& container_;
};

// Adds a screen and the flows that work on it to the card's world. The flows open real dialogs, so
// a test starts a flow without awaiting it, finds and answers the dialog, and awaits the flow
// last; awaiting it first would wait for an answer that nobody gives.
class PendingReadFlowsTest : public PendingReadsCardTest {
protected:
    void SetUp() override {
        PendingReadsCardTest::SetUp();
        screen_ = std::make_unique<TestScreen>(world_->container());
        screen_->resize(900, 700);
        screen_->show();
        // The flows are given the screen itself, so they are made after it and taken down before
        // it.
        flows_.emplace(*screen_);
    }
    void TearDown() override {
        // Dialogs are closed first so that none left open by a failed test outlives the screen or
        // shows up in the next test. Then the flows, the screen they use and the world whose
        // container the screen refers to go in that order.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget)) widget->close();
        flows_.reset();
        screen_.reset();
        PendingReadsCardTest::TearDown();
    }

    // Reads the row anew at each call, so a flow starts from what is stored now, and a check after
    // it sees what the flow wrote.
    ReceiptImageRecord stored(const QString& id) {
        const SqlRows found = world_->all(QStringLiteral("SELECT * FROM receipt_images WHERE id = ?"), {id});
        return ReceiptImageRecord::fromMap(found.value(0));
    }
    // Without the invalidation the provider could answer with the list it already holds, and a
    // change just made in the database would be missed.
    QStringList pending() {
        world_->container().invalidate(pendingReadsProvider);
        QStringList ids;
        for (const ReceiptImageRecord& row : test::await(world_->container().future(pendingReadsProvider)))
            ids << row.id;
        return ids;
    }
    static QDialog* dialog(const QString& name) {
        QDialog* found = nullptr;
        // The assignment inside the condition keeps the dialog that ended the wait; if none
        // appears, null is returned.
        test::spinUntil([&] { return (found = test::shownDialog<QDialog>(name)) != nullptr; });
        return found;
    }
    static void press(QDialog* dialog, const QString& button) {
        // A failed ASSERT leaves this helper but not the test that called it, so tests that go on
        // to use the dialog check it themselves as well.
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(test::child<QAbstractButton>(dialog, button), Qt::LeftButton);
    }

    std::unique_ptr<TestScreen> screen_;
    std::optional<PendingReadFlows> flows_;
};

TEST_F(PendingReadFlowsTest, AReadingWithThreeEntriesOpensTheReviewAndSavesTheTickedOnesWithThePhoto) {
    // The amounts come as a whole number, as text in quotes and as a decimal. All three must count
    // as entries, since the review is expected to show three ticks.
    const QString result = QStringLiteral(
        u"{\"raw_text\": \"مكتبة\", \"entries\": [{\"amount\": 85, \"reference_no\": \"R-1\"},"
        u" {\"amount\": \"240\", \"reference_no\": \"R-2\"}, {\"amount\": 12.5, \"reference_no\": \"R-3\"}]}");
    const QString id = world_->addPhoto(UploadStatus::uploaded, OcrStatus::done, result);
    ASSERT_EQ(pending(), QStringList{id});
    // Left running: the flow waits for the review dialog, which is answered below.
    auto run = flows_->openRead(stored(id));
    QDialog* review = dialog(QStringLiteral("DraftsReviewDialog"));
    ASSERT_NE(review, nullptr);
    const QList<QCheckBox*> ticks = review->findChildren<QCheckBox*>(QStringLiteral("DraftTick"));
    ASSERT_EQ(ticks.size(), 3);
    // The click is aimed by position, so the next line checks that it landed; a miss would leave
    // all three ticked and save one receipt too many.
    QTest::mouseClick(ticks[1], Qt::LeftButton, {}, QPoint(8, ticks[1]->height() / 2));
    ASSERT_FALSE(ticks[1]->isChecked());
    press(review, QStringLiteral("SaveButton"));
    test::await(std::move(run));
    // R-2 was unticked, so two of the three are saved, both tied to the photo and marked as read
    // from handwriting. The count over the whole table then shows that nothing else was saved
    // beside them.
    EXPECT_EQ(world_->count(QStringLiteral("SELECT count(*) FROM expenses_receipts WHERE image_id = ? AND source = "
                                           "'handwritten_ai' AND reference_no IN ('R-1', 'R-3')"),
                            {id}),
              2);
    EXPECT_EQ(world_->count(QStringLiteral("SELECT count(*) FROM expenses_receipts")), 2);
    EXPECT_EQ(screen_->message(), QStringLiteral(u"تم حفظ 2 إيصالات"));
    // Once receipts are saved from a photo, it is no longer waiting for the user and leaves the
    // list.
    EXPECT_EQ(pending(), QStringList());
    EXPECT_TRUE(screen_->forms.isEmpty());
}

TEST_F(PendingReadFlowsTest, ReadingsWithNoneOrOneEntryOpenTheFormWithThePhoto) {
    // A reading that found text but no entries is not an error: the user is told, and the form
    // opens with the raw text so that it is not lost.
    const QString none = world_->addPhoto(UploadStatus::uploaded, OcrStatus::done,
                                          QStringLiteral(u"{\"raw_text\": \"خط غير واضح\", \"entries\": []}"));
    test::await(flows_->openRead(stored(none)));
    EXPECT_EQ(screen_->snacks,
              QStringList{QStringLiteral(u"لم يتم العثور على مصروفات في الصورة. أدخل البيانات يدوياً.")});
    ASSERT_EQ(screen_->forms.size(), 1);
    // The whole draft is compared, so any field not set here must still have its default value.
    ReceiptDraft expected;
    expected.rawText = QStringLiteral(u"خط غير واضح");
    expected.source = ReceiptSource::handwrittenAi;
    expected.imageId = none;
    EXPECT_EQ(screen_->forms.first(), expected);

    // A single entry goes straight to the form, with no review dialog to answer; that is why this
    // flow can be awaited at once. The currency is written in lower case here and must arrive as
    // USD.
    const QString one = world_->addPhoto(UploadStatus::uploaded, OcrStatus::done,
                                         QStringLiteral("{\"entries\": [{\"amount\": 40, \"currency\": \"usd\"}]}"));
    test::await(flows_->openRead(stored(one)));
    ASSERT_EQ(screen_->forms.size(), 2);
    EXPECT_EQ(screen_->forms.last().amount, 40.0);
    EXPECT_EQ(screen_->forms.last().currency, QStringLiteral("USD"));
    EXPECT_EQ(screen_->forms.last().imageId, one);
}

TEST_F(PendingReadFlowsTest, ABadStoredResultIsAFailureWhoseRetryAsksForANewReading) {
    // The reading is marked as done, but its stored text cannot be parsed. The user sees this as a
    // failed reading with its own message, not as an empty form.
    const QString id = world_->addPhoto(UploadStatus::uploaded, OcrStatus::done, QStringLiteral("not json"));
    auto run = flows_->openRead(stored(id));
    QDialog* error = dialog(QStringLiteral("ScanErrorDialog"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(test::child<QLabel>(error, QStringLiteral("ScanErrorMessage"))->text(),
              QStringLiteral(u"نتيجة القراءة ليست بالشكل المتوقع."));
    press(error, QStringLiteral("RetryButton"));
    test::await(std::move(run));
    // Retry does not read the photo on the spot. It puts the reading back to pending and says so
    // in the bar, and the form stays closed.
    EXPECT_EQ(stored(id).ocrStatus, OcrStatus::pending);
    EXPECT_EQ(screen_->message(), QStringLiteral(u"ستُقرأ الصورة من جديد."));
    EXPECT_TRUE(screen_->forms.isEmpty());
}

// Filling in by hand and simply dismissing the error dialog lead to the same place, so a photo
// that cannot be read still ends at the form.
TEST_F(PendingReadFlowsTest, AFailedReadingAnsweredByHandOrDismissedOpensTheFormWithThePhoto) {
    const QString id = world_->addPhoto(UploadStatus::uploaded, OcrStatus::failed, std::nullopt,
                                        QStringLiteral("ai_blocked: safety"));
    // Both rounds use the same photo. That works because neither answer changes its stored status,
    // which the last check confirms.
    for (const bool dismiss : {false, true}) {
        auto run = flows_->openRead(stored(id));
        QDialog* error = dialog(QStringLiteral("ScanErrorDialog"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(test::child<QLabel>(error, QStringLiteral("ScanErrorMessage"))->text(),
                  QStringLiteral(u"خدمة الذكاء الاصطناعي رفضت الصورة."));
        // The stored error is split at the colon: ai_blocked chooses the message, and the rest,
        // safety, is shown as the detail.
        EXPECT_EQ(test::child<QLabel>(error, QStringLiteral("ScanErrorDetail"))->text(), QStringLiteral("safety"));
        if (dismiss) {
            error->reject();
        } else {
            press(error, QStringLiteral("ManualButton"));
        }
        test::await(std::move(run));
    }
    ASSERT_EQ(screen_->forms.size(), 2);
    for (const ReceiptDraft& form : screen_->forms) {
        // Nothing was read, so the draft counts as typed by hand: no amount, no date and EGP as
        // the currency, but still linked to the photo.
        EXPECT_EQ(form.source, ReceiptSource::manual);
        EXPECT_EQ(form.imageId, id);
        EXPECT_FALSE(form.amount);
        EXPECT_FALSE(form.date);
        EXPECT_EQ(form.currency, QStringLiteral("EGP"));
    }
    EXPECT_EQ(stored(id).ocrStatus, OcrStatus::failed);
}

// There is nothing to open yet, so the flow ends without a dialog and repeats the text that the
// card shows for a pending reading with a local upload.
TEST_F(PendingReadFlowsTest, APhotoNotReadYetShowsWhereItStands) {
    const QString id = world_->addPhoto(UploadStatus::local, OcrStatus::pending);
    test::await(flows_->openRead(stored(id)));
    EXPECT_EQ(screen_->snacks, QStringList{QStringLiteral(u"بانتظار رفع الصورة — تُقرأ عند توفر الإنترنت")});
    EXPECT_TRUE(screen_->forms.isEmpty());
}

TEST_F(PendingReadFlowsTest, ARereadOrADiscardReloadsThePendingListOnce) {
    const QString id = world_->addPhoto(UploadStatus::uploaded, OcrStatus::failed, QString());
    ASSERT_EQ(pending(), QStringList{id});
    int reloads = 0;
    // Each step into the loading state counts as one reload; the value that follows it is not
    // counted.
    const Subscription counting = world_->container().listen(
        pendingReadsProvider, [&reloads](const auto& next) { reloads += next.isLoading() ? 1 : 0; });
    test::spin(100);
    // Loading caused by starting to listen is over by now and must not be counted as part of the
    // reread.
    reloads = 0;
    test::await(flows_->pendingAction(stored(id), PendingReadAction::reread));
    // At least one reload must have begun and the last one finished. Looking at the loading state
    // alone could pass before the reload had started.
    ASSERT_TRUE(test::spinUntil([&] { return reloads >= 1 && !world_->container().read(pendingReadsProvider).isLoading(); }));
    test::spin(300);  // room for a second reload
    EXPECT_EQ(reloads, 1);

    // Set back to zero before the discard starts, so that its reload is counted apart from the one
    // for the reread.
    reloads = 0;
    // The discard waits for its confirm dialog, so it is awaited after the button is pressed.
    auto discard = flows_->pendingAction(stored(id), PendingReadAction::discard);
    press(dialog(QStringLiteral("ConfirmDialog")), QStringLiteral("ConfirmButton"));
    test::await(std::move(discard));
    ASSERT_TRUE(test::spinUntil([&] { return reloads >= 1 && !world_->container().read(pendingReadsProvider).isLoading(); }));
    test::spin(300);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(world_->container().read(pendingReadsProvider).valueOrNull().value_or(QList<ReceiptImageRecord>()).isEmpty());
}

// Runs the same discard twice on one photo, first refused and then confirmed, so the second part
// also shows that a refusal leaves the photo fit to be discarded later.
TEST_F(PendingReadFlowsTest, DiscardAsksFirstAndOnlyAYesDeletesThePhoto) {
    const QString id = world_->addPhoto(UploadStatus::uploaded, OcrStatus::done, QStringLiteral("{}"));
    auto declined = flows_->pendingAction(stored(id), PendingReadAction::discard);
    QDialog* ask = dialog(QStringLiteral("ConfirmDialog"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(test::child<QLabel>(ask, QStringLiteral("DialogText"))->text(),
              QStringLiteral(u"تُحذف الصورة وما قُرئ منها. لا يمكن التراجع."));
    press(ask, QStringLiteral("CancelButton"));
    test::await(std::move(declined));
    // Read again from the database, so this shows that nothing was deleted, not just that an old
    // list still holds the photo.
    EXPECT_EQ(pending(), QStringList{id});

    auto confirmed = flows_->pendingAction(stored(id), PendingReadAction::discard);
    press(dialog(QStringLiteral("ConfirmDialog")), QStringLiteral("ConfirmButton"));
    test::await(std::move(confirmed));
    // The row stays in the table with deleted_at set, so the count is 1 and not 0; the pending
    // list leaves such rows out.
    EXPECT_EQ(world_->count(QStringLiteral("SELECT count(*) FROM receipt_images WHERE id = ? AND deleted_at IS NOT NULL"),
                            {id}),
              1);
    EXPECT_EQ(screen_->message(), QStringLiteral(u"تم حذف الصورة"));
    EXPECT_EQ(pending(), QStringList());
}

}  // namespace
}  // namespace tarvesk
