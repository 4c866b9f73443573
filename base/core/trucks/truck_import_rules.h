#pragma once

#include "base/core/models/delivery_status.h"
#include "base/core/models/truck_import.h"
#include "base/core/trucks/status_book.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvesk {

// What an import did.
struct ImportOutcome {
    int added = 0;
    int alreadyThere = 0;  // rows that found a truck already recorded for their client and day
    QStringList createdClients;
    QStringList skippedClients;  // unknown names whose rows were left out
    int withoutStatus = 0;       // rows left out because the plant has no active status for them

    // "تم استيراد 7 عربية · 3 كانت مسجلة · عملاء جدد: 1", the parts that apply.
    QString message() const;

    bool operator==(const ImportOutcome&) const = default;
};

// The rows of an import dated before the first day a device holds trucks of.
struct RowsBeforeWindow {
    int count = 0;
    QDate windowStart;  // the first day held; rows before it are counted

    bool operator==(const RowsBeforeWindow&) const = default;
};

struct TruckImportRules {
    // The name trimmed, inner runs of white space made one space, lower-cased: names with the same
    // key are one client.
    static QString nameKey(const QString& name);

    // Status name -> kind, over every status in sort order; a later duplicate name wins.
    static ImportStatusNames statusNames(const StatusBook& book);

    // The active status a row gets: its own status word when an active status has exactly that name,
    // else the first active status of its kind (open: StatusBook::initial); none when there is none.
    static std::optional<DeliveryStatus> statusFor(const ImportedTruck& row, const StatusBook& book);

    // The kinds, in enumeration order, that some row has but no active status stands for: their rows
    // would be left out.
    static QList<ImportedKind> missingKinds(const TruckImport& import, const StatusBook& book);

    // The first day whose trucks a device without the older data holds, on the day `today`: two days
    // inside the sync window, whose edge the server draws in its own time, so no time zone puts a day
    // the device lacks inside.
    static QDate windowStart(const QDate& today);
    // The rows dated before the window that starts on `start`.
    static RowsBeforeWindow rowsBefore(const TruckImport& import, const QDate& start);

    // Whether anything can be imported: rows, and (unless clients are added) some client known.
    static bool canImport(const TruckImport& import, const QStringList& unknownNames, bool addMissing);
};

}  // namespace tarvesk
