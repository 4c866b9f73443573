/*
 * Turns a failed reading into text for the user and asks whether to try again or enter the data by
 * hand. describeScanError sorts the exception into a message and an optional detail; showScanError
 * lays these out in a dialog, waits for it, and maps its numeric result to a ScanErrorAction.
 * Closing the dialog without a button counts as manual entry, so the caller gets one of two
 * answers and needs no cancelled case.
 */
#include "receipts/features/receipts/scan_error_dialog.h"

#include "base/core/ocr/fallback_ocr.h"
#include "base/core/ocr/receipt_read_error.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/styling.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

namespace {

constexpr int kRetry = 2;  // a dialog result beside Accepted (manual) and Rejected (dismissed)

// Returns the label it was given, so the call can wrap its creation. Selectable text lets the user
// copy an error message.
QLabel* selectable(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// The detail is meant for diagnosis and the message for the user. A std::runtime_error saying
// "timeout" gives the detail "timeout" and the general message. An absent detail and an empty one
// look the same in the dialog but differ under operator==.
ScanErrorText describeScanError(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first.
    if (!error) return {std::nullopt, QStringLiteral(u"حدث خطأ غير متوقع أثناء قراءة الصورة.")};
    try {
        // Rethrowing is the way to get at the type of the stored exception. The first matching
        // handler wins, so a base class must not be moved above a class derived from it.
        std::rethrow_exception(error);
    } catch (const ReceiptReadException& e) {
        return {e.detail(), e.message()};
    } catch (const UnsupportedOperation& e) {
        // A message given with this error is shown as the main text; only when it is empty does
        // the general sentence take over.
        if (!e.message().isEmpty()) return {std::nullopt, e.message()};
        return {QString(), QStringLiteral(u"حدث خطأ غير متوقع أثناء قراءة الصورة.")};
    } catch (const AppError& e) {
        return {e.message(), QStringLiteral(u"حدث خطأ غير متوقع أثناء قراءة الصورة.")};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), QStringLiteral(u"حدث خطأ غير متوقع أثناء قراءة الصورة.")};
    } catch (...) {
        return {QString(), QStringLiteral(u"حدث خطأ غير متوقع أثناء قراءة الصورة.")};
    }
}

// The context must not be null. It is used only before the wait, so it may disappear while the
// dialog is open.
QCoro::Task<ScanErrorAction> showScanError(QWidget* context, std::exception_ptr error, bool canRetry) {
    const ScanErrorText text = describeScanError(error);
    const AppTheme theme = Styling::theme(context);
    QPointer<QDialog> dialog = new QDialog(context->window());  // owned by the window until it closes
    dialog->setObjectName(QStringLiteral("ScanErrorDialog"));
    const QString title = QStringLiteral(u"تعذرت قراءة الصورة");
    dialog->setWindowTitle(title);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    auto* icon = new QLabel(dialog);
    icon->setPixmap(AppIcons::pixmap(AppIcon::errorOutline, 28, theme.scheme().error, dialog->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* titleLabel = Styling::label(title, TextRole::headlineSmall, dialog);
    titleLabel->setObjectName(QStringLiteral("DialogTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);

    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(420);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* message = selectable(Styling::label(text.message, TextRole::bodyMedium, content));
    message->setObjectName(QStringLiteral("ScanErrorMessage"));
    body->addWidget(message);
    // Trimming is only for the test: a detail of blanks gets no heading, while a real one is shown
    // untrimmed. A non-empty result also proves that the optional holds a value, which the
    // dereference below relies on.
    const QString detail = text.detail.value_or(QString()).trimmed();
    if (!detail.isEmpty()) {
        body->addSpacing(12);
        auto* heading = Styling::label(QStringLiteral(u"تفاصيل الخطأ:"), TextRole::labelLarge, content);
        heading->setObjectName(QStringLiteral("ScanErrorDetailTitle"));
        body->addWidget(heading);
        // Codes and English texts of the reader read left to right.
        auto* detailLabel = selectable(Styling::label(*text.detail, TextRole::bodySmall, content));
        detailLabel->setObjectName(QStringLiteral("ScanErrorDetail"));
        detailLabel->setLayoutDirection(Qt::LeftToRight);
        detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        body->addWidget(detailLabel);
    }
    body->addSpacing(12);
    auto* note = Styling::label(QStringLiteral(u"يمكنك إدخال بيانات الإيصال يدوياً؛ الصورة ستُحفظ معه."),
                                TextRole::bodySmall, content);
    note->setWordWrap(true);
    body->addWidget(note);
    body->addStretch();
    scroll->setWidget(content);
    // The dialog's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns this fill on, so clearing it has to come after that call.
    content->setAutoFillBackground(false);
    // Slightly wider than the fixed content: the horizontal bar is off, so there would be no way
    // to scroll to a part cut off at the side.
    scroll->setMinimumWidth(420 + 4);
    // As high as the wrapped texts at the content's width, scrolling beyond 360.
    scroll->setFixedHeight(std::min(body->heightForWidth(420), 360));
    column->addWidget(scroll);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch();
    if (canRetry) {
        auto* retry = Styling::button(QStringLiteral(u"إعادة المحاولة"), QStringLiteral("text"), dialog);
        retry->setObjectName(QStringLiteral("RetryButton"));
        // done() closes the dialog with a result of its own, which the wait below returns.
        QObject::connect(retry, &QPushButton::clicked, dialog, [dialog] { dialog->done(kRetry); });
        buttons->addWidget(retry);
    }
    auto* manual = Styling::button(QStringLiteral(u"إدخال يدوي"), QStringLiteral("filled"), dialog);
    manual->setObjectName(QStringLiteral("ManualButton"));
    QObject::connect(manual, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(manual);
    column->addLayout(buttons);

    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // The window may have deleted the dialog during the wait; the result was already copied, so it
    // stays usable.
    if (dialog) dialog->deleteLater();
    // Only 2 means retry. Accepted (1) and Rejected (0) both become manual, so Escape leads to
    // manual entry.
    co_return result == kRetry ? ScanErrorAction::retry : ScanErrorAction::manual;
}

}  // namespace tarvesk
