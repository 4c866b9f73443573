#pragma once

#include <QString>
#include <QUuid>

namespace tarvesk::server {

// A new row's id, as the clients make them.
inline QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace tarvesk::server
