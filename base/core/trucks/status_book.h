#pragma once

#include "base/core/models/delivery_status.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// The delivery statuses in their order, and the questions the trucks ask of a status id. Inactive
// statuses are still looked up; an id no status has (a stray id) is open, neither final nor cancelled.
class StatusBook {
public:
    StatusBook() = default;
    // Stable sort by sortOrder: statuses of equal order keep the order they were given in.
    explicit StatusBook(QList<DeliveryStatus> statuses);

    const QList<DeliveryStatus>& statuses() const { return statuses_; }

    std::optional<DeliveryStatus> operator[](const QString& id) const;

    QList<DeliveryStatus> active() const;
    // What a new truck gets: the first active initial status, else the first active open one.
    std::optional<DeliveryStatus> initial() const;
    std::optional<DeliveryStatus> cancelled() const;

    bool isFinal(const QString& id) const;
    bool isCancelled(const QString& id) const;
    bool isOpen(const QString& id) const;

    // Where one tap moves a truck: the next active, not cancelled status; none after a final or
    // cancelled one or at the end of the chain; a stray or inactive status restarts at initial().
    std::optional<DeliveryStatus> next(const QString& id) const;

private:
    const DeliveryStatus* find(const QString& id) const;

    QList<DeliveryStatus> statuses_;
    QHash<QString, qsizetype> index_;
};

}  // namespace tarvesk
