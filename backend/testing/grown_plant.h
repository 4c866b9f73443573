#pragma once

#include <QString>

namespace tarvesk::backend {

class PgConnection;

// A plant grown to many sessions on one machine "m1" (the overlap look-up's worst case): sessions hourly
// from the epoch, each half an hour long, and an operator to write more. Returns the operator's id.
QString growSessionsOnOneMachine(PgConnection& db, qint64 sessions);

}  // namespace tarvesk::backend
