/*
 * Shows a column of sync and backup health: changes waiting to upload, the age of the last nightly
 * backup, and a row per device report with the age of its last sync. Three watchers each store
 * what they receive in a member and call the refresh method for that part, which draws from the
 * stored value. The pending and backup lines are emptied and rebuilt on every refresh, while
 * device rows are kept by key and refilled. Nothing is drawn until the constructor sets ready_
 * near its end.
 */
#include "base/features/dashboard/system_section.h"

#include "base/features/dashboard/dashboard_card.h"
#include "base/features/sync/sync_display.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/styling.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/sync/server_clock_provider.h"
#include "base/providers/sync/sync_info_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvesk {

namespace {

// Comes to 172,800,000 ms; the late text in refreshBackup spells out 48 hours, so the two must
// change together.
constexpr qint64 kBackupLateMs = 48LL * 3600 * 1000;
// Equals 24 hours: a device that synced 30 hours ago (108,000,000 ms) is late, while a backup of
// that age is not.
constexpr qint64 kSyncLateMs = 86'400'000;

// The cast is unchecked, so the box must carry a QVBoxLayout, as those made by section() do.
QVBoxLayout* emptied(QWidget* box) {
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    Styling::clearLayout(column);
    return column;
}

QWidget* section(QWidget* parent, const QString& name) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return box;
}

}  // namespace

// Zero stands for no backup yet and counts as late. The comparison is strict, so exactly 48 hours
// is still in time, and a backup time ahead of now gives a negative age that is not late.
bool SystemSection::backupLate(qint64 lastBackupAt, const QDateTime& now) {
    return lastBackupAt == 0 || now.toMSecsSinceEpoch() - lastBackupAt > kBackupLateMs;
}

// A device without a sync time is late; testing that first keeps the empty optional from being
// dereferenced.
bool SystemSection::syncLate(const std::optional<qint64>& lastSyncedAt, const QDateTime& now) {
    return !lastSyncedAt || now.toMSecsSinceEpoch() - *lastSyncedAt > kSyncLateMs;
}

// The clock is read once, here, so the backup line and the device rows measure their ages from the
// same moment.
SystemSection::SystemSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      now_(container.read(serverClockProvider)->now()),
      pending_(section(this, QStringLiteral("PendingLine"))),
      backup_(section(this, QStringLiteral("BackupLine"))),
      devicesLoading_(DashboardText::loading(this)),
      noDevices_(DashboardText::muted(QStringLiteral(u"لم يسجل أي هاتف مزامنة بعد."), this)) {
    setObjectName(QStringLiteral("SystemSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pending_);
    column->addWidget(backup_);
    column->addWidget(DashboardText::subtitle(QStringLiteral(u"آخر مزامنة لكل هاتف"), this));
    column->addWidget(devicesLoading_);
    column->addWidget(noDevices_);
    QWidget* devices = section(this, QStringLiteral("Devices"));
    devices_.emplace(devices->layout());
    column->addWidget(devices);

    scope_.watch(syncInfoProvider, [this](const AsyncValue<std::optional<SyncInfo>>& info) {
        // Flattens two optionals into one: no value yet and a value of none both end as none,
        // which hides the pending line.
        sync_ = info.valueOrNull().value_or(std::nullopt);
        refreshPending();
    });
    scope_.watch(select(currentSettingsProvider, &AppSettings::lastBackupAt), [this](qint64 at) {
        lastBackupAt_ = at;
        refreshBackup();
    });
    scope_.watch(deviceReportsProvider, [this](const AsyncValue<QList<DeviceReport>>& reports) {
        keepLatest(reports_, reports);
        refreshDevices();
    });
    // A watcher that fires before this point only stores its value, because the refresh methods
    // return early. The three calls below then draw whatever has been stored.
    ready_ = true;
    refreshPending();
    refreshBackup();
    refreshDevices();
}

void SystemSection::refreshPending() {
    if (!ready_) return;
    QVBoxLayout* column = emptied(pending_);
    pending_->setVisible(sync_.has_value());
    if (!sync_) return;
    QLabel* line = nullptr;
    if (sync_->pending > 0) {
        const AppTheme theme = Styling::theme(this);
        const ColorScheme& scheme = theme.scheme();
        const QColor accent = scheme.tertiary.isValid() ? scheme.tertiary : scheme.secondary;
        line = Styling::label(QStringLiteral(u"تغييرات تنتظر الرفع من هذا الهاتف: ") +
                                  QStringLiteral("<span style=\"color:%1\">%2</span>")
                                      .arg(accent.name(), QString::number(sync_->pending)),
                              TextRole::bodySmall, pending_);
        // The count is coloured by an HTML span, so the label must read its text as markup.
        line->setTextFormat(Qt::RichText);
    } else {
        line = Styling::label(QStringLiteral(u"لا توجد تغييرات تنتظر الرفع من هذا الهاتف."), TextRole::bodySmall,
                              pending_);
    }
    line->setObjectName(QStringLiteral("PendingText"));
    line->setWordWrap(true);
    column->addWidget(line);
}

void SystemSection::refreshBackup() {
    if (!ready_) return;
    QVBoxLayout* column = emptied(backup_);
    const bool late = backupLate(lastBackupAt_, now_);
    const AppTheme theme = Styling::theme(this);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(backup_);
    icon->setFixedSize(18, 18);
    icon->setPixmap(AppIcons::pixmap(late ? AppIcon::warning : AppIcon::cloudDone, 18,
                                     late ? theme.scheme().error : theme.scheme().onSurfaceVariant,
                                     devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    QString text;
    // With no backup the icon and colour already warn, since backupLate is true for zero, but the
    // 48-hour remark is left out because there is no age to speak of.
    if (lastBackupAt_ == 0) {
        text = QStringLiteral(u"النسخة الاحتياطية الليلية: لم تتم بعد.");
    } else {
        text = QStringLiteral(u"آخر نسخة احتياطية ليلية: ") +
               SyncDisplay::ago(QDateTime::fromMSecsSinceEpoch(lastBackupAt_), now_);
        if (late) text += QStringLiteral(u" — تأخرت أكثر من 48 ساعة");
    }
    QLabel* label = Styling::label(text, TextRole::bodySmall, backup_);
    label->setObjectName(QStringLiteral("BackupText"));
    label->setWordWrap(true);
    // No reset is needed when the backup is in time, as the label is new on each refresh.
    if (late) label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme().error.name()));
    row->addWidget(label, 1);
    column->addLayout(row);
}

void SystemSection::refreshDevices() {
    if (!ready_) return;
    // An empty reports_ means still loading, while a list without entries means no device has
    // reported; the two notes never show together.
    devicesLoading_->setVisible(!reports_);
    noDevices_->setVisible(reports_ && reports_->isEmpty());
    const QList<DeviceReport> reports = reports_.value_or(QList<DeviceReport>());
    QStringList keys;
    // Keys are positions, so three reports give "0", "1" and "2". A row belongs to a place in the
    // list and not to a device, which is why the loop below rewrites all its texts and its colour.
    for (qsizetype i = 0; i < reports.size(); ++i) keys << QString::number(i);
    QWidget* box = devices_->box();
    const QList<QWidget*> rows = devices_->sync(keys, [box](const QString&) {
        auto* device = new QWidget(box);
        device->setObjectName(QStringLiteral("DeviceRow"));
        auto* row = new QHBoxLayout(device);
        row->setContentsMargins(0, 0, 0, 2);
        row->setSpacing(8);
        ElidedLabel* name = DashboardText::line(QString(), device);
        name->setObjectName(QStringLiteral("DeviceName"));
        row->addWidget(name, 1);
        QLabel* age = Styling::label(QString(), TextRole::bodySmall, device);
        age->setObjectName(QStringLiteral("DeviceAge"));
        row->addWidget(age);
        return device;
    });
    const QColor error = Styling::theme(this).scheme().error;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Relies on rows coming back in the order of the keys, one for each report.
        const DeviceReport& report = reports[i];
        const QString who = report.displayName.isEmpty() ? QStringLiteral(u"—") : report.displayName;
        const QString flavor =
            report.flavor == QLatin1StringView("admin") ? QStringLiteral(u"إدارة") : QStringLiteral(u"تشغيل");
        // The lookup result is used unchecked, so this name and "DeviceAge" must match those set
        // where the row is built.
        rows[i]->findChild<ElidedLabel*>(QStringLiteral("DeviceName"))
            ->setFullText(who + QStringLiteral(u" · ") + flavor + QLatin1Char(' ') + report.version);
        auto* age = rows[i]->findChild<QLabel*>(QStringLiteral("DeviceAge"));
        age->setText(report.lastSyncedAt ? SyncDisplay::ago(QDateTime::fromMSecsSinceEpoch(*report.lastSyncedAt), now_)
                                         : QStringLiteral(u"لم يزامن"));
        // Passes no colour for a device in time, because a reused row may have last shown a late
        // one.
        DashboardText::setColour(age, syncLate(report.lastSyncedAt, now_) ? std::optional<QColor>(error) : std::nullopt);
    }
}

}  // namespace tarvesk
