/*
 * Builds one row per plant setting and writes each change back as JSON text. The constructor
 * creates the rows and then watches the current settings; every update goes through show(), which
 * keeps a copy in settings_ and refreshes the pickers and subtitles. The two drop-downs call set()
 * directly, while the other rows open a dialog whose validator is one of the static rules and then
 * call set(). Rows are found again by object name, which equals the setting key, so the keys must
 * agree throughout.
 */
#include "base/features/admin/settings_screen.h"

#include "base/core/utils/text_parsing.h"

#include "base/core/state/provider_container.h"
#include "base/core/updates/app_version.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/text_parsing.h"
#include "base/features/admin/fields_dialog.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/widgets/styling.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/session/session_values.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace tarvesk {
namespace {

// A value as JSON text, the way app_settings stores it.
QString json(const QJsonValue& value) {
    // QJsonDocument holds an array or object at its top level, so the value is wrapped in an array
    // and the two brackets are cut off again. The number 45 becomes [45] and then 45; a string
    // keeps its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Any flavor other than "admin" gets the second name.
QString appName(const QString& flavor) {
    return flavor == QLatin1StringView("admin") ? QStringLiteral(u"تطبيق الإدارة") : QStringLiteral(u"تطبيق التشغيل");
}

struct MinutesRow {
    // Serves as the setting key, the row's object name and the selector in minutesOf() and
    // minutesSubtitle().
    QString key;
    QString title;  // of the row
    QString dialogTitle;
    QString label;
    // Largest accepted value in the row's own unit: 600 for the minute rows, 24 for the planned
    // hours.
    int maximum;
};

// The list order is the order on screen. A new entry also needs a branch in minutesOf() and
// minutesSubtitle(), because both treat an unlisted key as the planned hours.
const QList<MinutesRow>& minutesRows() {
    static const QList<MinutesRow> rows{
        {QStringLiteral("boiling_alert_minutes"), QStringLiteral(u"إنذار الغليان"), QStringLiteral(u"تنبيه الغليان"),
         QStringLiteral(u"بالدقائق"), 600},
        {QStringLiteral("pressurizing_alert_minutes"), QStringLiteral(u"إنذار رفع الضغط"),
         QStringLiteral(u"إنذار رفع الضغط"), QStringLiteral(u"بالدقائق"), 600},
        {QStringLiteral("drying_alarm_minutes_before"), QStringLiteral(u"إنذار التجفيف"),
         QStringLiteral(u"إنذار التجفيف: كم دقيقة قبل النطاق المعتاد"), QStringLiteral(u"بالدقائق"), 600},
        {QStringLiteral("nearly_done_minutes"), QStringLiteral(u"تنبيه قرب الانتهاء"),
         QStringLiteral(u"تنبيه قرب الانتهاء"), QStringLiteral(u"بالدقائق"), 600},
        {QStringLiteral("planned_hours_per_day"), QStringLiteral(u"ساعات التشغيل المخططة في اليوم"),
         QStringLiteral(u"ساعات التشغيل المخططة"), QStringLiteral(u"بالساعات"), 24},
    };
    return rows;
}

int minutesOf(const AppSettings& s, const QString& key) {
    if (key == QLatin1StringView("boiling_alert_minutes")) return s.boilingAlertMinutes;
    if (key == QLatin1StringView("pressurizing_alert_minutes")) return s.pressurizingAlertMinutes;
    if (key == QLatin1StringView("drying_alarm_minutes_before")) return s.dryingAlarmMinutesBefore;
    if (key == QLatin1StringView("nearly_done_minutes")) return s.nearlyDoneMinutes;
    return s.plannedHoursPerDay;
}

QString minutesSubtitle(const QString& key, int n) {
    const QString v = QString::number(n);
    if (key == QLatin1StringView("boiling_alert_minutes"))
        return QStringLiteral(u"بعد ") + v + QStringLiteral(u" دقيقة غليان يرن هاتف المشغل للانتقال إلى رفع الضغط.");
    if (key == QLatin1StringView("pressurizing_alert_minutes"))
        return QStringLiteral(u"بعد ") + v + QStringLiteral(u" دقيقة رفع ضغط يرن هاتف المشغل للانتقال إلى التجفيف.");
    if (key == QLatin1StringView("drying_alarm_minutes_before"))
        return QStringLiteral(u"قبل بداية النطاق المعتاد للتجفيف بـ ") + v +
               QStringLiteral(u" دقيقة يرن هاتف المشغل. النطاق نفسه لكل كوكر من «الماكينات والأزمنة».");
    if (key == QLatin1StringView("nearly_done_minutes"))
        return QStringLiteral(u"قبل الزمن المعتاد لنهاية التشغيلة بـ ") + v + QStringLiteral(u" دقيقة.");
    return v + QStringLiteral(u" ساعة لكل ماكينة. تُقاس بها نسبة الاستفادة (OEE) في لوحة المعلومات.");
}

QString versionShown(const QString& version) { return version.isEmpty() ? QStringLiteral(u"بدون تقييد") : version; }

}  // namespace

// Returns none when the text is accepted, otherwise the message to show. Both ends count: with a
// maximum of 24, "1" and "24" pass, while "0", "25" and "2.5" are refused. A number too large for
// int fails in toInt and is refused as well.
std::optional<QString> SettingsScreen::wholeNumberRule(const QString& text, int maximum) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && n >= 1 && n <= maximum) return std::nullopt;
    return QStringLiteral(u"من 1 إلى ") + QString::number(maximum);
}

std::optional<double> SettingsScreen::tonsOf(const QString& text) {
    QString normal = TextParsing::normalizeDigits(text);
    // Makes the comma a decimal mark, so "8,5" gives 8.5 and "1,000" gives 1, not a thousand. The
    // plan dialog's number reader treats the comma the other way, as a thousands separator, so the
    // two are not interchangeable.
    normal.replace(u',', u'.');
    bool ok = false;
    const double tons = normal.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(tons) || tons < 0.5 || tons > 100) return std::nullopt;
    return tons;
}

std::optional<QString> SettingsScreen::versionRule(const QString& text, const std::optional<QString>& ownVersion) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral(R"(\d+(\.\d+){0,3})")));
    // \d would take other scripts' digits too; versions are ASCII.
    bool ascii = true;
    for (const QChar c : text) ascii = ascii && c.unicode() < 128;
    if (!ascii || !shape.match(text).hasMatch()) return QStringLiteral(u"مثل 1.2.0");
    // Runs after the shape check, so the comparison gets a well-formed entry. With 1.2.0 running,
    // an entry of 1.3.0 is refused, since this device would fall below the minimum it sets.
    if (ownVersion && AppVersion::isOlder(*ownVersion, text))
        return QStringLiteral(u"هذا الهاتف نفسه عليه نسخة أقدم (") + *ownVersion + QStringLiteral(u")");
    return std::nullopt;
}

SettingsScreen::SettingsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("SettingsScreen"));
    QVBoxLayout* const column =
        buildScrollingPage(this, QStringLiteral(u"إعدادات عامة"), PageStack::of(parent) != nullptr).content;
    column->setSpacing(0);
    QWidget* const page = column->parentWidget();

    // Each row is named after its setting key and collected in rows_, where show() looks it up by
    // that name. The rows belong to page through Qt's parent ownership; rows_ merely points at
    // them.
    const auto addRow = [&](const QString& key, const QString& title) {
        auto* row = new ListRow({.title = title}, page);
        row->setObjectName(key);
        column->addWidget(row);
        rows_.append(row);
        return row;
    };

    ListRow* week = addRow(QStringLiteral("week_start_day"), QStringLiteral(u"أول يوم في أسبوع التوريد"));
    weekStart_ = new QComboBox(week);
    weekStart_->setObjectName(QStringLiteral("WeekStartPicker"));
    const QStringList days{QStringLiteral(u"الاثنين"), QStringLiteral(u"الثلاثاء"), QStringLiteral(u"الأربعاء"),
                           QStringLiteral(u"الخميس"),  QStringLiteral(u"الجمعة"),   QStringLiteral(u"السبت"),
                           QStringLiteral(u"الأحد")};
    // The item data is the day number, 1 for Monday to 7 for Sunday, while the list index starts
    // at 0. show() selects by this data, so the numbers must match AppSettings::weekStartDay.
    for (int day = 1; day <= 7; ++day) weekStart_->addItem(days.at(day - 1), day);
    week->setTrailing(weekStart_);
    // activated fires on a user's choice but not on setCurrentIndex, so show() can update the
    // picker without starting another write. The day is stored by its name, not by its number.
    connect(weekStart_, &QComboBox::activated, this, [this](int index) {
        set(QStringLiteral("week_start_day"), json(AppSettings::weekdayName(weekStart_->itemData(index).toInt())));
    });

    ListRow* start = addRow(QStringLiteral("production_day_start_hour"), QStringLiteral(u"بداية يوم الإنتاج"));
    start->setSubtitle(
        QStringLiteral(u"التشغيلة تتبع اليوم الذي بدأت فيه؛ ما يبدأ قبل هذه الساعة يُحسب على اليوم السابق."));
    dayStart_ = new QComboBox(start);
    dayStart_->setObjectName(QStringLiteral("DayStartPicker"));
    // The hour is kept as item data, so the ":00" label is never parsed; the setting is stored as
    // a plain number from 0 to 23.
    for (int hour = 0; hour <= 23; ++hour) dayStart_->addItem(QString::number(hour) + QStringLiteral(":00"), hour);
    start->setTrailing(dayStart_);
    connect(dayStart_, &QComboBox::activated, this, [this](int index) {
        set(QStringLiteral("production_day_start_hour"), json(dayStart_->itemData(index).toInt()));
    });

    for (const MinutesRow& minutes : minutesRows()) {
        ListRow* row = addRow(minutes.key, minutes.title);
        row->setClickable(true);
        // Reads settings_ at the click, so the dialog opens with the latest value rather than the
        // one from construction.
        connect(row, &ListRow::clicked, this, [this, minutes] {
            editWholeNumber(minutes.key, minutes.dialogTitle, minutes.label, minutesOf(settings_, minutes.key),
                            minutes.maximum);
        });
    }
    ListRow* tons = addRow(QStringLiteral("truck_tons"), QStringLiteral(u"حمولة العربية المعتادة"));
    tons->setClickable(true);
    connect(tons, &ListRow::clicked, this, [this] { editTruckTons(settings_.truckTons); });

    column->addWidget(Styling::divider(Qt::Horizontal, page));
    // The flavor completes the key, giving min_app_version_admin and min_app_version_staff, the
    // two names show() tests for.
    for (const QString& flavor : {QStringLiteral("admin"), QStringLiteral("staff")}) {
        const QString key = QStringLiteral("min_app_version_") + flavor;
        ListRow* row = addRow(key, QStringLiteral(u"أقل نسخة مسموحة: ") + appName(flavor));
        row->setClickable(true);
        connect(row, &ListRow::clicked, this, [this, key, flavor] {
            editMinVersion(
                key, flavor,
                flavor == QLatin1StringView("admin") ? settings_.minAppVersionAdmin : settings_.minAppVersionStaff);
        });
    }
    column->addStretch(1);

    // Comes last because show() uses both pickers and goes through rows_, which must all exist by
    // then.
    scope_.watch(currentSettingsProvider, [this](const AppSettings& settings) { show(settings); });
}

void SettingsScreen::show(const AppSettings& settings) {
    // Kept for the click handlers, which take their starting values from it, and for set(), which
    // falls back on it after a refused write.
    settings_ = settings;
    // A stored day that isn't among the items gives -1 from findData, which leaves the picker with
    // no selection.
    weekStart_->setCurrentIndex(weekStart_->findData(settings.weekStartDay));
    dayStart_->setCurrentIndex(dayStart_->findData(settings.productionDayStartHour));
    for (ListRow* row : std::as_const(rows_)) {
        const QString key = row->objectName();
        if (key == QLatin1StringView("truck_tons")) {
            row->setSubtitle(
                Fmt::amount(settings.truckTons) +
                QStringLiteral(u" طن. تُحسب بها العربية بدون وزن في خطط الطن، وتحويل الخطط بين العربيات والأطنان."));
        } else if (key == QLatin1StringView("min_app_version_admin")) {
            row->setSubtitle(versionShown(settings.minAppVersionAdmin));
        } else if (key == QLatin1StringView("min_app_version_staff")) {
            row->setSubtitle(versionShown(settings.minAppVersionStaff));
        } else {
            // The rows of the two drop-downs also end up here, match no entry and keep the
            // subtitle they were built with.
            for (const MinutesRow& minutes : minutesRows())
                if (minutes.key == key) row->setSubtitle(minutesSubtitle(key, minutesOf(settings, key)));
        }
    }
}

// The single way out for all changes on this screen. valueJson must already be JSON text, as
// json() makes it; a bare word without quotes would not be valid.
QCoro::Task<void> SettingsScreen::set(QString key, QString valueJson) {
    const auto notifier = scope_.container().read(appSettingsProvider.notifier());
    auto write = [notifier, key, valueJson]() -> QCoro::Task<void> { co_await notifier->set(key, valueJson); };
    // One key per setting, such as "setting:truck_tons", so writes to different settings don't
    // share a guard.
    const GuardOptions options{.guardKey = QStringLiteral("setting:") + key};
    // The screen may be closed while the write is running, so self is tested before the widgets
    // are touched.
    const QPointer<SettingsScreen> self(this);
    const bool done = co_await runGuarded(this, std::move(write), options);
    // A refused write leaves the drop-downs on the stored value.
    if (!done && self) show(settings_);
}

// Also edits the planned hours: "minutes" is just the field's name within the dialog, and the unit
// comes from the label.
QCoro::Task<void> SettingsScreen::editWholeNumber(QString key, QString title, QString label, int current, int maximum) {
    const QPointer<SettingsScreen> self(this);
    auto rule = [maximum](const QString& text) { return wholeNumberRule(text, maximum); };
    const QList<DialogField> fields{{.key = QStringLiteral("minutes"),
                                     .label = label,
                                     .initial = QString::number(current),
                                     .numeric = true,
                                     .required = true,
                                     .validator = rule}};
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    // The rule used the same toInt on this text, so the conversion has no separate failure branch.
    co_await set(key, json(values->value(QStringLiteral("minutes")).toInt()));
}

QCoro::Task<void> SettingsScreen::editTruckTons(double current) {
    const QPointer<SettingsScreen> self(this);
    auto rule = [](const QString& text) -> std::optional<QString> {
        if (tonsOf(text)) return std::nullopt;
        return QStringLiteral(u"من 0.5 إلى 100");
    };
    const QList<DialogField> fields{
        {.key = QStringLiteral("tons"),
         .label = QStringLiteral(u"بالطن"),
         .initial = Fmt::amount(current),
         .note = QStringLiteral(
             u"تُحسب بها العربية التي لم يُدخل وزنها في خطط الطن، ويُحوَّل بها بين العربيات والأطنان في الخطط."),
         .latin = true,
         .required = true,
         .validator = rule}};
    const QString title = QStringLiteral(u"حمولة العربية المعتادة");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    // The dialog hands back text, so the entry is parsed again with the function its validator
    // used. "8,5" is thereby written as the number 8.5, and an unreadable entry ends here without
    // a write.
    const std::optional<double> tons = tonsOf(values->value(QStringLiteral("tons")));
    if (!tons) co_return;
    co_await set(QStringLiteral("truck_tons"), json(*tons));
}

QCoro::Task<void> SettingsScreen::editMinVersion(QString key, QString flavor, QString current) {
    const QPointer<SettingsScreen> self(this);
    // own is set when the edited row is for the running flavor and the session knows its version.
    // From the admin build, the staff row is checked for its shape alone, as this device's version
    // says nothing about the other app.
    const std::optional<AppSession> session = scope_.container().read(appSessionProvider);
    // The running build's own row may not lock out the device in hand.
    const std::optional<QString> own = session && session->flavor == flavor && !session->appVersion.isEmpty()
                                           ? std::optional(session->appVersion)
                                           : std::nullopt;
    auto rule = [own](const QString& text) { return versionRule(text, own); };
    const QList<DialogField> fields{
        {.key = QStringLiteral("version"),
         .label = QStringLiteral(u"رقم النسخة"),
         .initial = current,
         .note = QStringLiteral(u"الهواتف التي عليها نسخة أقدم تتوقف عن المزامنة حتى تُحدَّث. اتركه فارغاً لعدم التقييد."),
         .latin = true,
         .validator = rule}};
    const QString title = QStringLiteral(u"أقل نسخة مسموحة: ") + appName(flavor);
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    // The field isn't required, so an empty entry is written as an empty JSON string, which
    // versionShown() presents as no restriction.
    co_await set(key, json(values->value(QStringLiteral("version"))));
}

}  // namespace tarvesk
