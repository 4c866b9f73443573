#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// The answer of the pause dialog.
struct PauseRequest {
    PauseReason reason = PauseReason::powerCut;
    QString note;  // trimmed, possibly empty
};

// The answer of the roasting dialog: the session being re-heated, or none.
struct RoastingRequest {
    std::optional<QString> sessionId;
};

// "07:05 · الاثنين 10/3": the local time and day of an instant.
QString sessionMoment(qint64 ms);

// Reason and note of a pause on the machine; none when dismissed.
QCoro::Task<std::optional<PauseRequest>> showPauseDialog(QWidget* context, QString machineLabel);

// Which earlier session a roasting re-heats, among the candidates (labelled through the machines);
// none when dismissed.
QCoro::Task<std::optional<RoastingRequest>> showRoastingDialog(QWidget* context, QList<CookSession> candidates,
                                                               Machine machine, MachinesById machines);

// Every time of the session with its phases and pauses, its notes, and for reviewers the correction
// of its start and end and the marking as a mistake. It follows the session while it is open; the
// returned task ends when it closes (callers need not wait for it).
QCoro::Task<void> showSessionDetails(QWidget* context, ProviderContainer& container, QString sessionId);

}  // namespace tarvesk
