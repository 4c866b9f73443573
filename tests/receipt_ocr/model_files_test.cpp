#include "receipt_ocr/paddle_ocr_service.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

// The reader's models are trained once and committed with their checksums: a model file changed without
// its checksum (or a build that embeds other files than those committed) fails here.
const QString kFolder = QStringLiteral("/receipt_ocr/assets/ocr/");

QString sourceFolder() { return QString::fromLocal8Bit(std::getenv("TARVESK_SOURCE_DIR")) + kFolder; }

QByteArray sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

std::map<QString, QByteArray> listedSums() {
    QFile file(sourceFolder() + QStringLiteral("SHA256SUMS"));
    std::map<QString, QByteArray> sums;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return sums;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 2) sums[QString::fromUtf8(parts[1])] = parts[0];
    }
    return sums;
}

TEST(ReaderModelFiles, CommittedAndEmbeddedFilesMatchTheirChecksums) {
    const std::map<QString, QByteArray> sums = listedSums();
    // Every model and the dictionary are listed, and nothing else.
    QStringList listed;
    for (const auto& [name, sum] : sums) listed << name;
    const QStringList present =
        QDir(sourceFolder()).entryList({QStringLiteral("*.onnx"), QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    EXPECT_EQ(listed, present);
    for (const auto& [name, sum] : sums)
        EXPECT_EQ(sha256(sourceFolder() + name), sum) << name.toStdString() << " in the source tree";

    // What the reader loads by default is what was committed.
    const tarvesk::PaddleOcrService::Assets embedded;
    for (const QString& path : {embedded.detector, embedded.recogniser, embedded.dictionary}) {
        const QString name = QFileInfo(path).fileName();
        ASSERT_TRUE(sums.count(name)) << name.toStdString();
        EXPECT_EQ(sha256(path), sums.at(name)) << name.toStdString() << " embedded in the library";
    }
    QFile dictionary(embedded.dictionary);
    ASSERT_TRUE(dictionary.open(QIODevice::ReadOnly));
    EXPECT_FALSE(tarvesk::PaddleOcrService::parseDictionary(QString::fromUtf8(dictionary.readAll())).isEmpty());
}

}  // namespace
