#pragma once

#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/truck_week.h"
#include "base/core/models/client.h"
#include "base/core/models/delivery.h"
#include "base/features/trucks/week_views.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QDialog>
#include <QString>

#include <optional>
#include <variant>

class QLabel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvesk {

// Typed numbers of the trucks area, after the Arabic digits and separators are made ASCII. Both take
// only finite numbers above zero.
struct TruckNumbers {
    // A comma is a decimal mark: "8,5" is 8.5 tons.
    static std::optional<double> tons(const QString& text);
    // A comma is a thousands mark: "1,250" is 1250.
    static std::optional<double> money(const QString& text);
    // How a number is put into a field to edit: the amount without thousands marks.
    static QString editable(double value);
};

// A small dialog of labelled fields with their help and error lines, and a row of buttons.
class PromptDialog : public QDialog {
public:
    struct Field {
        QLineEdit* edit;
        QLabel* help;
        QLabel* error;
    };

    PromptDialog(QWidget* parent, const QString& title, int width);
    QVBoxLayout* content() const { return content_; }
    // numeric: a keyboard for numbers with the keystroke filter of weights and prices.
    Field addField(const QString& objectName, const QString& label, bool numeric, bool filtered);
    // The same field in another form's column.
    static Field makeField(QVBoxLayout* column, QWidget* owner, const QString& objectName, const QString& label,
                           bool numeric, bool filtered);
    QPushButton* addButton(const QString& objectName, const QString& text, const QString& variant);
    // "إلغاء", which rejects, then the filled confirm button, returned for its action.
    QPushButton* addCancelAnd(const QString& objectName, const QString& text);
    // Shows the message under the field (none clears it); true when it passed.
    static bool check(const Field& field, const std::optional<QString>& message);

private:
    QVBoxLayout* content_;
    QHBoxLayout* buttons_;
};

struct NewTruckAnswer {
    std::optional<double> pricePerTon;
    std::optional<double> weightTons;
};

struct NewTruckAsk {
    Client client;
    QDate day;
    std::optional<double> lastPrice{};
    std::optional<double> lastWeight{};
    std::optional<double> planPrice{};
    std::optional<PlanProgress> progress{};
    bool canSeePrices = false;
};

// Each opens its modal dialog over the context's window and yields the answer, or none when cancelled.
QCoro::Task<std::optional<NewTruckAnswer>> askNewTruck(QWidget* context, NewTruckAsk ask);
QCoro::Task<bool> confirmOverPlan(QWidget* context, Client client, PlanProgress progress, std::optional<double> weight);
QCoro::Task<std::optional<double>> askWeight(QWidget* context, std::optional<double> weight);
QCoro::Task<std::optional<QString>> askClientName(QWidget* context);

// The choice "عميل جديد" of pickClient: a client without id.
const Client& newClientMarker();
QCoro::Task<std::optional<Client>> pickClient(QWidget* context, bool offerNewClient, QDate day, TruckWeek week);

// The trucks of one cell, following the shown week; its buttons call the screen's week actions.
QCoro::Task<void> showCellTrucks(QWidget* context, WeekActions actions, Client client, QDate day);

struct TruckDetailsSave {
    QString statusId;
    std::optional<double> weightTons;
    QString plate;
    QString driver;
    QString notes;
    // None leaves the price; a holder of none clears the truck's own price.
    std::optional<std::optional<double>> priceChange;
};
struct TruckDetailsRemove {};
using TruckDetailsResult = std::variant<TruckDetailsSave, TruckDetailsRemove>;

// Status, weight, plate, driver, notes, the truck's own price for price viewers, and its history.
QCoro::Task<std::optional<TruckDetailsResult>> showTruckDetails(QWidget* context, Delivery truck, TruckWeek week);

}  // namespace tarvesk
