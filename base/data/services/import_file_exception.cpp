/*
 * Builds the refusals for import files, each with a fixed Arabic sentence for the user. The
 * factories only return the exception; throwing it is left to the caller.
 */
#include "base/data/services/import_file_exception.h"

namespace tarvesk {

ImportFileException ImportFileException::badPdf() {
    return ImportFileException(QStringLiteral(u"تعذر قراءة الملف. تأكد أنه ملف PDF سليم."));
}

ImportFileException ImportFileException::passwordProtected() {
    return ImportFileException(QStringLiteral(u"الملف محمي بكلمة سر. احفظ نسخة بدون كلمة سر ثم حاول مرة أخرى."));
}

// Kept apart from badPdf: the file itself may be sound, but without text there is nothing to
// import.
ImportFileException ImportFileException::scannedPdf() {
    return ImportFileException(QStringLiteral(
        u"الملف عبارة عن صور ممسوحة ضوئياً بدون نص، ولا يمكن استيراده. استخدم ملف PDF محفوظاً من Excel أو Word."));
}

ImportFileException ImportFileException::badSpreadsheet() {
    return ImportFileException(QStringLiteral(u"تعذر قراءة الملف. تأكد أنه ملف Excel بصيغة xlsx."));
}

}  // namespace tarvesk
