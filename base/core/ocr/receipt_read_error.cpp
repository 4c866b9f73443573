/*
 * Turns the error codes of a failed photo reading into an exception that carries text for the
 * user. A stored error is split into code and detail by fromStoredError, which looks up the text
 * through message() and keeps both parts in the exception. The code and detail stay optional
 * throughout, so an absent part is never confused with an empty one.
 */
#include "base/core/ocr/receipt_read_error.h"

#include <QHash>

namespace tarvesk {

ReceiptReadException::ReceiptReadException(QString message, std::optional<QString> error, std::optional<QString> detail)
    : UserMessage(std::move(message)),
      error_(std::move(error)),
      detail_(std::move(detail)) {}

QString ReceiptReadException::toString() const {
    return detail_ ? message() + QLatin1Char('\n') + *detail_ : message();
}

namespace ReceiptRead {

// The table is built on the first call and kept. Codes match exactly, case included; an unknown
// code and no code at all both end at the general text on the last line, so a new backend code
// still yields a readable message.
QString message(const std::optional<QString>& code) {
    static const QString notThere = QStringLiteral(u"الصورة لم تصل إلى الخادم بعد. ستُعاد المحاولة تلقائياً.");
    static const QString notUnderstood = QStringLiteral(u"خدمة الذكاء الاصطناعي لم ترجع نتيجة مفهومة.");
    static const QHash<QString, QString> messages{
        {QStringLiteral("forbidden"), QStringLiteral(u"ليست لديك صلاحية قراءة الإيصالات.")},
        {QStringLiteral("not_signed_in"), QStringLiteral(u"انتهت الجلسة. سجّل الدخول من جديد.")},
        {QStringLiteral("ai_not_configured"),
         QStringLiteral(u"خدمة القراءة غير مهيأة على الخادم بعد (مفتاح الذكاء الاصطناعي غير مضاف).")},
        {QStringLiteral("image_not_found"), notThere},
        {QStringLiteral("image_not_uploaded"), notThere},
        {QStringLiteral("already_reading"), QStringLiteral(u"الصورة تُقرأ الآن. انتظر قليلاً.")},
        {QStringLiteral("quota_exceeded"),
         QStringLiteral(u"وصلت إلى الحد اليومي لقراءة الصور. حاول غداً أو أدخل البيانات يدوياً.")},
        {QStringLiteral("image_file_missing"), QStringLiteral(u"ملف الصورة غير موجود على الخادم.")},
        {QStringLiteral("ai_unreachable"), QStringLiteral(u"تعذر وصول الخادم إلى خدمة الذكاء الاصطناعي. حاول لاحقاً.")},
        {QStringLiteral("ai_error"), QStringLiteral(u"خدمة الذكاء الاصطناعي رفضت الطلب.")},
        {QStringLiteral("ai_blocked"), QStringLiteral(u"خدمة الذكاء الاصطناعي رفضت الصورة.")},
        {QStringLiteral("ai_empty"), notUnderstood},
        {QStringLiteral("ai_bad_response"), notUnderstood},
        {QStringLiteral("offline"), QStringLiteral(u"لا يوجد اتصال بالخادم. ستُقرأ الصورة عند عودة الاتصال.")},
        {QStringLiteral("not_deployed"), QStringLiteral(u"خدمة القراءة غير مفعّلة على الخادم بعد.")},
    };
    if (code) {
        const auto found = messages.constFind(*code);
        if (found != messages.constEnd()) return *found;
    }
    return QStringLiteral(u"تعذرت قراءة الصورة على الخادم.");
}

// Only the first colon splits, so "ai_error: 503: busy" gives the code "ai_error" and the detail
// "503: busy". Without a colon the whole text is the code. A null or blank text gives neither
// part, and ": busy" gives a detail with no code; the last two cases get the general message.
ReceiptReadException fromStoredError(const std::optional<QString>& stored) {
    const QString text = stored.value_or(QString()).trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString code = (colon < 0 ? text : text.left(colon)).trimmed();
    const QString detail = colon < 0 ? QString() : text.mid(colon + 1).trimmed();
    const std::optional<QString> codeOrNone = code.isEmpty() ? std::nullopt : std::optional(code);
    return ReceiptReadException(message(codeOrNone), codeOrNone,
                                detail.isEmpty() ? std::nullopt : std::optional(detail));
}

}  // namespace ReceiptRead

}  // namespace tarvesk
