/*
 * Maps HTTP requests onto the server's services and turns what they return or throw into answers.
 * The constructor builds the services and registers the routes; bind() comes before serve(), and
 * stop() ends both streams and server. A handler typically identifies its caller, parses the body,
 * then works on the database inside a callback given to the store. Refusals are thrown rather than
 * returned, and guarded(), which wraps each route, picks the JSON shape from the exception's type.
 */
#include "server/http_api.h"

#include "server/access_rules.h"
#include "server/admin_users.h"
#include "server/api_error.h"
#include "server/auth_service.h"
#include "server/change_applier.h"
#include "server/http_server.h"
#include "server/receipt_bucket.h"
#include "server/receipt_reading.h"
#include "server/server_settings.h"
#include "server/store.h"
#include "server/sync_service.h"
#include "server/table_reader.h"

#include <httplib.h>
#include <sodium.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <iostream>
#include <map>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

const char* const kJson = "application/json";
// The hosted sign-in service's scopes; its client sends "global" unless told otherwise.
constexpr std::pair<const char*, AuthService::LogoutScope> kLogoutScopes[] = {
    {"global", AuthService::LogoutScope::Global},
    {"local", AuthService::LogoutScope::Local},
    {"others", AuthService::LogoutScope::Others},
};

using Request = httplib::Request;
using Response = httplib::Response;
using Handler = std::function<void(const Request&, Response&)>;

void sendJson(Response& res, int status, const QJsonDocument& document) {
    res.status = status;
    res.set_content(document.toJson(QJsonDocument::Compact).toStdString(), kJson);
}

void sendJson(Response& res, int status, const QJsonObject& object) { sendJson(res, status, QJsonDocument(object)); }

// All four keys are sent each time; empty details and the unused hint become JSON null, not empty
// texts.
void sendApiError(Response& res, const ApiError& error) {
    sendJson(res, error.httpStatus(),
             QJsonObject{{u"code"_s, error.code()},
                         {u"message"_s, error.message()},
                         {u"details"_s, error.details().isEmpty() ? QJsonValue() : QJsonValue(error.details())},
                         {u"hint"_s, QJsonValue()}});
}

// Here "code" is the HTTP status as a number and the text code sits in "error_code", unlike
// sendApiError(), where "code" is the text.
void sendAuthFailure(Response& res, const AuthFailure& failure) {
    sendJson(
        res, failure.httpStatus(),
        QJsonObject{
            {u"code"_s, failure.httpStatus()}, {u"error_code"_s, failure.errorCode()}, {u"msg"_s, failure.message()}});
}

QString text(const std::string& s) { return QString::fromStdString(s); }

// Handlers answer every failure as JSON; nothing escapes to the HTTP library.
Handler guarded(Handler handler) {
    // The std::exception branch has to stay last, or it would take any derived type before that
    // type's own branch. It writes the cause to the server's log and tells the client no more than
    // "internal error".
    return [handler = std::move(handler)](const Request& req, Response& res) {
        try {
            handler(req, res);
        } catch (const ApiError& error) {
            sendApiError(res, error);
        } catch (const AuthFailure& failure) {
            sendAuthFailure(res, failure);
        } catch (const FunctionRefusal& refusal) {
            sendJson(res, refusal.httpStatus(),
                     QJsonObject{{u"error"_s, refusal.code()}, {u"detail"_s, refusal.detail()}});
        } catch (const SqlError& error) {
            sendApiError(res, apiErrorFromSql(error));
        } catch (const std::exception& error) {
            std::cerr << "internal error on " << req.method << ' ' << req.path << ": " << error.what() << std::endl;
            sendApiError(res, ApiError(500, u"XX000"_s, u"internal error"_s));
        }
    };
}

bool hasAnonKey(const Request& req, const QByteArray& anonKey) {
    const std::string given = req.get_header_value("apikey");
    // The lengths are compared first because sodium_memcmp() reads the same number of bytes from
    // both sides, so a longer header would read past the key. For equal lengths its time does not
    // depend on where the first difference lies.
    return given.size() == size_t(anonKey.size()) &&
           sodium_memcmp(given.data(), anonKey.constData(), given.size()) == 0;
}

// The body as a JSON object; an empty body counts as {} where allowed.
QJsonObject bodyObject(const Request& req, bool emptyAllowed, const std::function<void(const QString&)>& refuse) {
    // `refuse` has to throw: nothing below stops after calling it. An empty body that is not
    // allowed goes on to the parser and is refused there as invalid JSON, while an array parses
    // well and fails the object test.
    if (req.body.empty() && emptyAllowed) return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &error);
    if (error.error != QJsonParseError::NoError) refuse(u"the body is not valid JSON: "_s + error.errorString());
    if (!document.isObject()) refuse(u"the body must be a JSON object"_s);
    return document.object();
}

// An empty body is accepted, so a function without arguments can be called with none.
QJsonObject restBody(const Request& req) {
    return bodyObject(req, true, [](const QString& why) -> void { throw ApiError(400, u"PGRST102"_s, why); });
}

QJsonObject authBody(const Request& req) {
    return bodyObject(req, false, [](const QString& why) -> void { throw AuthFailure(400, u"bad_json"_s, why); });
}

QString receiptBucketFolder(const ServerSettings& settings) { return settings.receiptBucketFolder(); }

}  // namespace

// The days are widened to 64 bits before they are multiplied: 30 days are 2,592,000,000
// milliseconds, more than a 32-bit int holds.
HttpApi::HttpApi(Store& store, AuthService& auth, const ServerSettings& settings)
    : store_(store),
      auth_(auth),
      settings_(settings),
      sync_(std::make_unique<SyncService>(store, auth, qint64(settings.historyDays) * 24 * 3600 * 1000)),
      server_(std::make_unique<HttpServer>()),
      reading_(std::make_unique<ReceiptReadingService>(store, ReceiptBucket(receiptBucketFolder(settings)),
                                                       settings.readingFolder(), settings.readingEnabled,
                                                       &ReceiptReadingService::readWithOnDeviceReader)) {
    // Runs before the routes exist, so no new reading request can arrive in the middle of it.
    reading_->recoverInterrupted();
    server_->set_error_handler(httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
        // The library also calls this for error answers the handlers made themselves. Those
        // already have a body and must pass unchanged, or a refusal such as an unknown function's
        // 404 would turn into "no such endpoint".
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        // A request its connection cut off fails in the library as malformed; say why instead.
        if (res.status == 400 && HttpServer::cutoffStatus() != 0) res.status = HttpServer::cutoffStatus();
        // The fallback for statuses not listed below: a 414, for example, answers with the code
        // http_414 and the general message.
        QString code = u"http_"_s + QString::number(res.status);
        QString message = u"the request failed"_s;
        switch (res.status) {
        case 400:
            code = u"bad_request"_s;
            message = u"malformed HTTP request"_s;
            break;
        case 404:
            code = u"not_found"_s;
            message = u"no such endpoint: "_s + text(req.method) + u' ' + text(req.path);
            break;
        case 408:
            code = u"request_timeout"_s;
            message = u"the request did not arrive in time"_s;
            break;
        case 413:
            code = u"payload_too_large"_s;
            message = u"the body is larger than "_s + QString::number(ClientConnection::kMaxBodyBytes) + u" bytes"_s;
            break;
        case 415:
            code = u"unsupported_encoding"_s;
            message = u"request bodies are not accepted compressed"_s;
            break;
        case 431:
            code = u"headers_too_large"_s;
            message = u"the request head is larger than "_s + QString::number(ClientConnection::kMaxHeadBytes) +
                      u" bytes"_s;
            break;
        case 503:
            // A class 53 code, which the app's upload takes for a refusal that passes later.
            code = u"53300"_s;
            message = u"this address has too many requests in progress; try again shortly"_s;
            break;
        default: break;
        }
        const int status = res.status;
        sendJson(res, status, QJsonObject{{u"code"_s, code}, {u"message"_s, message}});
        return httplib::Server::HandlerResponse::Handled;
    }));
    // The last resort for a throw that guarded() has no branch for, such as a type outside
    // std::exception.
    server_->set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        sendApiError(res, ApiError(500, u"XX000"_s, u"internal error"_s));
    });
    addRoutes();
}

HttpApi::~HttpApi() = default;

int HttpApi::bind() {
    // Started before the port is bound, so the first stream request finds the service running.
    sync_->start();
    return server_->bindTo(settings_.bindAddress.toStdString(), settings_.port);
}

std::string HttpApi::bindError() const { return server_->error(); }

void HttpApi::serve() { server_->serve(); }

void HttpApi::stop() {
    // Streams end first, so their workers are free when the server waits for them.
    sync_->stop();
    server_->stop();
}

void HttpApi::addRoutes() {
    // The handlers outlive this function, so they capture the key by value; a reference to this
    // local would dangle.
    const QByteArray anonKey = settings_.anonKey;

    // The caller of a REST or function request; refusals shaped like the REST interface's.
    auto restCaller = [this, anonKey](const Request& req,
                                      AuthService::Suspended suspended = AuthService::Suspended::Refused) -> Caller {
        // The key is tested before the token, so a wrong key gives the same answer whatever token
        // comes with it.
        if (!hasAnonKey(req, anonKey)) throw ApiError(401, u"401"_s, u"Invalid API key"_s);
        const AuthService::Authentication result =
            auth_.authenticate(QByteArray::fromStdString(req.get_header_value("Authorization")), suspended);
        if (result.caller) return *result.caller;
        // An expired token has a code of its own, which lets a client tell a token to renew from
        // one that is not accepted. Invalid leaves the switch for the throw below, which also
        // covers a value without a case.
        switch (result.problem) {
        case AuthService::TokenProblem::Missing: throw ApiError(401, u"PGRST302"_s, u"Anonymous access is disabled"_s);
        case AuthService::TokenProblem::Expired: throw ApiError(401, u"PGRST303"_s, u"JWT expired"_s);
        case AuthService::TokenProblem::SessionEnded: throw ApiError(401, u"PGRST301"_s, u"JWT session has ended"_s);
        case AuthService::TokenProblem::Invalid: break;
        }
        throw ApiError(401, u"PGRST301"_s, u"JWT invalid"_s);
    };

    // The same for the sign-in service's own endpoints, with its refusal shape.
    auto authCaller = [this, anonKey](const Request& req) -> Caller {
        if (!hasAnonKey(req, anonKey)) throw AuthFailure(401, u"invalid_api_key"_s, u"Invalid API key"_s);
        const AuthService::Authentication result =
            auth_.authenticate(QByteArray::fromStdString(req.get_header_value("Authorization")));
        if (result.caller) return *result.caller;
        // A missing token gives 401 here, but one that was sent and refused gives 403; restCaller
        // answers 401 for both.
        switch (result.problem) {
        case AuthService::TokenProblem::Missing:
            throw AuthFailure(401, u"no_authorization"_s, u"This endpoint requires a Bearer token"_s);
        case AuthService::TokenProblem::Expired: throw AuthFailure(403, u"bad_jwt"_s, u"JWT has expired"_s);
        case AuthService::TokenProblem::SessionEnded:
            throw AuthFailure(403, u"session_not_found"_s, u"Session from session_id claim in JWT does not exist"_s);
        case AuthService::TokenProblem::Invalid: break;
        }
        throw AuthFailure(403, u"bad_jwt"_s, u"invalid JWT"_s);
    };

    server_->Post(
        "/auth/v1/token", guarded([this, anonKey](const Request& req, Response& res) {
            // This route has no caller yet: the credentials are in the body. A missing grant_type
            // reads as an empty text and ends in the last branch.
            const std::string grant = req.get_param_value("grant_type");
            if (grant == "password") {
                if (!hasAnonKey(req, anonKey)) throw AuthFailure(401, u"invalid_api_key"_s, u"Invalid API key"_s);
                const QJsonObject body = authBody(req);
                // Checked explicitly because toString() turns a number or null into an empty text,
                // which would then be tried as a sign-in instead of being reported as a malformed
                // request.
                if (!body.value(u"email"_s).isString() || !body.value(u"password"_s).isString())
                    throw AuthFailure(400, u"validation_failed"_s, u"email and password must be texts"_s);
                sendJson(res, 200,
                         auth_.signInWithPassword(body.value(u"email"_s).toString(),
                                                  body.value(u"password"_s).toString(), text(req.remote_addr)));
            } else if (grant == "refresh_token") {
                if (!hasAnonKey(req, anonKey)) throw AuthFailure(401, u"invalid_api_key"_s, u"Invalid API key"_s);
                const QJsonObject body = authBody(req);
                if (!body.value(u"refresh_token"_s).isString())
                    throw AuthFailure(400, u"validation_failed"_s, u"refresh_token must be a text"_s);
                sendJson(res, 200, auth_.refresh(body.value(u"refresh_token"_s).toString()));
            } else {
                throw AuthFailure(400, u"unsupported_grant_type"_s, u"grant_type must be password or refresh_token"_s);
            }
        }));

    server_->Post("/auth/v1/logout", guarded([this, authCaller](const Request& req, Response& res) {
                      const Caller caller = authCaller(req);
                      // An absent scope means global, but a scope given as empty matches no entry
                      // and is refused. The check comes before logout(), so a wrong scope ends no
                      // session.
                      const std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "global";
                      const auto found = std::find_if(std::begin(kLogoutScopes), std::end(kLogoutScopes),
                                                      [&](const auto& known) { return scope == known.first; });
                      if (found == std::end(kLogoutScopes))
                          throw AuthFailure(400, u"validation_failed"_s, u"scope must be global, local or others"_s);
                      auth_.logout(caller, found->second);
                      res.status = 204;
                  }));

    server_->Get("/auth/v1/user", guarded([this, authCaller](const Request& req, Response& res) {
                     sendJson(res, 200, auth_.user(authCaller(req)));
                 }));

    // Worked out from the database at each call and not taken from the token, so changed rights
    // count from the next request on.
    auto resourcesOf = [this](const Caller& caller) {
        return store_.read([&](SqlDatabase& db) {
            RowStore rows(db);
            return AccessRules(rows, store_.schema()).resources(caller.userId);
        });
    };
    server_->Post(R"(/rest/v1/rpc/([^/]+))", guarded([this, restCaller, resourcesOf](const Request& req, Response& res) {
                      const QString name = text(req.matches[1]);
                      // A suspended account's device learns here, and only here, that it lost "core".
                      const Caller caller = restCaller(req, name == u"my_access"_s ? AuthService::Suspended::Accepted
                                                                                   : AuthService::Suspended::Refused);
                      const QJsonObject body = restBody(req);
                      if (name == u"my_access"_s) {
                          QStringList resources = resourcesOf(caller);
                          // The resources are looked up by user id alone, so the suspension has to
                          // be applied to the list here.
                          if (caller.suspended) resources.removeAll(u"core"_s);
                          sendJson(res, 200, QJsonDocument(QJsonArray::fromStringList(resources)));
                      } else if (name == u"apply_changes"_s) {
                          // The acting user comes from the token; the body supplies nothing but
                          // the changes.
                          const int applied = store_.grouped([&](SqlDatabase& db) {
                              return ChangeApplier(db, store_.schema()).apply(caller.userId, body.value(u"changes"_s));
                          });
                          // Asked for after grouped() has returned, when the number applied is
                          // known; a failed import throws past this line.
                          if (applied >= SyncService::kLargeImportChanges) sync_->requestCompaction();
                          sendJson(res, 200, QJsonObject{{u"applied"_s, applied}});
                      } else {
                          throw ApiError(404, u"PGRST202"_s,
                                         u"Could not find the function public."_s + name + u" in the schema cache"_s);
                      }
                  }));

    server_->Get(R"(/rest/v1/([^/]+))", guarded([this, restCaller](const Request& req, Response& res) {
                     // Called for its throw alone; the caller it returns is not needed here.
                     restCaller(req);
                     QList<std::pair<QString, QString>> query;
                     // A list of pairs keeps repeated names, so two conditions on one column, a
                     // lower and an upper bound, both reach the reader. A map keyed by name would
                     // drop one.
                     for (const auto& [name, value] : req.params) query.append({text(name), text(value)});
                     const QJsonArray rows = store_.read([&](SqlDatabase& db) {
                         return TableReader(db, store_.schema()).read(text(req.matches[1]), query);
                     });
                     sendJson(res, 200, QJsonDocument(rows));
                 }));

    // Each function checks its own caller, so a function may answer refusals in a shape of its own.
    // The functions that answer refusals as {"error", "detail"}: the anonymous key, then a live session.
    auto functionCaller = [this, anonKey](const Request& req) {
        // A wrong key keeps the REST shape, while a missing, expired, ended or invalid token all
        // become the one not_signed_in refusal.
        if (!hasAnonKey(req, anonKey)) throw ApiError(401, u"401"_s, u"Invalid API key"_s);
        const AuthService::Authentication result =
            auth_.authenticate(QByteArray::fromStdString(req.get_header_value("Authorization")));
        if (!result.caller) throw FunctionRefusal(401, u"not_signed_in"_s, u"a live session is needed"_s);
        return result.caller->userId;
    };
    auto functionBody = [](const Request& req) {
        // An empty body is refused too, unlike in the REST functions.
        return bodyObject(req, false,
                          [](const QString& why) -> void { throw FunctionRefusal(400, u"invalid_body"_s, why); });
    };
    // A new function needs an entry here and must identify its caller itself, since the route
    // below runs a found entry without any check of its own.
    const std::map<std::string, Handler, std::less<>> functions = {
        {"server-time",
         [restCaller](const Request& req, Response& res) {
             restCaller(req);
             sendJson(res, 200, QJsonObject{{u"now_ms"_s, QDateTime::currentMSecsSinceEpoch()}});
         }},
        {"admin-users",
         [this, functionCaller, functionBody](const Request& req, Response& res) {
             const QString userId = functionCaller(req);
             AdminUsers admin(store_, auth_.passwordChecks(), settings_.signInDomain);
             // Comes before the body is parsed, so a caller it refuses gets that refusal even when
             // the body is malformed.
             admin.checkCaller(userId);
             admin.run(userId, functionBody(req));
             sendJson(res, 200, QJsonObject{{u"ok"_s, true}});
         }},
        {"read-receipt",
         [this, functionCaller, functionBody](const Request& req, Response& res) {
             const QString userId = functionCaller(req);
             const QString status = reading_->request(userId, functionBody(req));
             // Status 202, not 200: the answer reports the state of the request and does not carry
             // the reading's result.
             sendJson(res, 202, QJsonObject{{u"status"_s, status}});
         }},
    };
    server_->Post(R"(/functions/v1/([^/]+))", guarded([restCaller, functions](const Request& req, Response& res) {
                      // The table is captured by value, so the handler searches its own copy after
                      // addRoutes() has returned.
                      const auto found = functions.find(req.matches[1].str());
                      if (found != functions.end()) return found->second(req, res);
                      // For an unknown name the caller is still checked first: without a valid key
                      // and session the answer is 401, and just a signed-in caller learns that the
                      // function does not exist.
                      restCaller(req);
                      throw ApiError(404, u"NOT_FOUND"_s, u"Requested function was not found"_s);
                  }));

    // The receipts photo bucket, in a folder beside the database file.
    auto bucket = std::make_shared<const ReceiptBucket>(receiptBucketFolder(settings_));
    // The bucket chooses its own status and content type, so what it returns is passed on as it
    // is; exceptions alone take the JSON shapes of guarded().
    auto sendStorage = [](Response& res, const StorageAnswer& answer) {
        res.status = answer.status;
        res.set_content(answer.body.toStdString(), answer.contentType.toStdString());
    };
    // The pattern (.+) also matches slashes, so a photo's path may have folders, as in
    // 2025/03/a.jpg; the ([^/]+) of the other routes stops at the first slash. Both storage
    // handlers share one bucket, which lives as long as they do.
    server_->Post(R"(/storage/v1/object/receipts/(.+))",
                  guarded([restCaller, bucket, sendStorage, resourcesOf](const Request& req, Response& res) {
                      const Caller caller = restCaller(req);
                      sendStorage(res, bucket->upload(caller.userId, resourcesOf(caller), text(req.matches[1]),
                                                      QByteArray::fromStdString(req.get_header_value("Content-Type")),
                                                      QByteArray::fromStdString(req.body)));
                  }));
    server_->Get(R"(/storage/v1/object/authenticated/receipts/(.+))",
                 guarded([restCaller, bucket, sendStorage, resourcesOf](const Request& req, Response& res) {
                     const Caller caller = restCaller(req);
                     sendStorage(res, bucket->download(resourcesOf(caller), text(req.matches[1])));
                 }));

    // The sync service's caller: the token alone, as "Token <jwt>" like the hosted service wants, or "Bearer".
    auto syncCaller = [this](const Request& req) -> std::pair<Caller, QByteArray> {
        QByteArray authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));
        // "Token abc" becomes "Bearer abc", the scheme compared without regard to case. The
        // rewritten header is returned with the caller, so the stream is opened with the same form
        // that was checked.
        if (authorization.left(6).toLower() == "token ") authorization = "Bearer " + authorization.mid(6);
        const AuthService::Authentication result = auth_.authenticate(authorization);
        if (result.caller) return {*result.caller, authorization};
        // Expiry is told apart; a missing token, an ended session and an invalid one share the
        // answer below.
        if (result.problem == AuthService::TokenProblem::Expired) throw ApiError(401, u"PGRST303"_s, u"JWT expired"_s);
        throw ApiError(401, u"PGRST301"_s, u"JWT invalid"_s);
    };

    server_->Post("/sync/stream", guarded([this, syncCaller](const Request& req, Response& res) {
                      auto [caller, authorization] = syncCaller(req);
                      // Parsing and opening come before the status is set, so a bad request can
                      // still be refused with a JSON error and its own status.
                      const SyncRequest request = SyncRequest::parse(restBody(req));
                      std::shared_ptr<SyncSession> session = sync_->open(caller, std::move(authorization), request);
                      res.status = 200;
                      // The library calls the provider again and again after this handler has
                      // returned. The captured shared pointer keeps the session alive until then.
                      res.set_chunked_content_provider(
                          "application/x-ndjson", [session](size_t, httplib::DataSink& sink) {
                              // guarded() has already returned when this runs and the 200 is on
                              // its way, so a failure can no longer become a JSON answer. It is
                              // logged, and returning false breaks off the response.
                              try {
                                  const std::optional<QByteArray> chunk = session->next();
                                  // No chunk means the session is over: done() closes the chunked
                                  // body properly, which the client can tell from a broken
                                  // connection.
                                  if (!chunk) {
                                      sink.done();
                                      return true;
                                  }
                                  return sink.write(chunk->constData(), size_t(chunk->size()));
                              } catch (const std::exception& error) {
                                  std::cerr << "sync stream: " << error.what() << std::endl;
                                  return false;
                              }
                          });
                  }));

    server_->Get("/write-checkpoint2.json", guarded([this, syncCaller](const Request& req, Response& res) {
                     const Caller caller = syncCaller(req).first;
                     const QString clientId = text(req.get_param_value("client_id"));
                     if (clientId.isEmpty()) throw ApiError(400, u"PGRST102"_s, u"client_id is required"_s);
                     const qint64 checkpoint = sync_->createWriteCheckpoint(caller, clientId);
                     // The number goes out as text because many JSON readers hold numbers as
                     // doubles, which are exact for whole numbers only up to 2^53.
                     sendJson(
                         res, 200,
                         QJsonObject{{u"data"_s, QJsonObject{{u"write_checkpoint"_s, QString::number(checkpoint)}}}});
                 }));

    // The release manifest is fetched like a plain file, with no keys.
    server_->Get("/updates/latest.json", guarded([this](const Request&, Response& res) {
                     QFile file(QDir(settings_.updatesDir).filePath(u"latest.json"_s));
                     // The folder is tested for being empty before the file is opened, since an
                     // empty path would mean the process's working directory. The file is opened
                     // anew on each request, so a replaced manifest is served without a restart.
                     if (settings_.updatesDir.isEmpty() || !file.open(QIODevice::ReadOnly))
                         throw ApiError(404, u"not_found"_s, u"no release manifest is published"_s);
                     // A cache may keep the manifest but has to ask again before using it, so a
                     // new release is not hidden by an old copy.
                     res.set_header("Cache-Control", "no-cache");
                     res.status = 200;
                     res.set_content(file.readAll().toStdString(), kJson);
                 }));
}

}  // namespace tarvesk::server
