/*
 * Walks a widget tree and lists the labels and buttons whose text needs more room than they have,
 * and grabs a widget into a PNG when an environment variable names a folder.
 */
#pragma once

// Checks of a rendered screen: texts that do not fit, and its picture for docs/screens.

#include "base/features/shell/elided_label.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tarvesk::test {

// Every visible text that does not fit its widget.
inline QStringList clippedTexts(const QWidget* root) {
    QStringList clipped;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Visibility is judged relative to root, so the check also works when root itself is not
        // shown.
        if (!label->isVisibleTo(root)) continue;
        // Scales itself down to its room.
        if (QLatin1String(label->metaObject()->className()) == QLatin1String("tarvesk::ShrinkToFitLabel")) continue;
        if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) {
            // A shown text that differs from the full one means the label had to shorten it; the
            // full text is what gets reported.
            if (elided->text() != elided->fullText()) clipped << elided->fullText();
            continue;
        }
        if (label->text().isEmpty() || label->objectName() == QLatin1String("CountBadge")) continue;
        const QRect inside = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height()) clipped << label->text();
        } else if (label->sizeHint().width() > label->width() || label->fontMetrics().height() > inside.height()) {
            clipped << label->text();
        }
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
        // Only the text's own width is measured, with 8 pixels held back: a button 100 wide may
        // carry at most 92.
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        if (needed > button->width() - 8) clipped << button->text();
    }
    return clipped;
}

inline void save(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("TARVESK_SCREENS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    ASSERT_TRUE(widget->grab().save(QDir(dir).filePath(name), "PNG"));
}

}  // namespace tarvesk::test
