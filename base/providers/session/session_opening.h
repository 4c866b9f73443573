#pragma once

#include "base/data/database/database_helper.h"
#include "base/data/session/server_clock.h"
#include "base/data/session/sync_heartbeat.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/modules/app_module.h"

#include <qcoro/qcorotask.h>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

class BackendClient;
class SecureStore;

// What opening a user's data produced, before the sign-in gate takes it over as its session.
struct OpenedUserData {
    QString userId;
    QSet<QString> access;
    bool accessFromCache = false;
    QList<AppModule> modules;  // the enabled ones, in the entry point's order
    std::unique_ptr<SyncDatabase> database;
    std::shared_ptr<DatabaseHelper> helper;
    std::shared_ptr<ServerClock> clock;
    std::shared_ptr<SyncHeartbeat> heartbeat;
    bool olderData = false;
};

// The steps that turn a signed-in user into their open encrypted data: the access set (cached in the
// secure store, else asked of the backend), the enabled modules, the database key, the schema, the
// file, and the session objects over it. Holds nothing of the session lifecycle, which may go away while it
// runs; `stillWanted` is asked once the file is open.
namespace SessionOpening {

struct Inputs {
    BackendClient* client = nullptr;
    SecureStore* secrets = nullptr;
    QString flavor;
    QString appVersion;
    QList<AppModule> modules;
    QString extensionPath;  // empty: the extension next to the program
};

// Whether the access set was found in the cache is reported through `fromCache` even when a later
// step fails. None when `stillWanted` said no: the database was closed again.
QCoro::Task<std::optional<OpenedUserData>> run(Inputs inputs, QString userId, std::function<bool()> stillWanted,
                                               std::shared_ptr<bool> fromCache);

// "access:" + REST address + ":" + user id.
QString accessCacheKey(const QString& restUrl, const QString& userId);
// "sync_" + backend host + "_" + user id + "_" + flavour + ".sqlite".
QString databaseFileName(const QString& backendHost, const QString& userId, const QString& flavor);
// The device's id from the secure store, drawn and stored on first use: 12 random bytes in base64url.
QCoro::Task<QString> deviceId(SecureStore& secrets);

// A list of texts as an access set's members in first-seen order; FormatError for anything else.
QStringList accessMembers(const QJsonValue& value);
// The state error shown when the access set lacks "core".
QString inactiveText();

}  // namespace SessionOpening

}  // namespace tarvesk
