#include "base/features/shell/toolkit_translator.h"

#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace tarvesk {
namespace {

// An access key marked inside an Arabic word cuts the word's joined letters apart ("ل&ا" shows "ل ا" with no
// lam-alef): such a mark is dropped; one at a word's start, and a written "&&", stay.
QString _wholeWords(QString text) {
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&') continue;
        if (text.at(i + 1) == u'&') {
            ++i;
            continue;
        }
        if (text.at(i - 1).script() == QChar::Script_Arabic && text.at(i - 1).isLetter()) text.remove(i, 1);
    }
    return text;
}

}  // namespace

bool ToolkitTranslator::loadArabic() {
    return load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString ToolkitTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                     int n) const {
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (text.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0)
        text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
    return _wholeWords(text);
}

}  // namespace tarvesk
