/*
 * Finds the native extension, checks it against a hash compiled in for the platform, and loads it
 * into a SQLite connection. load() goes through verify(), which compares the result of sha256Of()
 * with expectedSha256(); a failure at either stage is thrown as a SyncExtensionError. No result is
 * cached, so every load hashes the file again.
 */
#include "base/data/sync/sync_extension.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvesk {

QString SyncExtension::expectedSha256() {
#if defined(Q_OS_WIN)
    return QStringLiteral("b3f62293f26d3ee309880d30e1e54819ac21b4d0b1ba9b9177f92e1dcbfdb0c7");
#else
    return QStringLiteral("a6de0c79151ad6243ca18633f0df10bed32b692095fdf0f01ebdac6eb01d2edf");
#endif
}

QString SyncExtension::locate() {
    const QString file = QStringLiteral(TARVESK_SYNC_EXTENSION_FILE);
    const QString fromEnv = qEnvironmentVariable("TARVESK_SYNC_EXTENSION");
    // Returned without an existence check: a wrong override fails in verify() instead of falling
    // through to another copy.
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(file);
    if (QFileInfo::exists(beside)) return beside;
    const QString binDir = qEnvironmentVariable("TARVESK_BIN_DIR");
    if (!binDir.isEmpty()) return QDir(binDir).filePath(file);
    // Test and benchmark programs sit in folders next to the build's bin/.
    const QString sibling = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/") + file);
    if (QFileInfo::exists(sibling)) return QDir::cleanPath(sibling);
    // Nothing was found, yet the path is still returned, so that the error from verify() can name
    // it.
    return beside;
}

QString SyncExtension::sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error gives an empty result, never the hash of a partly read file.
    if (!hash.addData(&file)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

void SyncExtension::verify(const QString& path) {
    const QString actual = sha256Of(path);
    if (actual.isEmpty()) throw SyncExtensionError(QStringLiteral("sync extension not found: ") + path);
    if (actual != expectedSha256()) {
        throw SyncExtensionError(QStringLiteral("sync extension has an unexpected SHA-256: ") + path);
    }
}

void SyncExtension::load(sqlite3* db, const QString& path) {
    verify(path);
    // Enables the C call only; the SQL function load_extension() stays as it was.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* message = nullptr;
    const int rc = sqlite3_load_extension(db, QFile::encodeName(path).constData(), "sqlite3_powersync_init", &message);
    // Switched off before rc is examined, so the throw below cannot leave loading enabled.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        // The message is SQLite's allocation, freed once its text is copied; freeing null does
        // nothing.
        sqlite3_free(message);
        throw SyncExtensionError(QStringLiteral("sync extension refused: ") + text);
    }
}

}  // namespace tarvesk
