/*
 * Checks how photo bytes become a size-limited JPEG with a thumbnail, and how the results are kept
 * on disk. The compressor tests draw their input or load it from fixture files, compress it,
 * decode the output again and compare sizes and sampled colours, with margins because JPEG is
 * lossy. Damaged or foreign input must end in a FormatError. The store tests work in a directory
 * below a temporary root and cover replacement, refused names and a write that fails midway. The
 * last test pins which receipt ids are usable.
 */
#include "receipts/data/photo_compressor.h"
#include "receipts/data/local_receipt_files.h"
#include "receipts/data/photo_store.h"

#include "base/core/errors/app_errors.h"
#include "tests/support/async.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QUuid>

#include <sys/resource.h>

#include <csignal>
#include <optional>

namespace tarvesk {
namespace {

// Unreadable bytes give a null image of size 0 x 0, so a size check on the result fails plainly.
// An orientation tag is not applied here, which lets a test see the pixels as stored.
QImage decoded(const QByteArray& jpeg) { return QImage::fromData(jpeg, "JPG"); }

TEST(PhotoCompressorTest, FitsTheLongEdgeAndMakesTheThumbnail) {
    struct Case {
        QSize in, full, thumb;
    };
    // The long edge is limited to 1600 for the full photo and 240 for the thumbnail, and the other
    // side follows: 4000 x 3000 scales by 0.4 to 1600 x 1200 and by 0.06 to 240 x 180.
    const QList<Case> cases{
        {{4000, 3000}, {1600, 1200}, {240, 180}},
        {{1200, 1600}, {1200, 1600}, {180, 240}},
        {{200, 100}, {200, 100}, {200, 100}},  // never enlarged
    };
    for (const Case& c : cases) {
        // This goes through shrinkPhoto and waits for its result; the other tests call
        // PhotoCompressor::compress directly.
        const CompressedPhoto photo = test::await(shrinkPhoto(test::jpegOf(test::halves(c.in.width(), c.in.height()))));
        EXPECT_EQ(decoded(photo.full).size(), c.full) << c.in.width();
        EXPECT_EQ(decoded(photo.thumbnail).size(), c.thumb) << c.in.width();
        EXPECT_LE(photo.full.size(), PhotoCompressor::kTargetBytes);
    }
}

TEST(PhotoCompressorTest, ASidewaysPhotoComesOutUprightInBothEncodings) {
    // Stored 400 x 200 with red on the left; turned clockwise the red half is on top.
    const QByteArray tagged = test::withOrientation(test::jpegOf(test::halves(400, 200)), 6);
    const CompressedPhoto photo = PhotoCompressor::compress(tagged);
    for (const QImage& image : {decoded(photo.full), decoded(photo.thumbnail)}) {
        // A picture left sideways would be wider than high. Stopping here keeps the colour checks
        // below from reporting the same cause again.
        ASSERT_GT(image.height(), image.width());
        // The samples lie an eighth of the height from each end, far from the colour boundary in
        // the middle, where JPEG and scaling blend red into blue. In the 200 x 400 result they are
        // rows 50 and 350, with the boundary at 200.
        const QColor top = image.pixelColor(image.width() / 2, image.height() / 8);
        const QColor bottom = image.pixelColor(image.width() / 2, image.height() * 7 / 8);
        EXPECT_GT(top.red(), 200);
        EXPECT_LT(top.blue(), 60);
        EXPECT_GT(bottom.blue(), 200);
    }
    // The encodings carry no orientation of their own: read as stored, they are already upright.
    EXPECT_EQ(decoded(photo.full).size(), QSize(200, 400));
}

TEST(PhotoCompressorTest, ADetailedPhotoLowersQualityThenShrinksByStepsNeverBelow800) {
    // The noise already fits the 1600 limit, so a smaller result can come only from the byte
    // target, which noise makes hard to reach.
    const CompressedPhoto photo = PhotoCompressor::compress(test::jpegOf(test::noise(1600, 1200), 95));
    const int longEdge = decoded(photo.full).width();
    // Each step multiplies the long edge by 0.85: 1600, 1360, 1156, 983, 836. The next would be
    // about 711, below 800, so 836 is the last. 1600 is not in the list because this photo must
    // shrink at least once.
    EXPECT_TRUE(QList<int>({1360, 1156, 983, 836}).contains(longEdge)) << longEdge;
    // At the last step the photo may stay over the byte target, since the lower bound on its size
    // wins.
    EXPECT_TRUE(photo.full.size() <= PhotoCompressor::kTargetBytes || longEdge == 836) << photo.full.size();
    EXPECT_EQ(decoded(photo.thumbnail).width(), 240);
}

TEST(PhotoCompressorTest, AWholeJpegWithBytesAfterItsEndIsStillRead) {
    const QByteArray whole = test::jpegOf(test::halves(400, 300));
    // The check for a complete file may not insist that the end marker is the very last thing in
    // the data, yet a file that lacks the marker must still be refused, as the tests of cut files
    // show.
    EXPECT_EQ(decoded(PhotoCompressor::compress(whole + QByteArray(100, '\0')).full).size(), QSize(400, 300));
}

TEST(PhotoCompressorTest, APhotoOfAbout39MegapixelsIsStillRead) {
    QImage big(7200, 5400, QImage::Format_RGB32);  // 155 MB decoded whole: over the 128 MiB limit
    big.fill(QColor(30, 120, 200));
    const CompressedPhoto photo = PhotoCompressor::compress(test::jpegOf(big, 50));
    // 7200 x 5400 pixels at 4 bytes each are 155,520,000 bytes, against 134,217,728 for 128 MiB.
    // The expected size is the usual one: 5400 x 1600 / 7200 = 1200.
    EXPECT_EQ(decoded(photo.full).size(), QSize(1600, 1200));
}

TEST(PhotoCompressorTest, WhatShowsThroughAPngComesOutWhiteNotBlack) {
    // Transparent all round (libpng keeps those pixels as transparent black), an opaque red square in
    // the middle and a half-transparent blue strip at the top.
    QImage drawn(800, 600, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the background has to be set before anything is
    // drawn over it.
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.fillRect(300, 200, 200, 200, Qt::red);
    painter.fillRect(0, 0, 800, 100, QColor(0, 0, 255, 128));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(drawn.save(&buffer, "PNG"));

    const CompressedPhoto photo = PhotoCompressor::compress(png);
    for (const QImage& image : {decoded(photo.full), decoded(photo.thumbnail)}) {
        SCOPED_TRACE(image.width());
        // Positions are shares of the width and height, so the same points serve the full photo
        // and the thumbnail. The strip sample at 0.08 is row 48 of 600 or row 14 of 180, inside
        // the strip in both.
        const auto at = [&](double x, double y) { return image.pixelColor(int(image.width() * x), int(image.height() * y)); };
        const QColor corner = at(0.05, 0.9);
        EXPECT_GT(corner.red(), 240);
        EXPECT_GT(corner.green(), 240);
        EXPECT_GT(corner.blue(), 240);
        EXPECT_GT(at(0.5, 0.5).red(), 220);
        EXPECT_LT(at(0.5, 0.5).green(), 40);
        const QColor strip = at(0.5, 0.08);  // half blue on white
        // Alpha 128 over white leaves red at 255 - 128 = 127, while blue stays at 255.
        EXPECT_NEAR(strip.red(), 127, 20);
        EXPECT_GT(strip.blue(), 235);
    }
}

// Made by other programs (Pillow, ImageMagick, cjpeg): fixtures/make_photos.py.
QByteArray fixture(const char* name) {
    // The tests that use fixtures need TARVESK_SOURCE_DIR set to the source tree; unset, the path
    // starts at /tests and the open fails.
    QFile file(qEnvironmentVariable("TARVESK_SOURCE_DIR") + QStringLiteral("/tests/receipts/data/fixtures/") +
               QString::fromLatin1(name));
    // ASSERT_TRUE would not compile in a function that returns a value. A failed open is recorded
    // and the caller goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(PhotoCompressorTest, JpegsFromOtherEncodersAreRead) {
    const struct {
        const char* name;
        bool colour;  // red on the left half, blue on the right
    } cases[] = {
        {"photo-pillow-baseline.jpg", true},
        {"photo-pillow-progressive.jpg", true},
        {"photo-pillow-exif.jpg", true},
        {"photo-pillow-gray.jpg", false},
        {"photo-pillow-cmyk.jpg", true},
        {"photo-magick-baseline.jpg", true},
        {"photo-magick-progressive.jpg", true},
        {"photo-cjpeg-restart.jpg", true},
        {"photo-cjpeg-progressive-restart.jpg", true},
        {"photo-padded.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = fixture(c.name);
        // Catching the refusal inside the loop reports it under the file's name and lets the
        // remaining files run.
        try {
            const QImage image = decoded(PhotoCompressor::compress(bytes).full);
            // The fixed sample points below rely on this size: columns 8 and 56 lie well to either
            // side of the colour boundary at 32.
            ASSERT_EQ(image.size(), QSize(64, 48));
            if (!c.colour) continue;
            const QColor left = image.pixelColor(8, 24);
            const QColor right = image.pixelColor(56, 24);
            EXPECT_GT(left.red(), 200);
            EXPECT_LT(left.blue(), 60);
            EXPECT_GT(right.blue(), 200);
            EXPECT_LT(right.red(), 60);
        } catch (const FormatError& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

TEST(PhotoCompressorTest, AnotherEncodersProgressiveJpegCutShortIsRefused) {
    for (const char* name : {"photo-pillow-progressive.jpg", "photo-cjpeg-progressive-restart.jpg"}) {
        const QByteArray whole = fixture(name);
        // FF DA starts a scan in a JPEG. Inside compressed scan data an FF byte is followed by a
        // stuffed zero or a restart marker, so the search finds real scan headers. It resumes two
        // bytes on, past the first marker.
        const qsizetype secondScan = whole.indexOf("\xff\xda", whole.indexOf("\xff\xda") + 2);
        ASSERT_GT(secondScan, 0) << name;
        // Cut after the first scan (already a whole picture, only coarser), inside a later one, and short of the end.
        for (const qsizetype size : {secondScan, secondScan + 20, whole.size() * 3 / 4, whole.size() - 2}) {
            SCOPED_TRACE(std::to_string(size) + " of " + name);
            EXPECT_THROW(PhotoCompressor::compress(whole.left(size)), FormatError);
        }
    }
}

TEST(PhotoCompressorTest, WhatShowsThroughAnotherProgramsPngComesOutWhite) {
    for (const char* name : {"photo-pillow-alpha.png", "photo-pillow-palette.png", "photo-magick-alpha.png"}) {
        SCOPED_TRACE(name);
        const QImage image = decoded(PhotoCompressor::compress(fixture(name)).full);
        ASSERT_EQ(image.size(), QSize(80, 60));
        // Both points lie two pixels in from opposite corners of the 80 x 60 picture.
        for (const QPoint corner : {QPoint(2, 2), QPoint(77, 57)}) {
            const QColor c = image.pixelColor(corner);
            EXPECT_GT(c.red(), 240);
            EXPECT_GT(c.green(), 240);
            EXPECT_GT(c.blue(), 240);
        }
        const QColor middle = image.pixelColor(40, 30);
        EXPECT_GT(middle.red(), 220);
        EXPECT_LT(middle.green(), 40);
    }
}

TEST(PhotoCompressorTest, WhatIsNoImageFailsWithTheArabicMessage) {
    const QByteArray whole = test::jpegOf(test::noise(640, 480), 90);
    // The inputs run from empty through plain text and one byte over the size limit to JPEGs
    // missing half, a quarter or just their two-byte end marker. They must share one message.
    const QList<QByteArray> cases{QByteArray(), QByteArray("plain text, not a photo"),
                                  QByteArray(PhotoCompressor::kMaxFileBytes + 1, 'x'),
                                  // A JPEG cut off, as by an interrupted copy: the codec alone would fill
                                  // the missing part grey.
                                  whole.left(whole.size() / 2), whole.left(whole.size() - 2),
                                  test::withOrientation(whole, 6).left(whole.size() * 3 / 4)};
    for (const QByteArray& bytes : cases) {
        try {
            PhotoCompressor::compress(bytes);
            ADD_FAILURE() << "no failure for " << bytes.size() << " bytes";
        } catch (const FormatError& e) {
            // The exact text is compared, so rewording the message means changing this line too.
            // An exception of another type is not caught here and fails the test.
            EXPECT_EQ(e.message(), QStringLiteral(u"تعذر قراءة ملف الصورة."));
        }
    }
}

class PhotoStoreTest : public test::TempDirTest {
protected:
    // The 36-character form without braces is what the accepted file names are built on. Each test
    // gets a fresh fixture and so a fresh id.
    QString id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    PhotoStore store_{path("photos/u1")};
};

TEST_F(PhotoStoreTest, WritesReadsListsAndRemovesTheQueuesFiles) {
    // Nothing has been written yet, so the directory does not exist either: listing is empty,
    // reading gives no value and removing is no error.
    EXPECT_TRUE(store_.list().isEmpty());
    EXPECT_FALSE(store_.read(id_ + ".jpg").has_value());
    EXPECT_NO_THROW(store_.remove(id_ + ".jpg"));

    store_.write(id_ + ".jpg", "one");
    // A second write under the same name replaces the content, so the read below must give "full".
    store_.write(id_ + ".jpg", "full");
    store_.write(id_ + "_t.jpg", "thumb");
    store_.write("cached_" + id_ + ".jpg", "cache");
    // A subdirectory must not turn up among the listed files.
    QDir(store_.directory()).mkdir("sub");
    EXPECT_EQ(store_.read(id_ + ".jpg"), QByteArray("full"));
    QStringList names;
    for (const PhotoFileEntry& e : store_.list()) names << e.name;
    names.sort();
    QStringList expected{id_ + ".jpg", id_ + "_t.jpg", "cached_" + id_ + ".jpg"};
    expected.sort();  // the id's first digit decides where "cached_" falls
    EXPECT_EQ(names, expected);

    store_.remove(id_ + ".jpg");
    EXPECT_FALSE(store_.contains(id_ + ".jpg"));
    EXPECT_TRUE(store_.contains(id_ + "_t.jpg"));
}

// Lowers the largest file this process may write, as a full disk would stop a write midway.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process, so it has to be ignored before the lower limit
        // takes effect.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back first and the handler second; the other way round, a write in between
    // could still kill the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another limit is
    // in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(PhotoStoreTest, AWriteThatFailsMidwayLeavesNoTornFileUnderTheName) {
    // Four times the 64 KiB limit set below, so the write can start but not finish.
    const QByteArray photo(256 * 1024, 'p');
    struct Case {
        const char* what;
        std::optional<QByteArray> before;
    };
    const Case cases[] = {{"a new photo", std::nullopt}, {"a photo written again", QByteArray("old photo")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
        if (c.before) store_.write(name, *c.before);
        {
            // The limit holds for the whole process, so the inner block ends it before the store
            // is read and any result is reported.
            const FileSizeLimit limit(64 * 1024);
            EXPECT_THROW(store_.write(name, photo), FileError);
        }
        // Without an earlier photo both sides are empty optionals; with one, the old bytes must
        // have survived whole.
        EXPECT_EQ(store_.read(name), c.before);
        // Nothing half-written is left beside it either.
        EXPECT_EQ(store_.list().size(), c.before ? 1 : 0);
        // The cases share one store, so a file left here would upset the count in a case that
        // follows.
        if (c.before) store_.remove(name);
    }
}

TEST_F(PhotoStoreTest, RefusesEveryOtherNameBeforeTouchingTheDisk) {
    // Several names are near misses: id_.left(35) + "/.jpg" has the length of a valid name with a
    // slash as its 36th character, and others differ in the ending, its case or a prefix and
    // suffix used together.
    const QStringList names{"../../x.jpg",
                            "../" + id_ + ".jpg",
                            "x.jpg",
                            id_ + ".png",
                            id_ + ".jpg/",
                            "cached_" + id_ + "_t.jpg",
                            id_.left(35) + "/.jpg",
                            "",
                            id_ + ".JPG"};
    for (const QString& name : names) {
        EXPECT_THROW(store_.write(name, "x"), ArgumentError) << name.toStdString();
        EXPECT_THROW(store_.read(name), ArgumentError) << name.toStdString();
        EXPECT_THROW(store_.remove(name), ArgumentError) << name.toStdString();
    }
    // The directory is still missing, which shows that the names were refused first and that
    // constructing a store creates nothing.
    EXPECT_FALSE(QDir(store_.directory()).exists());
    // From photos/u1 the name "../../x.jpg" would land in the root itself, so the root is checked
    // as well.
    EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_THROW(PhotoStore::open("127.0.0.1", "../other"), ArgumentError);
    EXPECT_THROW(PhotoStore::open("..", id_), ArgumentError);
    // A line break after a name is no part of it.
    EXPECT_THROW(PhotoStore::open("127.0.0.1\n", id_), ArgumentError);
    EXPECT_THROW(PhotoStore::open("127.0.0.1", id_ + "\n"), ArgumentError);
}

// A pattern that ends in $ also matches before a final line break and would let "abc\n" through;
// these cases hold the check to the true end of the id.
TEST(LocalReceiptFilesTest, AnIdIsLettersDigitsHyphensAndUnderscoresToItsVeryEnd) {
    const struct {
        QString id;
        bool usable;
    } cases[] = {{QStringLiteral("abc-1_2"), true},  {QStringLiteral("abc\n"), false}, {QStringLiteral("abc\r\n"), false},
                 {QStringLiteral("\nabc"), false},  {QStringLiteral("a/b"), false},    {QString(), false}};
    for (const auto& c : cases) EXPECT_EQ(LocalReceiptFiles::isUsableId(c.id), c.usable) << c.id.toStdString();
}

}  // namespace
}  // namespace tarvesk
