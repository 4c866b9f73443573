#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/receipt_parser.h"

#include "base/core/errors/app_errors.h"
#include "tests/support/async.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarvesk {
namespace {

using test::await;

QString sourceFile(const QString& path) { return QString::fromLocal8Bit(std::getenv("TARVESK_SOURCE_DIR")) + path; }

// Receipts drawn by the training tool (receipt_ocr/training) with seeds it never trained on: upright
// ones in Arabic (Arabic-Indic digits) and in English, and two photographed sideways, turned a quarter
// to the right and to the left.
QString sample(const char* name) {
    return sourceFile(QStringLiteral("/tests/receipt_ocr/data/") + QString::fromLatin1(name));
}

// A receipt of the second evaluation set, drawn with Pillow in faces the training never used.
QString otherReceipt(const char* name) {
    return sourceFile(QStringLiteral("/receipt_ocr/training/other_receipts/") + QString::fromLatin1(name));
}

struct Sample {
    const char* file;
    double amount;
    QDate date;
    const char* reference;
};
const Sample kArabic{"receipt_arabic.jpg", 9818.5, QDate(2025, 2, 25), "REF56665883"};
const Sample kEnglish{"receipt_english.jpg", 76.29, QDate(2024, 2, 22), "740859239722"};
const Sample kTurnedRight{"receipt_turned_right.jpg", 18523.64, QDate(2025, 4, 26), "IP98022641"};
const Sample kTurnedLeft{"receipt_turned_left.jpg", 6110.63, QDate(2025, 1, 3), "FT202119014469"};
// A screenshot of a dark-themed banking app, drawn by another tool (Pillow) in a face the training
// never used: light text on a near-black screen.
const Sample kDarkScreen{"receipt_dark_screen.jpg", 29929, QDate(2026, 2, 15), "TRX974200965"};

void expectRead(const QString& text, const Sample& s) {
    const ReceiptDraft draft = ReceiptParser::parse(text);
    EXPECT_EQ(draft.amount, s.amount) << s.file << "\n" << text.toStdString();
    EXPECT_EQ(draft.date, s.date) << s.file << "\n" << text.toStdString();
    EXPECT_EQ(draft.referenceNo, QString::fromLatin1(s.reference)) << s.file << "\n" << text.toStdString();
}

class Progress {
public:
    OcrProgressCallback callback() {
        return [this](const OcrProgress& p) { events.push_back(p); };
    }
    std::vector<OcrProgress> events;
};

TEST(PaddleOcrServiceRead, ReadsAReceiptAndReportsEveryStage) {
    PaddleOcrService service;
    Progress progress;
    expectRead(await(service.recognize(sample(kArabic.file), progress.callback())), kArabic);

    const auto& e = progress.events;
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[0], (OcrProgress{OcrStage::loading, 0.0, 0, 0}));
    EXPECT_EQ(e[1], (OcrProgress{OcrStage::findingText, 0.02, 0, 0}));
    ASSERT_EQ(e[2].stage, OcrStage::reading);
    const int boxes = e[2].total;
    EXPECT_EQ(e[2], (OcrProgress{OcrStage::reading, 0.2, 0, boxes}));
    size_t i = 3;
    for (int done = 0; e[i].stage == OcrStage::reading; ++i) {
        EXPECT_EQ(e[i].done, std::min(done + 6, boxes));  // batches of six
        EXPECT_DOUBLE_EQ(e[i].fraction, 0.2 + e[i].done * 0.5 / boxes);
        done = e[i].done;
    }
    EXPECT_EQ(e[i - 1].done, boxes);
    // The amount holds digits, so there are boxes to read again: two passes.
    ASSERT_EQ(e.size(), i + 2);
    EXPECT_EQ(e[i], (OcrProgress{OcrStage::checkingNumbers, 0.7, 0, 0}));
    EXPECT_EQ(e[i + 1], (OcrProgress{OcrStage::checkingNumbers, 0.85, 0, 0}));

    // Loaded: the next reading does not report loading; after close it does again.
    Progress again;
    await(service.recognize(sample(kArabic.file), again.callback()));
    EXPECT_EQ(again.events.front().stage, OcrStage::findingText);
    await(service.close());
    Progress reopened;
    await(service.recognize(sample(kArabic.file), reopened.callback()));
    EXPECT_EQ(reopened.events.front(), (OcrProgress{OcrStage::loading, 0.0, 0, 0}));
}

TEST(PaddleOcrServiceRead, ReadsAnEnglishReceipt) {
    PaddleOcrService service;
    const QString text = await(service.recognize(sample(kEnglish.file)));
    expectRead(text, kEnglish);
    // Latin pieces only: the page reads left to right, label before value.
    EXPECT_TRUE(text.contains(QStringLiteral("76.29"))) << text.toStdString();
}

TEST(PaddleOcrServiceRead, TurnsSidewaysPhotosByTheVote) {
    // Most boxes are tall: the three tallest are read both ways, and the way read with more confidence
    // turns the page, one way for each of the two photos.
    PaddleOcrService service;
    expectRead(await(service.recognize(sample(kTurnedRight.file))), kTurnedRight);
    expectRead(await(service.recognize(sample(kTurnedLeft.file))), kTurnedLeft);
}

// A plain photo with no text on it, saved in dir; empty when it could not be saved.
QString blankPhoto(const QTemporaryDir& dir, QSize size) {
    const QString path = dir.path() + QStringLiteral("/blank.jpg");
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 190));
    return image.save(path) ? path : QString();
}

TEST(PaddleOcrServiceRead, ReadsLightTextOnADarkScreen) {
    // The page is found and its strips read inverted; as it is, the models see noise.
    PaddleOcrService service;
    expectRead(await(service.recognize(sample(kDarkScreen.file))), kDarkScreen);
}

TEST(PaddleOcrServiceRead, ReadsTheShadowedSideOfATillRoll) {
    // Till rolls photographed with a shadow over the right half, from the second evaluation set (drawn
    // with Pillow in faces the training never used). Strips crossing the shadow's edge were read inverted,
    // as noise; these fields the models read right once the strips are not.
    struct Case {
        const char* file;
        QDate date;
        const char* reference;
    };
    const Case cases[] = {{"000035.jpg", {}, "FT454845924697"}, {"000067.jpg", QDate(2025, 7, 26), nullptr}};
    PaddleOcrService service;
    for (const Case& c : cases) {
        const QString text = await(service.recognize(otherReceipt(c.file)));
        const ReceiptDraft draft = ReceiptParser::parse(text);
        // GoogleTest's assertions expand to an if/else of their own: braces keep ours apart.
        if (c.date.isValid()) {
            EXPECT_EQ(draft.date, c.date) << c.file << "\n" << text.toStdString();
        }
        if (c.reference) {
            EXPECT_EQ(draft.referenceNo, QString::fromLatin1(c.reference)) << c.file << "\n" << text.toStdString();
        }
    }
}

TEST(PaddleOcrServiceRead, KeepsALabelAndItsValueOnOneRowOfATiltedPhoto) {
    // A phone screen photographed turned about 5 degrees, from the second evaluation set (drawn with
    // Pillow in faces the training never used): the reference's label at the right, the value far to
    // its left. The boxes' own angles (their median 3.8 degrees) fall short of the tilt, and by them
    // the value was laid out a line above its label, where the parser does not look for it.
    PaddleOcrService service;
    const QString text = await(service.recognize(otherReceipt("000028.jpg")));
    EXPECT_EQ(ReceiptParser::parse(text).referenceNo, QStringLiteral("FT8788820966")) << text.toStdString();
}

TEST(PaddleOcrServiceRead, APhotoWithoutTextGivesNothing) {
    const QTemporaryDir dir;
    const QString blank = blankPhoto(dir, QSize(640, 480));
    ASSERT_FALSE(blank.isEmpty());
    PaddleOcrService service;
    Progress progress;
    EXPECT_EQ(await(service.recognize(blank, progress.callback())), QString());
    ASSERT_EQ(progress.events.size(), 2u);
    EXPECT_EQ(progress.events[1].stage, OcrStage::findingText);
}

TEST(PaddleOcrServiceLoad, LoadedModelsServeEveryLaterReading) {
    // Warmed up once, the models serve every reading after it: none loads them again.
    const QTemporaryDir dir;
    const QString blank = blankPhoto(dir, QSize(320, 240));
    ASSERT_FALSE(blank.isEmpty());
    PaddleOcrService service;
    await(service.warmUp());
    for (int photo = 0; photo < 3; ++photo) {
        Progress progress;
        await(service.recognize(blank, progress.callback()));
        ASSERT_FALSE(progress.events.empty());
        EXPECT_EQ(progress.events.front().stage, OcrStage::findingText) << "photo " << photo;
    }
}

TEST(PaddleOcrServiceQueue, ReadingsRunOneAfterAnotherAndAFailureStopsNone) {
    const QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/broken.jpg");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture here");
    file.close();

    PaddleOcrService service;
    std::vector<QString> log;
    const auto tagged = [&log](const QString& tag) {
        return OcrProgressCallback([&log, tag](const OcrProgress&) { log.push_back(tag); });
    };
    const OcrProgressCallback first = tagged(QStringLiteral("first"));
    const OcrProgressCallback second = tagged(QStringLiteral("second"));
    const OcrProgressCallback third = tagged(QStringLiteral("third"));
    auto a = service.recognize(sample(kArabic.file), first);
    auto b = service.recognize(broken, second);
    auto c = service.recognize(sample(kArabic.file), third);
    // Only the first reading may have reported yet (it may report more than once before it waits).
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](const QString& tag) { return tag == u"first"; }))
        << log.size() << " reports before the first wait";
    EXPECT_FALSE(await(std::move(a)).isEmpty());
    try {
        await(std::move(b));
        ADD_FAILURE() << "a broken photo was read";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral(u"تعذر قراءة ملف الصورة."));
    }
    EXPECT_FALSE(await(std::move(c)).isEmpty());
    // Every report of one reading comes before any of the next.
    const auto firstSecond = std::find(log.begin(), log.end(), QStringLiteral("second"));
    const auto firstThird = std::find(log.begin(), log.end(), QStringLiteral("third"));
    EXPECT_EQ(std::find(firstSecond, log.end(), QStringLiteral("first")), log.end());
    EXPECT_EQ(std::find(firstThird, log.end(), QStringLiteral("second")), log.end());
    EXPECT_NE(firstThird, log.end());
}

TEST(PaddleOcrServiceLoad, MissingModelsFailEveryTimeTheyAreTried) {
    const QTemporaryDir dir;
    PaddleOcrService::Assets assets;
    assets.detector = dir.path() + QStringLiteral("/missing.onnx");
    PaddleOcrService service(assets);
    EXPECT_THROW(await(service.warmUp()), AppError);
    EXPECT_THROW(await(service.recognize(sample(kArabic.file))), AppError);
    EXPECT_TRUE(service.isAvailable());
}

}  // namespace
}  // namespace tarvesk
