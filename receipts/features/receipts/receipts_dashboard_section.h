#pragma once

#include "base/core/dashboard/stats_range.h"
#include "base/core/models/receipt_enums.h"
#include "base/core/models/receipt_image_record.h"
#include "base/core/state/provider_scope.h"
#include "base/features/dashboard/card_value.h"
#include "base/features/widgets/keyed_widgets.h"
#include "receipts/data/upload_refusals.h"
#include "receipts/providers/receipt_stats_provider.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;

#include <optional>

namespace tarvesk {

class DashboardCard;
class DashboardFigure;
class FractionBar;

// The storage the receipt photos take, by the usual size of one stored photo.
struct PhotoStorageEstimate {
    static constexpr qint64 kBytesPerPhoto = 327'680;
    static constexpr qint64 kLimitBytes = 1'073'741'824;
    static constexpr double kNearShare = 0.8;

    int photos = 0;

    qint64 bytes() const { return qint64(photos) * kBytesPerPhoto; }
    double share() const { return double(bytes()) / double(kLimitBytes); }
    bool nearLimit() const { return share() >= kNearShare; }
    QString text() const;
};

// The pending line: photos read and waiting for review, waiting to be read, waiting for upload; empty
// when there is none.
QString pendingPhotosLine(const QList<ReceiptImageRecord>& pendingReads, int waitingUploads);

// The body of the dashboard's receipts card for the selected range: spending per currency, the largest
// categories, the photos still waiting and, for "manage", the photos' storage. Updated in place.
class ReceiptsDashboardSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCategoryRows = 8;

    explicit ReceiptsDashboardSection(ProviderContainer& container, QWidget* parent = nullptr);

    // The card "الإيصالات" around the body; a tap opens the receipts tab.
    static DashboardCard* card(ProviderContainer& container, QWidget* parent);

private:
    void build();
    void watchRange(StatsRange range);
    void refresh();
    void refreshSpending();
    void refreshPending();
    void refreshStorage();

    ProviderScope scope_;
    CardValue<ReceiptStats> stats_;
    StatsRange range_ = StatsRange::today;
    QList<ReceiptImageRecord> pendingReads_;
    QMap<QString, UploadStatus> waitingUploads_;
    QMap<QString, UploadRefusal> refused_;
    bool manage_ = false;
    bool ready_ = false;

    QWidget* loading_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* figuresBox_ = nullptr;
    std::optional<KeyedWidgets<DashboardFigure>> figures_;
    std::optional<KeyedWidgets<QWidget>> categories_;
    QLabel* pending_ = nullptr;
    QWidget* storage_ = nullptr;
    QLabel* storageText_ = nullptr;
    FractionBar* storageBar_ = nullptr;
};

}  // namespace tarvesk
