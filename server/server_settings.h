#pragma once

#include "schema/sync_window.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tarvesk::server {

// A setting that is missing or malformed; the message says which and how to give it.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server's settings, each from a flag or, without one, from its environment variable:
//   --db FILE          TARVESK_SERVER_DB            the SQLite file (required)
//   --port N           TARVESK_SERVER_PORT          0 picks a free port (default 54321)
//   --bind ADDR        TARVESK_SERVER_BIND          default 127.0.0.1
//   --demo             TARVESK_SERVER_DEMO=1        seed the demonstration plant into an empty file
//   --updates DIR      TARVESK_SERVER_UPDATES_DIR   folder holding latest.json
//   --anon-key KEY     TARVESK_SERVER_ANON_KEY      the anonymous key every request carries (required)
//   --jwt-expiry SEC   TARVESK_SERVER_JWT_EXPIRY    access token lifetime (default 3600)
//   --history-days N   TARVESK_SERVER_HISTORY_DAYS  operational rows older than this reach a device only
//                                                   when it asks for all history (default 180)
//   --sign-in-domain D TARVESK_SERVER_SIGNIN_DOMAIN sign-in addresses of accounts made or renamed here are
//                                                   "<user name>@D" (default tarvesk.local)
//   --no-reading       TARVESK_SERVER_NO_READING=1  do not read receipt photos
// Secrets come from the environment only, never from the command line:
//   TARVESK_SERVER_JWT_SECRET      signs access tokens (required, at least 32 bytes)
//   TARVESK_SERVER_DEMO_PASSWORD   the demo accounts' password (random when unset)
struct ServerSettings {
    QString databasePath;
    int port = 54321;
    QString bindAddress = QStringLiteral("127.0.0.1");
    bool demo = false;
    QString updatesDir;
    QByteArray anonKey;
    QByteArray jwtSecret;
    qint64 accessTokenSeconds = 3600;
    int historyDays = kRecentHistoryDays;
    QString signInDomain = QStringLiteral("tarvesk.local");
    QString demoPassword;
    // Photos sent to "read-receipt" are read; off, each request ends failed with ai_not_configured.
    bool readingEnabled = true;

    // The receipts photo bucket lies in a folder beside the database file.
    QString receiptBucketFolder() const { return databasePath + QStringLiteral("-storage/receipts"); }
    // Where a photo being read is staged for the reader.
    QString readingFolder() const { return databasePath + QStringLiteral("-storage/reading"); }

    // Throws SettingsError.
    static ServerSettings parse(const QStringList& arguments, const QProcessEnvironment& environment);
    static QString usage();
};

}  // namespace tarvesk::server
