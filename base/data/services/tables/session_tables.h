#pragma once

#include "base/core/models/cook_session.h"
#include "base/core/models/export_table.h"
#include "base/core/models/machine.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QStringList>

namespace tarvesk {

// The cook-session tables that leave the application. Pure: they read their arguments only; every text,
// Arabic included, is decided here. `now` is epoch milliseconds.
struct SessionTables {
    // The sessions not resolved as a mistake or as swapped, in order.
    static QList<CookSession> sheetSessions(const QList<CookSession>& sessions);

    // The day's running sheet: one row pair per machine, one column pair per run.
    static ExportTable dailySheetTable(const QDate& day, const QList<Machine>& machines,
                                       const QList<CookSession>& sessions, qint64 now);

    // One row per session of the span.
    static ExportTable sessionsListTable(const QDate& first, const QDate& last, const QList<CookSession>& sessions,
                                         const QHash<QString, Machine>& machinesById,
                                         const QHash<QString, QString>& displayNames, qint64 now);

    // One line per pause of the kept sessions.
    static QStringList pauseNotes(const QList<CookSession>& sessions, const QHash<QString, Machine>& machinesById,
                                  qint64 now);
};

}  // namespace tarvesk
