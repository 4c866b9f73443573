#pragma once

#include "base/core/models/app_settings.h"
#include "base/core/state/provider_scope.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;

namespace tarvesk {

class ListRow;
class ProviderContainer;

// The plant settings every device reads: the delivery week's first day, the production day's start, the
// operator alarms, the planned hours, the usual truck load and the lowest version of each build.
class SettingsScreen : public QWidget {
    Q_OBJECT

public:
    SettingsScreen(ProviderContainer& container, QWidget* parent);

    // The checks of the dialogs, for a trimmed, non-empty entry.
    static std::optional<QString> wholeNumberRule(const QString& text, int maximum);
    // "8,5" and "8٫5" are 8.5 here: the comma is a decimal mark.
    static std::optional<double> tonsOf(const QString& text);
    // ownVersion: the running version when the row is the running build's own, else none.
    static std::optional<QString> versionRule(const QString& text, const std::optional<QString>& ownVersion);

private:
    void show(const AppSettings& settings);
    QCoro::Task<void> set(QString key, QString valueJson);
    QCoro::Task<void> editWholeNumber(QString key, QString title, QString label, int current, int maximum);
    QCoro::Task<void> editTruckTons(double current);
    QCoro::Task<void> editMinVersion(QString key, QString flavor, QString current);

    ProviderScope scope_;
    AppSettings settings_;
    QComboBox* weekStart_ = nullptr;
    QComboBox* dayStart_ = nullptr;
    QList<ListRow*> rows_;
};

}  // namespace tarvesk
