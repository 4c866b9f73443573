#pragma once

#include "server/server_schema.h"
#include "server/sql_database.h"

#include <mutex>

namespace tarvesk::server {

// The server's database file with its schema. Request threads share the one connection, one at a time.
class Store {
public:
    // Opens the file and creates what is missing of the schema.
    explicit Store(const QString& path);

    const ServerSchema& schema() const { return schema_; }

    // Runs `work` with the connection while holding the lock; returns what it returns.
    template <class Work>
    auto locked(Work&& work) {
        const std::lock_guard lock(mutex_);
        return work(db_);
    }

private:
    const ServerSchema schema_;
    SqlDatabase db_;
    std::mutex mutex_;
};

}  // namespace tarvesk::server
