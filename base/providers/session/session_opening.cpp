/*
 * Turns a signed-in user into the data of an open session. The access set, taken from the secure
 * store or the backend, decides whether the user gets in and which modules are on, and those
 * modules shape the schema the encrypted file is opened with. Over the open file the server clock
 * is loaded first, since the page warm-up and the heartbeat both use it. A failure in the work
 * over the open file is kept until the file has been closed and is then thrown on.
 */
#include "base/providers/session/session_opening.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/secure_store.h"
#include "base/data/database/database_key.h"
#include "base/data/database/local_database_file.h"
#include "base/data/database/local_state.h"
#include "base/data/database/sessions_dao.h"
#include "base/data/services/backend_client.h"
#include "base/providers/session/access_resource.h"
#include "schema/synced_schema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <array>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

QSet<QString> toSet(const QStringList& members) { return QSet<QString>(members.cbegin(), members.cend()); }

// The cached set; none when missing or not a list of texts (then the backend is asked again).
QCoro::Task<std::optional<QStringList>> cachedAccess(SecureStore& secrets, QString key) {
    const SecureStore::ReadResult stored = co_await secrets.read(key);
    // A failed read is thrown, not treated as a missing entry, so the opening stops here and the
    // backend is not asked.
    if (stored.failed()) throw SecureStoreError(u"The cached access set could not be read: "_s + stored.error);
    if (!stored.found()) co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.value.toUtf8());
    if (!document.isArray()) co_return std::nullopt;
    try {
        co_return SessionOpening::accessMembers(QJsonValue(document.array()));
    } catch (const FormatError& error) {
        logSwallowed(lcProviders, "Reading the cached access set", error);
        co_return std::nullopt;
    }
}

// The daily sheet opens on today's production day (yesterday's before the day-start hour): its pages
// are decrypted now, off the UI thread, so that its first load is as quick as the next ones.
QCoro::Task<void> warmDayPages(SyncDatabase& database, QDate today) {
    // Warming only saves time later, so a standard exception is logged and the session opens all
    // the same.
    try {
        co_await database.warm(SessionsDao::warmUpReads(today.addDays(-1), today));
    } catch (const std::exception& error) {
        logSwallowed(lcProviders, "Warming the day's pages", error);
    }
}

QCoro::Task<QStringList> askAccess(BackendClient& client, SecureStore& secrets, QString key) {
    const QJsonValue answer = co_await client.rpc(u"my_access"_s);
    // Checked before it is stored: a malformed answer throws here and leaves the cached set as it
    // was. What gets stored is the JSON list that cachedAccess reads back, with duplicates already
    // dropped.
    const QStringList members = SessionOpening::accessMembers(answer);
    co_await secrets.write(
        key, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(members)).toJson(QJsonDocument::Compact)));
    co_return members;
}

QString randomBase64Url(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    // bounded(256) yields 0 to 255, the full range of a byte. Twelve bytes become 16 characters
    // without padding; a length not divisible by three would end in "=".
    for (char& byte : data) byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding));
}

}  // namespace

// Backend and user are both part of the key, so one secure store can hold the sets of several
// users side by side.
QString SessionOpening::accessCacheKey(const QString& restUrl, const QString& userId) {
    return u"access:"_s + restUrl + u':' + userId;
}

// Two flavours used by the same user on the same backend get separate files, although run asks for
// the database key with host and user alone.
QString SessionOpening::databaseFileName(const QString& backendHost, const QString& userId, const QString& flavor) {
    return u"sync_"_s + backendHost + u'_' + userId + u'_' + flavor + u".sqlite"_s;
}

// In English: "The account is not activated. Contact the administration."
QString SessionOpening::inactiveText() { return QStringLiteral(u"الحساب غير مفعل. تواصل مع الإدارة."); }

QStringList SessionOpening::accessMembers(const QJsonValue& value) {
    if (!value.isArray()) throw FormatError(u"The access set is not a list."_s);
    QStringList members;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) throw FormatError(u"The access set holds something other than text."_s);
        // Duplicates are dropped, not refused: "core", "a", "core" gives "core", "a". An empty
        // list passes as an empty set, which run then treats as lacking "core".
        if (!members.contains(item.toString())) members.append(item.toString());
    }
    return members;
}

QCoro::Task<QString> SessionOpening::deviceId(SecureStore& secrets) {
    const QString key = u"device-id"_s;
    const SecureStore::ReadResult stored = co_await secrets.read(key);
    if (stored.found()) co_return stored.value;
    // Drawing a new id over one that could not be read would make this device a new one.
    if (stored.failed()) throw SecureStoreError(u"The device id could not be read: "_s + stored.error);
    // Reached only when the store answered and held no id. The new id is written before it is
    // returned, so that the next call finds the same one.
    const QString fresh = randomBase64Url(12);
    co_await secrets.write(key, fresh);
    co_return fresh;
}

QCoro::Task<std::optional<OpenedUserData>> SessionOpening::run(Inputs inputs, QString userId,
                                                               std::function<bool()> stillWanted,
                                                               std::shared_ptr<bool> fromCache) {
    // Both pointers are used unchecked and across suspensions: they must be set and stay valid
    // until the task ends.
    BackendClient& client = *inputs.client;
    SecureStore& secrets = *inputs.secrets;
    const QString cacheKey = accessCacheKey(client.restUrl(), userId);

    std::optional<QStringList> members = co_await cachedAccess(secrets, cacheKey);
    *fromCache = members.has_value();
    // The backend is asked at most once per run: a fresh answer leaves fromCache false, which
    // skips the second question below. If that second question throws, fromCache stays true.
    if (!members) members = co_await askAccess(client, secrets, cacheKey);
    if (*fromCache && !members->contains(QString(AccessResource::core))) {
        // A stale cache must not lock the user out for good: the backend decides.
        members = co_await askAccess(client, secrets, cacheKey);
        *fromCache = false;
    }
    // Decided before the key or the file is touched. A set lacking "core" has been cached by now
    // all the same, so the next opening finds it, takes the branch above and asks the backend
    // again.
    if (!members->contains(QString(AccessResource::core))) throw StateError(inactiveText());

    OpenedUserData data;
    data.userId = userId;
    data.access = toSet(*members);
    data.accessFromCache = *fromCache;
    for (const AppModule& module : inputs.modules)
        if (data.access.contains(module.accessResource)) data.modules.append(module);

    const QString host = client.url().host();
    const QString key = co_await DatabaseKey::getOrCreate(secrets, host, userId);

    QStringList flagKeys;
    QList<TableDefinition> moduleTables;
    QList<LocalTable> localTables;
    // Only enabled modules contribute, so a changed access set can change the schema the file is
    // opened with. Local tables stay out of that schema and go to the DatabaseHelper instead.
    for (const AppModule& module : data.modules) {
        for (const RoleFlag& flag : module.roleFlags) flagKeys.append(flag.key);
        for (const auto& table : module.syncTables) moduleTables.append(*table);
        localTables.append(module.localTables);
    }
    const QList<TableDefinition> schema = sessionSchema(flagKeys, moduleTables);
    const QString path = co_await LocalDatabaseFile::localDatabasePath(databaseFileName(host, userId, inputs.flavor));

    const QString extension = inputs.extensionPath.isEmpty() ? SyncExtension::locate() : inputs.extensionPath;
    OpenedLocalDatabase opened = co_await LocalDatabaseFile::openLocalDatabase(key, path, schema, extension);
    // Only the database is moved out; opened.recovered is still read further down.
    data.database = std::move(opened.database);

    // From here on a failure or a change of mind closes the file again, so no handle outlives it.
    std::exception_ptr failure;
    bool wanted = stillWanted();
    if (wanted) {
        try {
            SyncDatabase& database = *data.database;
            data.helper = std::make_shared<DatabaseHelper>(AppDatabase(database), localTables);
            const AppDatabase db(database);
            data.clock = std::make_shared<ServerClock>();
            co_await data.clock->load(db);
            co_await warmDayPages(database, data.clock->now().date());
            const std::optional<QString> older = co_await LocalState::read(db, u"load_older_data"_s);
            // Only a stored "1" turns this on; a missing entry or another text leaves it off.
            data.olderData = older == u"1"_s;
            if (opened.recovered) {
                co_await LocalState::write(db, u"local_database_recovered_at"_s,
                                           QString::number(QDateTime::currentMSecsSinceEpoch()));
            }
            const QString device = co_await deviceId(secrets);
            data.heartbeat = std::make_shared<SyncHeartbeat>(
                db, *data.clock, ServerClock::backendTime(client),
                SyncHeartbeat::Device{userId, device, inputs.flavor, inputs.appVersion});
            // Asked a second time because the steps above suspend, and the answer may have changed
            // meanwhile.
            wanted = stillWanted();
        } catch (...) {
            // C++ allows no co_await inside a catch handler, so the exception is kept here and the
            // close is awaited further down.
            failure = std::current_exception();
        }
    }
    if (wanted && !failure) co_return data;

    // Both were built over the database, so they are released before it closes.
    data.heartbeat.reset();
    data.helper.reset();
    co_await data.database->close();
    if (failure) std::rethrow_exception(failure);
    co_return std::nullopt;
}

}  // namespace tarvesk
