/*
 * Sends queued local changes to the backend one transaction at a time and supplies sync
 * credentials for one user. uploadData takes the next transaction, stops if the schema is too old,
 * encodes the entries, cuts them into calls and sends those in order. A refused call either
 * throws, which leaves the whole transaction queued, or ends the run with the remaining changes
 * parked. Queue rows are deleted only in the closing write transaction, together with the insert
 * of any rejection.
 */
#include "base/data/sync/supabase_connector.h"

#include "base/core/errors/logging.h"
#include "base/data/services/backend_client.h"
#include "base/data/sync/crud_completion.h"
#include "base/data/sync/sync_database.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kDeviceStatus = u"device_status"_s;

// A JSON text as its value; nothing when it is not JSON. Scalars are valid JSON too.
std::optional<QJsonValue> decodeJson(const QString& text) {
    QJsonParseError error{};
    // The brackets let a bare scalar parse: 12 becomes [12] and yields 12. The size test below
    // turns away empty text, which gives no element, and text like 1,2, which gives two.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1) return std::nullopt;
    return wrapped.array().first();
}

// The reverse of decodeJson: the value is written as a one-element array and the brackets are cut
// off. A string keeps its quotes, so the result is still JSON text.
QString jsonText(const QJsonValue& value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

bool isTemporary(const QString& code) {
    // Anchored, so that 503 matches but a longer code such as 55000 does not match through its
    // first three digits.
    static const QRegularExpression httpStatus(QRegularExpression::anchoredPattern(u"401|408|429|5\\d\\d"_s));
    if (code.isEmpty()) return true;
    for (const char* prefix : {"PGRST3", "08", "53", "57", "40"})
        if (code.startsWith(QLatin1String(prefix))) return true;
    return httpStatus.match(code).hasMatch();
}

}  // namespace

SchemaBehindException::SchemaBehindException(qint64 version)
    : AppError(u"Database schema "_s + QString::number(version) + u" is older than the app needs ("_s +
               QString::number(kRequiredVersion) + u"); uploads are held back."_s),
      version_(version) {}

QByteArray EncodedChange::toJson() const {
    // QJsonDocument does the quoting and escaping; only the array's brackets are removed.
    auto text = [](const QString& s) {
        return QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    // Joined by hand because QJsonObject sorts its keys, which would put data first.
    return "{\"table\":" + text(table) + ",\"id\":" + text(id) + ",\"op\":" + text(op) +
           ",\"data\":" + QJsonDocument(data).toJson(QJsonDocument::Compact) + '}';
}

SupabaseConnector::SupabaseConnector(BackendClient& backend, QString syncEndpoint, QString userId)
    : backend_(backend),
      endpoint_(std::move(syncEndpoint)),
      userId_(std::move(userId)) {}

EncodedChange SupabaseConnector::encodeChange(const CrudEntry& entry) {
    EncodedChange change{entry.table, entry.id, CrudEntry::opName(entry.op), QJsonObject::fromVariantMap(entry.data)};
    if (entry.table == u"app_settings"_s) {
        // The server keeps a setting's JSON value, not a string holding it.
        const QJsonValue value = change.data.value(u"value"_s);
        // Text that is not JSON stays a string: true becomes a boolean, while dark remains text. A
        // patch without a value column has no string here and passes unchanged.
        if (value.isString()) {
            if (const std::optional<QJsonValue> decoded = decodeJson(value.toString()))
                change.data.insert(u"value"_s, *decoded);
        }
    }
    return change;
}

Refusal SupabaseConnector::classifyRefusal(const QString& code, const QString& message) {
    if (isTemporary(code)) return Refusal::retry;
    // From here to the last return are refusals that isTemporary does not cover but that still
    // keep the transaction queued. A code such as 23505, with neither message, falls through to
    // park.
    if (message.contains(u"Column not writable"_s)) return Refusal::retry;
    if (message.contains(u"Table not writable"_s)) return Refusal::retry;
    if (code == u"PGRST202"_s) return Refusal::retry;
    if (code == u"42883"_s || code == u"42P01"_s) return Refusal::retry;
    return Refusal::park;
}

Refusal SupabaseConnector::refusalOfCall(const QString& code, const QString& message) {
    // 57014 begins with 57, so classifyRefusal would answer retry however often it came; it is
    // counted here instead.
    if (code != u"57014"_s) return classifyRefusal(code, message);
    // With three tries, the first two timeouts count 1 and 2 and are retried; the third parks the
    // call and clears the count for the next one. Other refusals leave the count alone.
    if (++timeoutsInARow_ < kTimeoutTries) return Refusal::retry;
    timeoutsInARow_ = 0;
    return Refusal::park;
}

bool SupabaseConnector::isReportable(const QList<EncodedChange>& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [](const EncodedChange& change) { return change.table != kDeviceStatus; });
}

QByteArray SupabaseConnector::changeListJson(const QList<EncodedChange>& changes) {
    QByteArray text = "[";
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (i) text += ',';
        text += changes.at(i).toJson();
    }
    return text + ']';
}

QList<QList<QByteArray>> SupabaseConnector::batches(const QList<QByteArray>& changes, qsizetype maxChanges,
                                                    qsizetype maxBytes) {
    // The size of the empty body {"changes":[]}, 14 bytes, which each call starts from.
    const qsizetype frame = callBody({}).size();
    QList<QList<QByteArray>> calls;
    qsizetype bytes = frame;
    for (const QByteArray& change : changes) {
        // The first change is charged a comma too, so the sum is one byte above the real body.
        // With a limit of 100 and changes of 40 bytes, the sum goes 55, 96, then 137, so the third
        // change opens a new call.
        const qsizetype added = change.size() + 1;  // with its comma
        if (calls.isEmpty() || calls.last().size() >= maxChanges ||
            (bytes + added > maxBytes && !calls.last().isEmpty())) {
            calls.append(QList<QByteArray>{});
            bytes = frame;
        }
        calls.last().append(change);
        bytes += added;
    }
    return calls;
}

QByteArray SupabaseConnector::callBody(const QList<QByteArray>& batch) {
    return "{\"changes\":[" + batch.join(',') + "]}";
}

qint64 SupabaseConnector::versionFromValue(const QString& text) {
    // Text that does not parse as JSON is treated as a string value, so it still gets the integer
    // test below.
    const QJsonValue value = decodeJson(text).value_or(QJsonValue(text));
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // The range is tested before the cast, because converting a double outside qint64 is
        // undefined. The number 12.9 gives 12, but the quoted string "12.5" fails the integer
        // parse below and gives 0.
        return std::isfinite(number) && std::abs(number) < 9.0e18 ? qint64(number) : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 version = value.toString().toLongLong(&ok, 10);
        return ok ? version : 0;
    }
    return 0;
}

QString SupabaseConnector::refusalLine(Refusal refusal, const QString& code, const QString& message,
                                       const QList<EncodedChange>& changes) {
    QStringList tables;
    for (const EncodedChange& change : changes)
        if (!tables.contains(change.table)) tables.append(change.table);
    return u"Upload "_s + (refusal == Refusal::retry ? u"retry"_s : u"park"_s) + u": ["_s + code + u"] "_s + message +
           u" ("_s + tables.join(u',') + u')';
}

HttpClient& SupabaseConnector::http() { return *backend_.http(); }

QCoro::Task<std::optional<SyncCredentials>> SupabaseConnector::fetchCredentials() {
    std::optional<BackendSession> session = backend_.currentSession();
    if (!session || session->userId != userId_) co_return std::nullopt;
    if (session->isExpired()) {
        // Copies: a renewal can outlive this connector (the session closed meanwhile).
        const QString endpoint = endpoint_;
        const QString userId = userId_;
        session = co_await backend_.refreshSession();
        // Compared again because the session may belong to someone else after the wait; the local
        // copy is used, not the member.
        if (!session || session->userId != userId) co_return std::nullopt;
        co_return SyncCredentials{endpoint, session->accessToken, session->userId};
    }
    co_return SyncCredentials{endpoint_, session->accessToken, session->userId};
}

QCoro::Task<qint64> SupabaseConnector::schemaVersion(SyncDatabase& database) {
    const SqlRows local = co_await database.getAll(
        u"SELECT value FROM app_settings WHERE key = 'schema_version' AND deleted_at IS NULL"_s);
    qint64 version = local.isEmpty() ? 0 : versionFromValue(local.first().value(u"value"_s).toString());
    // The backend is asked only when the local row is missing, unreadable or too low.
    if (version >= SchemaBehindException::kRequiredVersion) co_return version;
    const QList<std::pair<QString, QString>> query = {
        {u"select"_s, u"value"_s}, {u"key"_s, u"eq.schema_version"_s}, {u"limit"_s, u"1"_s}};
    const QJsonArray rows = co_await backend_.select(u"app_settings"_s, query);
    // Turned back into text so that local and remote values go through the same parser. No row
    // counts as version 0, which holds uploads back.
    version = rows.isEmpty() ? 0 : versionFromValue(jsonText(rows.first().toObject().value(u"value"_s)));
    co_return version;
}

QCoro::Task<void> SupabaseConnector::uploadData(SyncDatabase& database) {
    if (backend_.currentUserId() != userId_) throw StateError(u"Account changed"_s);
    const std::optional<CrudTransaction> transaction = co_await database.nextCrudTransaction();
    if (!transaction) co_return;

    const qint64 version = co_await schemaVersion(database);
    if (version < SchemaBehindException::kRequiredVersion) throw SchemaBehindException(version);

    QList<EncodedChange> changes;
    // Built in step with changes, index for index, so that sent can address both lists.
    QList<QByteArray> texts;
    for (const CrudEntry& entry : transaction->entries) {
        changes.append(encodeChange(entry));
        texts.append(changes.last().toJson());
    }

    // Calls go one after the other, in queue order; a refusal ends the run. What the calls before it
    // applied stays applied, and the rejection keeps only the changes from the refused call on.
    const QList<QList<QByteArray>> calls = batches(texts);
    std::optional<BackendError> parked;
    QList<EncodedChange> unsent;
    qsizetype sent = 0;
    for (const QList<QByteArray>& call : calls) {
        // With calls of 50, 50 and 20 changes, sent is 100 at the third, and this takes the last
        // 20.
        const QList<EncodedChange> batch = changes.mid(sent, call.size());
        const QByteArray body = callBody(call);
        try {
            co_await backend_.rpcJson(u"apply_changes"_s, body);
            timeoutsInARow_ = 0;
        } catch (const BackendError& error) {
            const Refusal refusal = refusalOfCall(error.code(), error.message());
            qCDebug(lcData).noquote() << refusalLine(refusal, error.code(), error.message(), batch);
            // Leaves before the write transaction below, so the queue keeps every entry, including
            // those that earlier calls applied.
            if (refusal == Refusal::retry) throw;
            parked = error;
        }
        if (parked) {
            unsent = changes.mid(sent);
            break;
        }
        sent += call.size();
    }
    const QByteArray list = changeListJson(unsent);

    // The rejection row and the completion commit together, so a crash between them can neither lose
    // the rejection nor record it twice.
    const bool report = parked && isReportable(unsent);
    const QString reason = parked ? parked->message() : QString();
    // Capturing by reference works because this frame, which owns the values, stays suspended
    // until the transaction is over.
    co_await database.writeTransaction([&](WriteContext& tx) -> QCoro::Task<void> {
        if (report) {
            tx.executeNow(u"INSERT INTO upload_rejections (id, payload, reason, created_at) VALUES (?, ?, ?, ?)"_s,
                          {QUuid::createUuid().toString(QUuid::WithoutBraces), QString::fromUtf8(list), reason,
                           QDateTime::currentMSecsSinceEpoch()});
        }
        // Runs after a parked call too, so the queue moves on. Passing no checkpoint sets the
        // pending target, which SyncConnection::updateLocalTarget later replaces with one from the
        // sync service.
        completeCrudTransaction(tx, *transaction);
        co_return;
    });
}

}  // namespace tarvesk
