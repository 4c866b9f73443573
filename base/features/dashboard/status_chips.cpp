/*
 * Turns a map of counts into a row of chips, keyed by status id so that a status still shown keeps
 * its widget.
 */
#include "base/features/dashboard/status_chips.h"

#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/flow_layout.h"

namespace tarvesk {

StatusChips::StatusChips(int spacing, QWidget* parent)
    : QWidget(parent),
      chips_(new FlowLayout(this, spacing, 4)) {
    setObjectName(QStringLiteral("StatusChips"));
}

void StatusChips::setCounts(const StatusBook& statuses, const QMap<QString, int>& counts) {
    QList<const DeliveryStatus*> shown;
    QStringList ids;
    for (const DeliveryStatus& status : statuses.statuses()) {
        // An id missing from the map counts as 0, and a status without an id cannot be counted.
        if (!status.id || counts.value(*status.id) <= 0) continue;
        shown.append(&status);
        ids << *status.id;
    }
    // ids and shown grow together, so the chip at i belongs to shown[i].
    const QList<StatusCountChip*> chips =
        chips_.sync(ids, [this](const QString&) { return new StatusCountChip(StatusCountChip::Options{}, this); });
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const DeliveryStatus& status = *shown[i];
        chips[i]->setFigure(status.nameAr, counts.value(*status.id), DeliveryStatusVisuals::swatch(status),
                            DeliveryStatusVisuals::icon(status));
    }
}

}  // namespace tarvesk
