/*
 * Checks what a receipt photo view loads and shows, using real widgets and a photo source that
 * counts its calls. The first test follows one photo from waiting to uploaded and counts the
 * loads. The second builds a view for each combination of id, path and size, waits until none is
 * loading, and compares state, message and colour. The last checks the pixels of the small picture
 * made from a picked file. Stored and local pictures have different colours, which is how the
 * tests tell the source.
 */
#include "receipts/features/receipts/receipt_photo.h"

#include "tests/receipts/features/receipts_views_fixture.h"

#include <gtest/gtest.h>
#include <QLabel>

namespace tarvesk {
namespace {

using Shown = ReceiptPhoto::Shown;

// The colour in the middle of the decoded picture, to tell which source was shown.
QColor middleOf(const ReceiptPhoto& photo) {
    // Needs a decoded picture, so it is meant for views that have reached the picture state.
    const QImage& picture = photo.picture();
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

// Loose bounds instead of exact colours, because JPEG shifts them a little: a red that comes back
// as 250, 5, 5 still passes.
bool reddish(const QColor& c) { return c.red() > 200 && c.blue() < 60; }
bool bluish(const QColor& c) { return c.blue() > 200 && c.red() < 60; }

class ReceiptPhotoTest : public test::ReceiptsViewsTest {};

TEST_F(ReceiptPhotoTest, LoadsOncePerKeyAndAgainWhenTheUploadStatusChanges) {
    const QString id = addPhoto(UploadStatus::local);
    // The waiting uploads are known before the view is built, so its first key already holds the
    // upload status and a single load is expected.
    ASSERT_TRUE(waitingKnown(id));
    QWidget page;
    auto* photo = new ReceiptPhoto(*container_, id, std::nullopt, false, PhotoFit::cover, &page);
    photo->resize(56, 56);
    page.show();
    ASSERT_TRUE(test::spinUntil([&] { return photo->shown() == Shown::picture; }));
    EXPECT_EQ(photos_->thumbnails, 1);
    EXPECT_TRUE(reddish(middleOf(*photo)));

    // Another photo joining the waiting uploads rebuilds the view with the same key: no new load.
    const QString other = addPhoto(UploadStatus::local);
    ASSERT_TRUE(waitingKnown(other));
    test::spin(50);
    // The same id and path again make an equal key, so the count stays at 1.
    photo->setPhoto(id, std::nullopt);
    EXPECT_EQ(photos_->thumbnails, 1);

    // Its upload ends: it leaves the waiting uploads and the photo is fetched again.
    setRow(id, UploadStatus::uploaded);
    ASSERT_TRUE(test::spinUntil([&] { return photos_->thumbnails == 2; }));
    // The count goes up when the thumbnail is asked for, so the picture has to be awaited
    // separately.
    ASSERT_TRUE(test::spinUntil([&] { return photo->shown() == Shown::picture; }));
    EXPECT_EQ(photo->key()->waiting, std::nullopt);
    // Leaves time for a surplus third load to show itself before the count is checked again.
    test::spin(50);
    EXPECT_EQ(photos_->thumbnails, 2);
    EXPECT_EQ(photos_->fulls, 0);  // lists use thumbnails
}

TEST_F(ReceiptPhotoTest, ShowsTheStoredPhotoOrTheLocalFileAndNeverLetsAFailureOut) {
    const QString stored = addPhoto(UploadStatus::uploaded, Qt::red);
    // Taken on another device, not yet uploaded from there: nothing here to show.
    const QString elsewhere = addPhoto(UploadStatus::local, std::nullopt);
    const QString garbled = addPhoto(UploadStatus::uploaded, std::nullopt);
    // The row says uploaded, but the bytes under its thumbnail name are no picture, so finding the
    // file works and decoding it fails.
    queue_->store().write(ReceiptImages::thumbnailName(garbled), QByteArray("not a jpeg at all"));
    const QString blue = pickedFile("picked.jpg", Qt::blue);
    // Starts with the bytes that open a JPEG, so only decoding can reveal that it is broken. The
    // length 12 is the 11 characters plus the closing zero.
    const QString broken = pickedFile("broken.jpg", QByteArray("\xff\xd8\xff garbage", 12));
    ASSERT_TRUE(waitingKnown(elsewhere));

    const QString notUploaded = QStringLiteral(u"الصورة لم تُرفع بعد من الهاتف الذي التقطها.");
    const QString loadFailed = QStringLiteral(u"تعذر تحميل الصورة. تحقق من الاتصال وحاول مرة أخرى.");
    // The rows fix the order of sources: an id wins over a path, and an empty id counts as none. A
    // text appears only for full photos; the thumbnail of the same missing upload shows its icon
    // alone. The colour check is null where no picture is expected.
    const struct {
        const char* name;
        std::optional<QString> imageId;
        std::optional<QString> path;
        bool full;
        Shown shown;
        QString message;
        bool (*colour)(const QColor&);
    } cases[] = {
        {"id and path: the stored photo", stored, blue, false, Shown::picture, {}, reddish},
        {"empty id and path: the file", QString(), blue, true, Shown::picture, {}, bluish},
        {"full photo not uploaded elsewhere", elsewhere, std::nullopt, true, Shown::cloudOff, notUploaded, nullptr},
        {"thumbnail waiting, its file gone", elsewhere, std::nullopt, false, Shown::cloudOff, {}, nullptr},
        {"bytes that do not decode", garbled, std::nullopt, false, Shown::broken, {}, nullptr},
        {"a file that does not decode", std::nullopt, broken, false, Shown::broken, {}, nullptr},
        {"a file that is not there", std::nullopt, test::TempDirTest::path("none.jpg"), true, Shown::broken, {}, nullptr},
        {"nothing at all, full", std::nullopt, std::nullopt, true, Shown::imageIcon, loadFailed, nullptr},
    };
    QWidget page;
    // Kept in the order of the cases, since the checks below pair them by index. The page is their
    // parent and deletes them.
    QList<ReceiptPhoto*> views;
    for (const auto& c : cases) {
        views << new ReceiptPhoto(*container_, c.imageId, c.path, c.full, PhotoFit::contain, &page);
        views.last()->resize(320, 240);
    }
    page.show();
    ASSERT_TRUE(test::spinUntil([&] {
        for (const ReceiptPhoto* view : views) {
            if (view->shown() == Shown::loading) return false;
        }
        return true;
    }));
    // Index 2 is the full photo that was not uploaded elsewhere; a row added above it would change
    // which view is saved.
    test::saveScreen(views[2], "receipts/receipt-photo-not-uploaded.png");
    for (qsizetype i = 0; i < views.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(views[i]->shown(), c.shown) << c.name;
        EXPECT_EQ(views[i]->message(), c.message) << c.name;
        if (c.colour) {
            EXPECT_TRUE(c.colour(middleOf(*views[i]))) << c.name;
        }
    }
}

TEST_F(ReceiptPhotoTest, PickedImageFillsTheBoxOrShowsTheBrokenIcon) {
    // At 600 by 200 for a box of 100 by 100, cover scales to 300 by 100 and cuts 100 from each
    // side, while contain scales to about 100 by 33 and leaves some 33 empty rows above and below.
    const QString wide = pickedFile("wide.jpg", test::jpegOf(test::halves(600, 200)));
    const QSize box(100, 100);
    const QImage cover = pickedImage(wide, box, PhotoFit::cover).toImage();
    const QImage contain = pickedImage(wide, box, PhotoFit::contain).toImage();
    // The image is measured in device pixels, so the box is multiplied by the ratio.
    ASSERT_EQ(cover.size(), box * cover.devicePixelRatio());
    // Cover crops the sides and fills every corner; contain leaves bands above and below.
    EXPECT_EQ(cover.pixelColor(2, 2).alpha(), 255);
    EXPECT_EQ(contain.pixelColor(50, 2).alpha(), 0);
    EXPECT_EQ(contain.pixelColor(50, 50).alpha(), 255);

    const QImage broken = pickedImage(pickedFile("broken.jpg", QByteArray("nope")), box, PhotoFit::cover).toImage();
    // Counts every pixel that is not fully transparent, which shows that something was drawn
    // without fixing the shape of the icon.
    int inked = 0;
    for (int y = 0; y < broken.height(); ++y) {
        for (int x = 0; x < broken.width(); ++x) inked += broken.pixelColor(x, y).alpha() > 0 ? 1 : 0;
    }
    EXPECT_GT(inked, 30);                               // the icon is drawn
    EXPECT_EQ(broken.pixelColor(2, 2).alpha(), 0);      // and nothing else
}

}  // namespace
}  // namespace tarvesk
