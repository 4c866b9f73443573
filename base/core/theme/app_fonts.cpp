/*
 * Loads every file under :/fonts into the font database in name order, continuing after a failure;
 * an empty folder also gives false.
 */
#include "base/core/theme/app_fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace tarvesk {

bool AppFonts::registerAll() {
    const QDir dir(QStringLiteral(":/fonts"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    bool allLoaded = !files.isEmpty();
    for (const QString& file : files) {
        if (QFontDatabase::addApplicationFont(dir.filePath(file)) < 0) allLoaded = false;
    }
    return allLoaded;
}

}  // namespace tarvesk
