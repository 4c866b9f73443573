#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarvesk::server {

class Store;

struct DemoAccount {
    QString username;
    QString email;
    QString password;
};

// The demonstration plant: three roles (manager with every flag, supervisor, operator) with one user
// each, machines with usual times and a month of cook sessions (some running now, one pair waiting for
// review), clients with plans, a month of expense receipts with three receipt photos, delivery statuses and the plant settings (schema version 12 among them). Written once,
// into a database without accounts.
namespace DemoSeed {
// The sign-in domain the demo addresses use, the client's default.
inline constexpr const char* kDomain = "tarvesk.local";

// Seeds when the database has no account yet and returns the accounts; nothing otherwise. Every
// account gets `password`, or a random one of its own when it is empty. The demo receipt photos go
// into the receipts bucket at `receiptFolder` (none when it is empty).
std::optional<QList<DemoAccount>> run(Store& store, const QString& password, const QString& receiptFolder = {});
}  // namespace DemoSeed

}  // namespace tarvesk::server
