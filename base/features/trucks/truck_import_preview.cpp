/*
 * Lays out the dialog that shows what a read truck file holds before it is imported, and asks the
 * question about rows older than the device's data. The constructor builds the title, the
 * scrolling body and the buttons, and content() fills the body from the import, the unknown client
 * names and the missing status kinds. showTruckImportPreview opens the dialog, waits until it is
 * finished and turns its result code into yes or no. The dialog writes nothing itself: the caller
 * imports after a yes.
 */
#include "base/features/trucks/truck_import_preview.h"

#include "base/core/theme/app_theme.h"
#include "base/core/trucks/truck_import_rules.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/styling.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

namespace tarvesk {

namespace {

// The width of the body in pixels. The scroll area adds the width of its scroll bar to it.
constexpr int kPreviewWidth = 440;

// The switch has no default, so a compiler that warns about unhandled enum values can point here
// when a kind is added. A value outside the three gives an empty string.
QString kindLabel(ImportedKind kind) {
    switch (kind) {
    case ImportedKind::open: return QStringLiteral(u"لم تُحمَّل");
    case ImportedKind::done: return QStringLiteral(u"تم التحميل");
    case ImportedKind::cancelled: return QStringLiteral(u"ملغاة");
    }
    return {};
}

// Rows of that kind get no status when the plant has no active status standing for it.
QString missingStatusText(ImportedKind kind) {
    switch (kind) {
    case ImportedKind::open: return QStringLiteral(u"لا توجد حالة بداية نشطة، فلن تُستورد العربيات التي لم تُحمَّل.");
    case ImportedKind::done: return QStringLiteral(u"لا توجد حالة نهائية نشطة، فلن تُستورد العربيات التي تم تحميلها.");
    case ImportedKind::cancelled: return QStringLiteral(u"لا توجد حالة ملغاة نشطة، فلن تُستورد العربيات الملغاة.");
    }
    return {};
}

// Makes a wrapped label owned by the parent. visualAlignment has already turned left into right
// for a right-to-left layout, and AlignAbsolute stops the label from mirroring it a second time. A
// null tone leaves the style property unset.
QLabel* line(const QString& text, TextRole role, QWidget* parent, const char* tone = nullptr) {
    QLabel* label = Styling::label(text, role, parent);
    label->setWordWrap(true);
    // File names and warnings may start with Latin text: keep every line on the reading side.
    label->setAlignment(QStyle::visualAlignment(QGuiApplication::layoutDirection(), Qt::AlignLeft) | Qt::AlignAbsolute);
    if (tone != nullptr) Styling::setStyleProperty(label, "tone", QString::fromLatin1(tone));
    return label;
}

}  // namespace

// The arguments are read while the dialog is built and are not kept, so the caller's objects need
// not outlive this call.
TruckImportPreviewDialog::TruckImportPreviewDialog(QWidget* parent, bool addMissing, const QString& fileName,
                                                   const TruckImport& import, const QStringList& unknownNames,
                                                   const QList<ImportedKind>& missingKinds)
    : QDialog(parent) {
    setObjectName(QStringLiteral("TruckImportPreview"));
    setWindowTitle(QStringLiteral(u"استيراد جدول التوريد"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = line(QStringLiteral(u"استيراد جدول التوريد"), TextRole::titleLarge, this);
    title->setObjectName(QStringLiteral("DialogTitle"));
    column->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body comes without a parent. setWidget takes ownership of it, so the scroll area deletes
    // it.
    QWidget* body = content(addMissing, fileName, import, unknownNames, missingKinds);
    scroll->setWidget(body);
    // setWidget switches on the body's own background fill, so the fills are switched off after
    // it. Done before, the call on the body would be undone and the body would paint over the
    // dialog's background.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    // Room for the vertical bar is added beside the body. With a bar 16 wide the area is 456, and
    // the 440 of text stays uncovered; this matters because the horizontal bar is off.
    scroll->setFixedWidth(kPreviewWidth + scroll->verticalScrollBar()->sizeHint().width());
    // A short body gets its full height and a long one scrolls: a hint of 300 asks for 300, a hint
    // of 900 for 420.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), 420));
    column->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch();
    // The confirm button exists just when there is something to import. Otherwise the one button
    // left rejects, so the caller gets no.
    if (TruckImportRules::canImport(import, unknownNames, addMissing)) {
        auto* confirm = Styling::button(QStringLiteral(u"استيراد"), QStringLiteral("filled"), this);
        confirm->setObjectName(QStringLiteral("ImportButton"));
        auto* cancel = Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("text"), this);
        cancel->setObjectName(QStringLiteral("CancelButton"));
        connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
    } else {
        auto* close = Styling::button(QStringLiteral(u"إغلاق"), QStringLiteral("text"), this);
        close->setObjectName(QStringLiteral("CloseButton"));
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(close);
    }
    column->addLayout(buttons);
}

// Returns a widget without a parent, which the caller must hand to an owner. The file name comes
// first, then either the figures of the rows or the supported layouts, and last the warnings of
// the reading.
QWidget* TruckImportPreviewDialog::content(bool addMissing, const QString& fileName, const TruckImport& import,
                                           const QStringList& unknownNames, const QList<ImportedKind>& missingKinds) {
    auto* body = new QWidget();
    body->setFixedWidth(kPreviewWidth);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(line(fileName, TextRole::bodySmall, body, "muted"));

    // first() and last() below need a list that is not empty.
    if (!import.trucks.isEmpty()) {
        const QList<ImportedTruck>& rows = import.trucks;
        // A set, so a client on several rows counts once: three rows for two names give 2.
        QSet<QString> written;
        // The enum's value is the index, so the kinds must keep the values 0 to 2. Another kind
        // needs a longer array, or the count writes past its end.
        int kinds[3] = {0, 0, 0};
        for (const ImportedTruck& row : rows) {
            written.insert(row.clientName);
            ++kinds[static_cast<int>(row.kind)];
        }
        column->addWidget(
            line(QStringLiteral(u"عدد العربيات: ") + QString::number(rows.size()), TextRole::bodyMedium, body));
        // The period is taken from the first and last rows, so the rows must come in date order
        // for it to span the file.
        column->addWidget(line(QStringLiteral(u"الفترة: ") + Fmt::range(rows.first().date, rows.last().date),
                               TextRole::bodyMedium, body));
        column->addWidget(
            line(QStringLiteral(u"العملاء: ") + QString::number(written.size()), TextRole::bodyMedium, body));
        // Kinds without rows are left out: counts of 5, 0 and 1 give two parts joined by the dot.
        QStringList counts;
        for (const ImportedKind kind : {ImportedKind::open, ImportedKind::done, ImportedKind::cancelled}) {
            const int n = kinds[static_cast<int>(kind)];
            if (n > 0) counts.append(kindLabel(kind) + QStringLiteral(": ") + QString::number(n));
        }
        column->addWidget(line(counts.join(QStringLiteral(u" · ")), TextRole::bodyMedium, body));
        column->addWidget(line(QStringLiteral(u"إذا كان لعميل في يوم عربيات مسجلة بالفعل، تُضاف فقط العربيات الزائدة "
                                              u"عليها، فاستيراد نفس الملف مرتين لا يكررها."),
                               TextRole::bodySmall, body, "muted"));
        // The same names mean different things by addMissing: clients about to be created, or
        // clients whose trucks are skipped.
        if (!unknownNames.isEmpty()) {
            column->addWidget(line(addMissing ? QStringLiteral(u"عملاء جدد سيتم إضافتهم:")
                                              : QStringLiteral(u"عملاء غير موجودين في التطبيق (لن تُستورد عربياتهم؛ "
                                                               u"يضيفهم المدير أولاً):"),
                                   TextRole::titleSmall, body));
            column->addWidget(line(unknownNames.join(QStringLiteral(u"، ")), TextRole::bodyMedium, body));
        }
        for (const ImportedKind kind : missingKinds) {
            QLabel* warning = line(missingStatusText(kind), TextRole::bodyMedium, body, "danger");
            warning->setObjectName(QStringLiteral("MissingStatusWarning"));
            column->addWidget(warning);
        }
    } else {
        column->addWidget(
            line(QStringLiteral(u"لم يتم العثور على عربيات في الملف."), TextRole::bodyMedium, body, "danger"));
        column->addWidget(line(QStringLiteral(u"الأشكال المدعومة:\n"
                                              u"• صف لكل يوم وعمود لكل عميل (مثل الجدول الورقي).\n"
                                              u"• صف لكل عميل وعمود لكل يوم.\n"
                                              u"• صف لكل عربية بأعمدة: التاريخ، العميل."),
                               TextRole::bodyMedium, body));
        column->addWidget(
            line(QStringLiteral(u"ملفات PDF يجب أن تكون محفوظة من Excel أو Word، وليست صورة ممسوحة ضوئياً."),
                 TextRole::bodySmall, body, "muted"));
    }

    // Outside both branches, so a file in which no truck was found still shows what was ignored.
    if (!import.warnings.isEmpty()) {
        column->addWidget(line(QStringLiteral(u"تم تجاهل:"), TextRole::titleSmall, body));
        for (const QString& warning : import.warnings) {
            column->addWidget(line(QStringLiteral(u"• ") + warning, TextRole::bodySmall, body, "danger"));
        }
    }
    // The resizable scroll area may make the body taller than its lines. The stretch takes the
    // spare height and keeps them at the top.
    column->addStretch();
    return body;
}

QCoro::Task<bool> showTruckImportPreview(QWidget* context, bool addMissing, QString fileName, TruckImport import,
                                         QStringList unknownNames, QList<ImportedKind> missingKinds) {
    // The dialog is a child of the context's window and can be deleted with it during the wait.
    // The QPointer is then null and the deletion below is skipped.
    QPointer<QDialog> dialog =
        new TruckImportPreviewDialog(context->window(), addMissing, fileName, import, unknownNames, missingKinds);
    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // Closing a dialog just hides it, so it is deleted here. deleteLater leaves that to the event
    // loop, after the dialog's own signal handling is over.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// Builds the text from the number of rows and the first day the device holds, without opening a
// dialog.
QString olderDataQuestion(const RowsBeforeWindow& rows) {
    return QStringLiteral(u"في الملف ") + QString::number(rows.count) + QStringLiteral(u" عربية بتاريخ قبل ") +
           Fmt::date(rows.windowStart) +
           QStringLiteral(
               u"، وهذا الجهاز لا يحتفظ بعربيات تلك الأيام، فلا يمكن التأكد من أنها غير مسجلة بالفعل.\n"
               u"لاستيرادها دون تكرار يجب تشغيل «تنزيل البيانات الأقدم» وانتظار اكتمال المزامنة. "
               u"تشغيله الآن ثم متابعة الاستيراد؟");
}

QCoro::Task<bool> askOlderDataForImport(QWidget* context, RowsBeforeWindow rows) {
    // The message is a local of the coroutine, so it lasts as long as the question is open.
    const QString message = olderDataQuestion(rows);
    co_return co_await confirmAction(context, message, QStringLiteral(u"عربيات أقدم من بيانات الجهاز"),
                                     QStringLiteral(u"تنزيل البيانات الأقدم"));
}

}  // namespace tarvesk
