/*
 * Shows a form of text fields in a bottom sheet and suspends the caller until the sheet closes.
 * Each field becomes a FieldView tying its definition to its line edit and error label. On
 * confirmation the fields go through check(), and the sheet closes only when none is refused; the
 * trimmed texts are then handed over in a map shared between the click handler and the waiting
 * coroutine. Closing it in another way gives no values.
 */
#include "base/features/admin/fields_dialog.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/utils/text_parsing.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/styling.h"
#include "schema/field_bounds.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>

namespace tarvesk {
namespace {

// Keeps only digits, whatever is typed or pasted: Arabic-Indic digits become ASCII ones, anything else
// is dropped, and the text is cut to the longest number the screens read into an int.
class DigitsOnly : public QValidator {
public:
    explicit DigitsOnly(QObject* parent)
        : QValidator(parent) {}

    // Rewrites the text in place instead of refusing it, so the answer is always Acceptable. The
    // cursor moves back by the characters dropped before it: "1a2" with the cursor at 3 becomes
    // "12" with the cursor at 2.
    State validate(QString& input, int& pos) const override {
        const QString normal = TextParsing::normalizeDigits(input);
        QString digits;
        int kept = 0;
        for (qsizetype i = 0; i < normal.size(); ++i) {
            const QChar c = normal.at(i);
            // isDigit() also accepts digits of other scripts; the second test drops those that
            // normalizeDigits() left as they were.
            if (!c.isDigit() || c.unicode() > u'9') continue;
            if (digits.size() >= DialogField::kMaxDigits) break;
            digits += c;
            if (i < pos) ++kept;
        }
        input = digits;
        pos = std::min(kept, static_cast<int>(digits.size()));
        return Acceptable;
    }
};

// The widgets belong to the form, so these pointers are good only while the sheet's content
// exists.
struct FieldView {
    DialogField field;
    QLineEdit* edit;
    QLabel* error;
};

QLineEdit* makeEdit(const DialogField& field, QWidget* parent) {
    auto* edit = new QLineEdit(field.initial, parent);
    edit->setObjectName(field.key + QStringLiteral("Field"));
    edit->setAccessibleName(field.label);
    if (field.latin || field.numeric) {
        edit->setLayoutDirection(Qt::LeftToRight);
        edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The figures style: IBM Plex Mono, 15, medium, tabular figures.
        edit->setStyleSheet(QStringLiteral("QLineEdit { font-family: \"%1\"; font-size: 15px; font-weight: 500; }")
                                .arg(AppFonts::figuresFamily));
        edit->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                  (field.numeric ? Qt::ImhDigitsOnly : Qt::ImhPreferLatin));
    }
    if (field.numeric) {
        edit->setValidator(new DigitsOnly(edit));
        // The initial text goes through the same filter.
        QString text = field.initial;
        // validate() needs a position to adjust, but its result is not used: setText() puts the
        // cursor at the end.
        int pos = 0;
        edit->validator()->validate(text, pos);
        edit->setText(text);
    }
    return edit;
}

// The message that refuses the field, or nothing when it passes.
std::optional<QString> check(const DialogField& field, const QString& text) {
    const QString trimmed = text.trimmed();
    // Spaces alone count as empty. An empty optional field passes without its validator being
    // asked, so a validator sees only trimmed text that is not empty.
    if (trimmed.isEmpty()) {
        if (field.required) return QStringLiteral(u"مطلوب");
        return std::nullopt;
    }
    if (field.validator) return field.validator(trimmed);
    return std::nullopt;
}

}  // namespace

std::optional<QString> nameRule(const QString& text) {
    if (!isOneLine(text)) return QStringLiteral(u"بدون أسطر جديدة أو رموز تحكم");
    // Counted in code points, so a character that takes two UTF-16 units counts once. The message
    // spells the limit out and has to change together with the constant.
    if (text.trimmed().toUcs4().size() > kMaxNameLength) return QStringLiteral(u"64 حرفاً على الأكثر");
    return std::nullopt;
}

// The title, fields and options are taken by value, so they live in the coroutine while it waits.
QCoro::Task<std::optional<FieldValues>> showFieldsDialog(QWidget* context, QString title, QList<DialogField> fields,
                                                         FieldsDialogOptions options) {
    // The sheet is a child of the window and can be destroyed with it during the wait; the guarded
    // pointer then turns null instead of dangling.
    QPointer<BottomSheet> sheet = new BottomSheet(context->window(), SheetOptions{.title = title, .maxHeight = 1.0});
    sheet->setObjectName(QStringLiteral("FieldsDialog"));
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("FieldsForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Shared with the click handler, which can run only after this function has suspended.
    auto views = std::make_shared<QList<FieldView>>();
    for (const DialogField& field : fields) {
        QLabel* caption = Styling::label(field.label, TextRole::labelMedium, form);
        caption->setWordWrap(true);
        column->addWidget(caption);
        QLineEdit* edit = makeEdit(field, form);
        column->addWidget(edit);
        if (field.note) {
            auto* note = new ElidedLabel(form, 3);
            note->setObjectName(field.key + QStringLiteral("Note"));
            Styling::setStyleProperty(note, "textStyle", textRoleName(TextRole::bodySmall));
            Styling::setStyleProperty(note, "tone", QStringLiteral("muted"));
            note->setFullText(*field.note);
            column->addWidget(note);
        }
        QLabel* error = Styling::label(QString(), TextRole::bodySmall, form);
        error->setObjectName(field.key + QStringLiteral("Error"));
        Styling::setStyleProperty(error, "tone", QStringLiteral("danger"));
        error->setWordWrap(true);
        error->hide();
        column->addWidget(error);
        column->addSpacing(8);
        views->append({field, edit, error});
    }
    if (options.extra) column->addWidget(options.extra(form));
    sheet->setContent(form);

    sheet->addCancelButton();
    auto* confirm = Styling::button(options.confirmLabel, QStringLiteral("filled"), sheet);
    confirm->setObjectName(QStringLiteral("ConfirmButton"));
    confirm->setDefault(true);
    auto values = std::make_shared<FieldValues>();
    QObject::connect(confirm, &QPushButton::clicked, sheet.data(), [views, values, sheet] {
        const FieldView* firstRefused = nullptr;
        FieldValues typed;
        // The loop does not stop at the first refusal: each field gets its own message, and a
        // message from an earlier try is cleared once its field passes.
        for (const FieldView& view : std::as_const(*views)) {
            const std::optional<QString> message = check(view.field, view.edit->text());
            view.error->setText(message.value_or(QString()));
            view.error->setVisible(message.has_value());
            Styling::setStyleProperty(view.edit, "error", message.has_value());
            // Points into the shared list, which no longer changes once the form is built.
            if (message && firstRefused == nullptr) firstRefused = &view;
            typed.insert(view.field.key, view.edit->text().trimmed());
        }
        if (!sheet) return;
        if (firstRefused != nullptr) {
            // The message, not only the field's red border, is where the user looks.
            firstRefused->edit->setFocus();
            sheet->reveal(firstRefused->error);
            return;
        }
        *values = typed;
        // The values are stored before this call because accepting ends the wait, after which the
        // coroutine reads them.
        sheet->accept();
    });
    sheet->addButton(confirm);

    sheet->open();
    if (!views->isEmpty()) views->first().edit->setFocus();
    const int result = co_await waitForDialog(sheet);
    // Deletion is left to the event loop, since the sheet may still be inside the signal that
    // ended the wait.
    if (sheet) sheet->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *values;
}

}  // namespace tarvesk
