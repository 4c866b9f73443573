#pragma once

#include "server/row_store.h"

#include <QString>
#include <QStringList>

namespace tarvesk::server {

class ServerSchema;

// The demo plant's cook-session history: about 60 days of finished sessions on each cooker with their
// phases and a few pauses, one run drying past its maximum, one long idle morning, one overlapping pair
// three days ago that the review has not settled yet, and sessions running now on the first two cookers
// (one boiling past its alert, one drying).
class DemoSessions {
public:
    DemoSessions(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    // cookers: the machine ids in their order (codes C1, C2, ...); users: who starts the sessions.
    void write(const QStringList& cookers, const QStringList& users, qint64 nowMs);

private:
    struct Step {
        const char* phase;
        qint64 minutes;
    };
    // One session with consecutive phases from `start`; running when its last phase has no end.
    QString session(const QString& machine, int cookerNumber, const QString& user, qint64 start,
                    const QList<Step>& steps, bool running, bool roasting);
    void pause(const QString& phase, qint64 from, qint64 minutes, const char* reason);
    QString insert(const QString& table, const RowValues& values);

    RowStore& rows_;
    const ServerSchema& schema_;
    QStringList lastPhases_;  // the phase ids of the last session written
};

}  // namespace tarvesk::server
