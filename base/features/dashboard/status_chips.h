#pragma once

#include "base/core/trucks/status_book.h"
#include "base/features/widgets/keyed_widgets.h"

#include <QMap>
#include <QWidget>

namespace tarvesk {

class StatusCountChip;

// Counts of trucks by status: one chip per status of the book, in its order, whose count is above
// zero; neither selected nor tappable. New counts update the chips in place.
class StatusChips : public QWidget {
    Q_OBJECT

public:
    StatusChips(int spacing, QWidget* parent = nullptr);

    void setCounts(const StatusBook& statuses, const QMap<QString, int>& counts);
    qsizetype chipCount() const { return chips_.size(); }

private:
    KeyedWidgets<StatusCountChip> chips_;
};

}  // namespace tarvesk
