#include "server/store.h"

namespace tarvesk::server {

Store::Store(const QString& path) : db_(path) { schema_.create(db_); }

}  // namespace tarvesk::server
