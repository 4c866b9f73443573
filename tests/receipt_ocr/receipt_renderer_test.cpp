#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

const QString kArabicFace = u"IBM Plex Sans Arabic"_qs;
const QString kMonoFace = u"IBM Plex Mono"_qs;

struct Drawn {
    int tillPieces = 0, tillLatinInMono = 0, tillArabicInArabicFace = 0;
    int otherLatinPieces = 0, otherLatinInMono = 0;
};

// Renders varied receipts in one proportional face with Arabic and Latin letters and one fixed-width face
// with Latin letters only, and counts the faces the pieces were drawn in.
Drawn render(const QStringList& extra) {
    const QString node = qEnvironmentVariable("TARVESK_SOURCE_DIR") + u"/third_party/node_modules/@ibm/"_qs;
    QTemporaryDir out;
    QProcess renderer;
    renderer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    renderer.start(
        qEnvironmentVariable("TARVESK_BIN_DIR") + u"/receipt_renderer"_qs,
        QStringList{u"--out"_qs, out.path(), u"--seed"_qs, u"5"_qs, u"--count"_qs, u"40"_qs, u"--varied"_qs,
                    u"--font"_qs, node + u"plex-sans-arabic/fonts/complete/woff/IBMPlexSansArabic-Regular.woff"_qs,
                    u"--mono-font"_qs, node + u"plex-mono/fonts/complete/woff/IBMPlexMono-Regular.woff"_qs} +
            extra);
    EXPECT_TRUE(renderer.waitForFinished(120000));
    EXPECT_EQ(renderer.exitCode(), 0);
    static const QRegularExpression arabicLetter(u"[\\x{0621}-\\x{064A}]"_qs), latinLetter(u"[A-Za-z]"_qs);
    Drawn drawn;
    for (const QString& name : QDir(out.path()).entryList({u"*.json"_qs})) {
        QFile file(out.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject receipt = QJsonDocument::fromJson(file.readAll()).object();
        const bool till = receipt["look"].toString() == u"till"_qs;
        for (const QJsonValue& value : receipt["segments"].toArray()) {
            const QString text = value["text"].toString(), face = value["face"].toString();
            const bool arabic = text.contains(arabicLetter), latin = !arabic && text.contains(latinLetter);
            if (till) {
                ++drawn.tillPieces;
                drawn.tillLatinInMono += latin && face == kMonoFace;
                drawn.tillArabicInArabicFace += arabic && face == kArabicFace;
                // A face without Arabic letters never draws them: Qt would take a system face instead.
                EXPECT_FALSE(arabic && face != kArabicFace) << qPrintable(text);
            } else if (latin) {
                ++drawn.otherLatinPieces;
                drawn.otherLatinInMono += face == kMonoFace;
            }
        }
    }
    return drawn;
}

TEST(ReceiptRenderer, TillRollsTakeTheirFixedWidthFaceWhereItHasTheScript) {
    const Drawn drawn = render({u"--mono-text"_qs});
    ASSERT_GT(drawn.tillPieces, 20);
    EXPECT_GT(drawn.tillLatinInMono, 5);
    EXPECT_GT(drawn.tillArabicInArabicFace, 5);
    // The other looks set a share of their Latin pieces in it, most in their own face.
    EXPECT_GT(drawn.otherLatinInMono, 0);
    EXPECT_LT(drawn.otherLatinInMono, drawn.otherLatinPieces / 2);
}

TEST(ReceiptRenderer, WithoutMonoTextTheSetsOfEarlierModelsDrawNoPieceInTheFixedWidthFace) {
    const Drawn drawn = render({});
    ASSERT_GT(drawn.tillPieces, 20);
    EXPECT_EQ(drawn.tillLatinInMono + drawn.otherLatinInMono, 0);
}

}  // namespace
}  // namespace tarvesk
