#pragma once

#include "base/core/models/delivery_status.h"
#include "base/core/state/provider_scope.h"
#include "base/features/admin/admin_page.h"
#include "base/features/admin/async_list_body.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QStringList>

#include <optional>

namespace tarvesk {

class ProviderContainer;

// The role of a delivery status on the statuses screen; exactly one flag (none for normal).
enum class StatusKind { normal, initial, finished, cancelled };

StatusKind kindOf(const DeliveryStatus& status);
DeliveryStatus withKind(DeliveryStatus status, StatusKind kind);
QString kindLabel(StatusKind kind);

// What saving one status writes: the other statuses it demotes (a second initial or cancelled one
// becomes normal), then the edited status; or the rule the planned list would break.
struct StatusSavePlan {
    QList<DeliveryStatus> toWrite;
    std::optional<QString> message;
};
StatusSavePlan planStatusSave(const QList<DeliveryStatus>& loaded, const DeliveryStatus& edited);

// The steps a truck goes through on the trucks screen, in their order: add, rename, recolour, reorder,
// switch off and change the role of a status, keeping one initial, one cancelled and a final status.
class StatusesScreen : public AdminPage {
    Q_OBJECT

public:
    StatusesScreen(ProviderContainer& container, QWidget* parent);

    static const QStringList& palette();

private:
    QWidget* row(const QList<DeliveryStatus>& statuses, qsizetype index, QWidget* parent);
    QCoro::Task<void> save(DeliveryStatus status);
    QCoro::Task<void> edit(std::optional<DeliveryStatus> status);
    QCoro::Task<void> move(int index, int step);

    ProviderScope scope_;
    AsyncListBody<DeliveryStatus> list_;
};

}  // namespace tarvesk
