#pragma once

#include <QTranslator>

namespace tarvesk {

// Qt's own Arabic texts for its standard components (buttons, message boxes, file dialogs), from the
// system's Qt translations. Qt 6 moved the file dialog's type names ("Folder", "Drive", "%1 File") to a
// context the shipped Arabic catalogue does not have yet; those are taken from the file dialog's
// context, where the catalogue keeps them.
class ToolkitTranslator final : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    // False when the system has no Arabic catalogue of Qt.
    bool loadArabic();

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

}  // namespace tarvesk
