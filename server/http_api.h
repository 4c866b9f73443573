#pragma once

#include <QString>

#include <memory>

#include <string>

namespace tarvesk::server {

class AuthService;
class HttpServer;
class Store;
class SyncService;
struct ServerSettings;

// The HTTP surface, shaped like the hosted backend's so a client can point at either:
//   POST /auth/v1/token?grant_type=password|refresh_token, POST /auth/v1/logout, GET /auth/v1/user
//   POST /rest/v1/rpc/my_access, POST /rest/v1/rpc/apply_changes, GET /rest/v1/<table>
//   POST /functions/v1/server-time, POST /functions/v1/admin-users, GET /updates/latest.json
// and the sync service's: POST /sync/stream (newline-delimited JSON), GET /write-checkpoint2.json
// Every request but the release manifest carries the anonymous key in the "apikey" header; data requests carry
// "Authorization: Bearer <access token>". Every answer is JSON. The sync service's requests carry only the token, as
// "Token <access token>" (or "Bearer").
class HttpApi {
public:
    HttpApi(Store& store, AuthService& auth, const ServerSettings& settings);
    ~HttpApi();
    HttpApi(const HttpApi&) = delete;
    HttpApi& operator=(const HttpApi&) = delete;

    // Applies the history window, binds the address and port of the settings (0: a free port) and returns
    // the port; -1 on failure.
    int bind();
    // Why bind() failed.
    std::string bindError() const;
    // Serves until stop() is called.
    void serve();
    void stop();

private:
    void addRoutes();

    Store& store_;
    AuthService& auth_;
    const ServerSettings& settings_;
    std::unique_ptr<SyncService> sync_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace tarvesk::server
