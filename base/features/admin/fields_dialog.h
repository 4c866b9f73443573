#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvesk {

// One text field of a fields dialog.
struct DialogField {
    using Validator = std::function<std::optional<QString>(const QString& trimmed)>;

    QString key;
    QString label;
    QString initial{};
    std::optional<QString> note{};
    // Left to right in the figures font: user names, passwords, codes, versions, times.
    bool latin = false;
    // Left to right in the figures font; only the digits 0 to 9 stay in it (Arabic-Indic digits become
    // them), at most kMaxDigits of them, so the number always fits an int.
    bool numeric = false;
    bool required = false;
    // Checks a non-empty entry; a message refuses it. Never called for an empty field.
    Validator validator{};

    static constexpr int kMaxDigits = 9;
};

// The rule of every name the administration screens write (people, machines, clients, statuses, roles):
// names replicate to every device and stand on one line of a list, so at most kMaxNameLength characters
// and no line break or control character.
std::optional<QString> nameRule(const QString& text);

// Every field's key -> its trimmed text (empty optional fields too).
using FieldValues = QMap<QString, QString>;

struct FieldsDialogOptions {
    QString confirmLabel = QStringLiteral(u"حفظ");
    // Built once under the fields, with the form as its parent; the state it edits belongs to the caller.
    std::function<QWidget*(QWidget* parent)> extra{};
};

// The form of the administration screens: a centred 420-pixel dialog when the window is wide, a bottom
// sheet otherwise. Fields are checked only when the confirm button is pressed; the dialog stays open
// while one is refused. Nothing when cancelled or dismissed.
QCoro::Task<std::optional<FieldValues>> showFieldsDialog(QWidget* context, QString title, QList<DialogField> fields,
                                                         FieldsDialogOptions options = {});

}  // namespace tarvesk
