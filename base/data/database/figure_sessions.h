#pragma once

#include "base/core/models/cook_session.h"
#include "base/data/database/app_database.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QList>

#include <optional>

namespace tarvesk {

// The live sessions of those production days (both included) as SessionsDao::inRange gives them, in no
// particular order, with their live phases and pauses in load order, but holding only what the cooker figures and
// findings read: of a session its id, machine, type, day, start, end, conflict status and resolution;
// of a phase its id, session, kind, start and end; every field of a pause. The other fields are left
// empty.
//
// Read in one statement from the sync extension's stored JSON (sessions by the day index, their phases
// and pauses joined through theirs), each record made as its row comes, instead of the ids, the sessions,
// the phases and the pauses each read in a statement of their own; the JSON is read on workers while
// the statement goes on. None when a row is not plain
// (SyncedRowReader): the caller then loads the sessions whole. Only for a synced database.
// In the parts the workers read them in, the parts in their order: over a hundred thousand sessions at a
// large plant's month are joined (joinedSessions) on the worker that goes on to use them, not on the UI
// thread.
QCoro::Task<std::optional<QList<QList<CookSession>>>> readFigureSessionParts(AppDatabase db, QDate first, QDate last);
// The parts as one list.
QList<CookSession> joinedSessions(const QList<QList<CookSession>>& parts);
// The same in the order of SessionsDao::inRange.
QCoro::Task<std::optional<QList<CookSession>>> readFigureSessionsInOrder(AppDatabase db, QDate first, QDate last);

}  // namespace tarvesk
