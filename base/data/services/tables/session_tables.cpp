/*
 * Turns cooking sessions into two export tables: a day sheet with two rows per machine, and a list
 * with one row per session. Both drop the same resolved sessions through one filter and end with a
 * count and a line for each pause. A session or pause that is still open is measured up to the
 * moment the caller passes in, so all figures of one table refer to the same instant.
 */
#include "base/data/services/tables/session_tables.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/local_clock.h"
#include "base/data/services/tables/table_cells.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace tarvesk {

namespace {

// Milliseconds since the epoch are read in the device's local time zone.
QString clock(qint64 ms) { return Fmt::time(QDateTime::fromMSecsSinceEpoch(ms)); }

// Whole minutes, half a minute away from zero.
qint64 minutes(qint64 ms) { return std::llround(double(ms) / 60000.0); }

// Rounds to minutes before formatting: 90000 ms is 1.5 minutes and is written as 2 minutes.
QString hmOf(qint64 ms) { return Fmt::hm(minutes(ms)); }

// An unknown machine gives an empty label here, while the day sheet falls back to the id.
QString labelOf(const QHash<QString, Machine>& byId, const QString& id) {
    const auto found = byId.constFind(id);
    return found == byId.cend() ? QString() : found->label();
}

bool flagged(const CookSession& s) { return s.conflictStatus == ConflictStatus::flagged; }

// Puts the date before the time, since the list can span several days; no time gives an empty
// text.
QString sessionClock(const std::optional<qint64>& at) {
    return at ? Fmt::date(QDateTime::fromMSecsSinceEpoch(*at).date()) + u' ' + clock(*at) : QString();
}

}  // namespace

// Looks at the resolution only, so a flagged session stays until it is resolved as a mistake or
// swapped. The order is kept.
QList<CookSession> SessionTables::sheetSessions(const QList<CookSession>& sessions) {
    QList<CookSession> kept;
    for (const CookSession& s : sessions) {
        if (s.resolution != Resolution::mistake && s.resolution != Resolution::swapped) kept.append(s);
    }
    return kept;
}

// Machines come first in the order given, followed by a group for each machine id that only the
// sessions know, in order of first appearance. Within a group, runs are numbered in the order in
// which the sessions arrive, so the caller decides that order.
ExportTable SessionTables::dailySheetTable(const QDate& day, const QList<Machine>& machines,
                                           const QList<CookSession>& sessions, qint64 now) {
    const QList<CookSession> kept = sheetSessions(sessions);

    struct Group {
        QString machineId;
        // Points into the caller's list and is null when the list has no machine with this id.
        const Machine* machine = nullptr;
        QList<CookSession> sessions;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> groupOf;  // by machine id: a large day finds each session's row at once
    groups.reserve(machines.size());
    for (const Machine& m : machines) {
        // The size before the append is the index the new group is about to get, so these two
        // lines must keep their order.
        groupOf.insert(m.id, groups.size());
        groups.append(Group{m.id, &m, {}});
    }
    for (const CookSession& s : kept) {
        auto found = groupOf.constFind(s.machineId);
        // A session of an unlisted machine opens its own group, so it is neither lost from the
        // sheet nor missing beside the count below.
        if (found == groupOf.constEnd()) {
            found = groupOf.insert(s.machineId, groups.size());
            groups.append(Group{s.machineId, nullptr, {}});
        }
        groups[*found].sessions.append(s);
    }
    // Starts at 1 so that a day without sessions still has one pair of run columns. Groups with 2,
    // 0 and 3 sessions give 3 pairs, or 7 columns with the machine's.
    qsizetype runs = 1;
    for (const Group& g : groups) runs = std::max(runs, g.sessions.size());

    ExportTable table;
    table.sheetName = QStringLiteral(u"ورقة اليوم");
    table.title = QStringLiteral(u"ورقة تشغيل الكوكرات");
    table.subtitle = Fmt::dayAr(day) + u' ' + Fmt::date(day);
    table.headers << QStringLiteral(u"الماكينة");
    for (qsizetype k = 1; k <= runs; ++k) {
        table.headers << QStringLiteral(u"التشغيلة %1: البداية").arg(k)
                      << QStringLiteral(u"التشغيلة %1: النهاية").arg(k);
    }

    LocalClock clocks;
    for (const Group& g : groups) {
        // An inactive machine appears only if it ran that day, while an active one keeps its rows
        // even when idle.
        if (g.machine && !g.machine->active && g.sessions.isEmpty()) continue;
        // The two rows share their columns, so each session must add exactly two cells to both.
        // Machines with fewer runs have rows shorter than the header.
        QList<ExportCell> times{TableCells::text(g.machine ? g.machine->label() : g.machineId, true)};
        QList<ExportCell> nets{TableCells::text(QStringLiteral(u"الزمن الصافي"))};
        for (const CookSession& s : g.sessions) {
            times << TableCells::text(clocks.timeOf(s.startedAt) + (flagged(s) ? QStringLiteral(u" ⚠") : QString()));
            times << (s.endedAt ? TableCells::text(clocks.timeOf(*s.endedAt))
                                : TableCells::text(QStringLiteral(u"شغالة"), false, CellTone::running));
            nets << TableCells::text(hmOf(s.netMs(now)), true);
            // The cell is added even when empty; without it the net time of the next run would
            // slide under the wrong heading.
            nets << TableCells::text(s.sessionType == SessionType::roasting ? QStringLiteral(u"(تحميص)") : QString());
        }
        table.rows << times << nets;
    }

    QString count = QStringLiteral(u"عدد التشغيلات: ") + QString::number(kept.size());
    if (std::any_of(kept.begin(), kept.end(), flagged)) count += QStringLiteral(u" · ⚠ تشغيلة متعارضة تنتظر المراجعة");
    table.notes << count;
    QHash<QString, Machine> byId;
    for (const Machine& m : machines) byId.insert(m.id, m);
    // Takes the unfiltered sessions because the notes apply the same filter themselves.
    table.notes << pauseNotes(sessions, byId, now);
    return table;
}

// Writes one line per pause, in the order of sessions, phases and pauses: machine, start, end,
// minutes, reason and an optional note.
QStringList SessionTables::pauseNotes(const QList<CookSession>& sessions, const QHash<QString, Machine>& machinesById,
                                      qint64 now) {
    QStringList lines;
    LocalClock clocks;
    for (const CookSession& s : sheetSessions(sessions)) {
        const QString machine = labelOf(machinesById, s.machineId);
        for (const SessionPhase& phase : s.phases) {
            for (const PhasePause& pause : phase.pauses) {
                // A pause not yet resumed lasts until now. The minutes are rounded from the exact
                // span, so 80 seconds count as 1 and 90 seconds as 2.
                const qint64 end = pause.resumedAt.value_or(now);
                QString line = machine + QStringLiteral(": ") + clocks.timeOf(pause.pausedAt) + QStringLiteral(u" ← ") +
                               (pause.resumedAt ? clocks.timeOf(*pause.resumedAt) : QStringLiteral(u"الآن")) +
                               QStringLiteral(" (") + QString::number(minutes(end - pause.pausedAt)) +
                               QStringLiteral(u" د) ") + label(pause.reason);
                if (!pause.note.isEmpty()) line += QStringLiteral(u" — ") + pause.note;
                lines << line;
            }
        }
    }
    return lines;
}

ExportTable SessionTables::sessionsListTable(const QDate& first, const QDate& last, const QList<CookSession>& sessions,
                                             const QHash<QString, Machine>& machinesById,
                                             const QHash<QString, QString>& displayNames, qint64 now) {
    ExportTable table;
    table.sheetName = QStringLiteral(u"التشغيلات");
    table.title = QStringLiteral(u"سجل التشغيل");
    table.subtitle = Fmt::range(first, last);
    table.headers << QStringLiteral(u"يوم الإنتاج") << QStringLiteral(u"الماكينة") << QStringLiteral(u"النوع")
                  << QStringLiteral(u"البداية") << QStringLiteral(u"النهاية");
    // Headers and cells both walk the same list of phases, which keeps the columns aligned when a
    // phase is added.
    for (const CookPhase phase : cookPhaseValues) table.headers << label(phase);
    table.headers << QStringLiteral(u"التوقفات") << QStringLiteral(u"الصافي") << QStringLiteral(u"الكلي")
                  << QStringLiteral(u"بدأها") << QStringLiteral(u"أنهاها") << QStringLiteral(u"ملاحظات")
                  << QStringLiteral(u"رقم التشغيلة");

    // A missing user id and an id without a display name both leave the cell empty.
    const auto userName = [&](const std::optional<QString>& id) { return id ? displayNames.value(*id) : QString(); };
    const QList<CookSession> kept = sheetSessions(sessions);
    for (const CookSession& s : kept) {
        QList<ExportCell> row;
        ExportCell day = TableCells::text(DateUtilsX::toIsoDate(s.productionDate));
        day.date = s.productionDate;
        row << day << TableCells::text(labelOf(machinesById, s.machineId), true) << TableCells::text(label(s.sessionType))
            << TableCells::text(sessionClock(s.startedAt));
        row << (s.endedAt ? TableCells::text(sessionClock(s.endedAt))
                          : TableCells::text(QStringLiteral(u"شغالة"), false, CellTone::running));
        // A phase's net time is measured at the session's end, or now while it runs.
        const qint64 at = s.endedAt.value_or(now);
        for (const CookPhase kind : cookPhaseValues) {
            qint64 sum = 0;
            // Separates a phase that never took place, which leaves the cell blank, from one whose
            // net time is zero. Repeated phases are summed before rounding, so two of 90 seconds
            // give 3 minutes, not 4.
            bool any = false;
            for (const SessionPhase& p : s.phases) {
                if (p.phase != kind) continue;
                any = true;
                sum += p.netMs(at);
            }
            row << TableCells::text(any ? hmOf(sum) : QString());
        }
        const qint64 net = s.netMs(now);
        // A negative total is raised to zero before the pauses are derived from it.
        const qint64 total = std::max<qint64>(0, s.totalMs(now));
        // The pause column is the total less the net time, not a sum over the pauses. Each figure
        // is rounded by itself, so they may not add up: a total of 180 seconds with 90 net shows
        // 2, 2 and 3 minutes.
        row << TableCells::text(hmOf(total - net)) << TableCells::text(hmOf(net), true) << TableCells::text(hmOf(total));
        row << TableCells::text(userName(s.startedBy)) << TableCells::text(userName(s.endedBy));
        // Joining a list puts the separator only between parts that are there, so a single note
        // stands alone.
        QStringList notes;
        if (flagged(s)) notes << QStringLiteral(u"⚠ متعارضة");
        if (!s.notes.isEmpty()) notes << s.notes;
        row << TableCells::text(notes.join(QStringLiteral(" · "))) << TableCells::text(s.batchLabel);
        table.rows << row;
    }
    table.notes << QStringLiteral(u"عدد التشغيلات: ") + QString::number(kept.size());
    table.notes << pauseNotes(sessions, machinesById, now);
    return table;
}

}  // namespace tarvesk
