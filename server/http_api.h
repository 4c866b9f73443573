#pragma once

#include <QString>

#include <memory>

namespace httplib {
class Server;
}

namespace tarvesk::server {

class AuthService;
class Store;
struct ServerSettings;

// The HTTP surface, shaped like the hosted backend's so a client can point at either:
//   POST /auth/v1/token?grant_type=password|refresh_token, POST /auth/v1/logout, GET /auth/v1/user
//   POST /rest/v1/rpc/my_access, POST /rest/v1/rpc/apply_changes, GET /rest/v1/<table>
//   POST /functions/v1/server-time, GET /updates/latest.json
// Every request but the password sign-in and the release manifest carries the anonymous key in the
// "apikey" header; data requests carry "Authorization: Bearer <access token>". Every answer is JSON.
class HttpApi {
public:
    HttpApi(Store& store, AuthService& auth, const ServerSettings& settings);
    ~HttpApi();
    HttpApi(const HttpApi&) = delete;
    HttpApi& operator=(const HttpApi&) = delete;

    // Binds the address and port of the settings (0: a free port) and returns the port; -1 on failure.
    int bind();
    // Serves until stop() is called.
    void serve();
    void stop();

private:
    void addRoutes();

    Store& store_;
    AuthService& auth_;
    const ServerSettings& settings_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace tarvesk::server
