/*
 * Turns free text into a file name by replacing characters, then trimming, cutting and handling
 * empty and device names. The order matters, since each later step looks at what the earlier ones
 * left. lastPathSegment stands apart and only slices its input.
 */
#include "base/core/utils/file_names.h"

#include <QRegularExpression>

namespace tarvesk {

namespace {

bool unsafe(QChar c) {
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    return reserved.contains(c) || c.category() == QChar::Other_Control;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, also with an extension after them, name devices on Windows.
bool deviceName(const QString& name) {
    static const QRegularExpression device(
        QRegularExpression::anchoredPattern(QStringLiteral("(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?")),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

QString trimEnd(QString name) {
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace())) name.chop(1);
    return name;
}

}  // namespace

QString safeFileName(const QString& baseName) {
    QString name;
    name.reserve(baseName.size());
    for (const QChar c : baseName) name.append(unsafe(c) ? QChar(u'_') : c);
    name = trimEnd(name.trimmed());
    if (name.size() > maxFileNameLength) {
        qsizetype cut = maxFileNameLength;
        if (name.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
        // The cut can expose a dot or blank that was inside the name, hence the second trim.
        name = trimEnd(name.left(cut));
    }
    if (name.isEmpty()) return QStringLiteral("tarvesk");
    // Tested after trimming, because "CON " matches only once its trailing blank is gone.
    if (deviceName(name)) name.prepend(u'_');
    return name;
}

QString lastPathSegment(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    // Without a separator slash is -1, so the whole text is returned.
    return path.mid(slash + 1);
}

}  // namespace tarvesk
