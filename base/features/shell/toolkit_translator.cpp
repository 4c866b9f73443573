#include "base/features/shell/toolkit_translator.h"

#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace tarvesk {

bool ToolkitTranslator::loadArabic() {
    return load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString ToolkitTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                     int n) const {
    QString text = QTranslator::translate(context, sourceText, disambiguation, n);
    if (text.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0)
        text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
    return text;
}

}  // namespace tarvesk
