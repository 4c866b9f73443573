#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/models/machine.h"
#include "base/core/models/session_enums.h"
#include "base/features/widgets/app_icons.h"

#include <QString>
#include <QWidget>


namespace tarvesk {

// The display pieces every cook-session screen shares, so that a phase, a machine and a user look the
// same on the cards, in the dialogs, on the daily sheet, in the review and on the dashboard.

// The label of a machine id, or an empty text when the machine is unknown.
QString machineLabel(const MachinesById& machines, const QString& machineId);

// The colour, soft background and icon of each phase: loading and unloading in the info set, boiling
// and pressurizing in the warning set, drying and roasting in colours of their own.
struct CookPhaseVisuals {
    static QColor color(CookPhase phase, const SignalColors& colors);
    static QColor tint(CookPhase phase, const SignalColors& colors);
    static AppIcon icon(CookPhase phase);
};

// A pill 28 pixels high in the phase's tint, edged with its colour, holding its icon and label.
class PhaseChip : public QWidget {
    Q_OBJECT

public:
    explicit PhaseChip(CookPhase phase, QWidget* parent = nullptr);

    CookPhase phase() const { return phase_; }
    void setPhase(CookPhase phase);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CookPhase phase_;
};

}  // namespace tarvesk
