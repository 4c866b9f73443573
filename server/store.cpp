#include "server/store.h"

#include "server/bucket_log.h"

namespace tarvesk::server {

Store::Store(const QString& path) : path_(path), db_(path) {
    schema_.create(db_);
    SqlTransaction transaction(db_);
    BucketLog(db_).seedIfEmpty(schema_);
    transaction.commit();
}

}  // namespace tarvesk::server
