#pragma once

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/install_theme.h"
#include "base/features/widgets/shrink_to_fit_label.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <initializer_list>
#include <stdexcept>

namespace tarvesk::test {

// A set of access names, as a user's rights come from the server.
inline QSet<QString> accessNames(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names) set << QString::fromLatin1(name);
    return set;
}

// The application's fonts and the light theme, as the application runs.
inline void useAppTheme(const AppTheme& theme = AppTheme::light()) {
    AppFonts::registerAll();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    installTheme(*app, theme);
}

// The named descendant of the given type; throws when there is none, so a test fails loudly.
template <typename T>
T* child(const QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    if (found == nullptr) throw std::runtime_error("no child named " + name.toStdString());
    return found;
}

// The application's dialog of that name that is showing, or none.
template <typename T>
T* shownDialog(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            if (auto* dialog = qobject_cast<T*>(widget)) return dialog;
        }
    }
    return nullptr;
}

// Every visible text that does not fit its widget. Elided labels count when they cut their text or are
// squeezed below the lines they wrapped to; shrink-to-fit labels never cut theirs.
inline QStringList clippedTexts(const QWidget* root) {
    QStringList clipped;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root)) continue;
        const QRect inside = label->contentsRect();
        if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) {
            if (elided->fullText().isEmpty()) continue;
            // Its lines, joined again, are the whole text unless it cut some.
            const QString shown = elided->text();
            const int lines = static_cast<int>(shown.count(u'\n')) + 1;
            const bool cut = QString(shown).replace(u'\n', u' ').simplified() != elided->fullText().simplified();
            if (cut || elided->fontMetrics().height() * lines > inside.height()) clipped << elided->fullText();
            continue;
        }
        if (qobject_cast<const ShrinkToFitLabel*>(label) != nullptr) continue;
        if (label->text().isEmpty() || label->objectName() == QLatin1String("CountBadge")) continue;
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height()) clipped << label->text();
        } else if (label->sizeHint().width() > label->width() || label->fontMetrics().height() > inside.height()) {
            clipped << label->text();
        }
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        if (needed > button->width() - 8) clipped << button->text();
    }
    return clipped;
}

// With TARVESK_SCREENS_DIR set, writes the picture there as a PNG file (name may hold a subfolder).
inline void saveScreen(const QPixmap& picture, const QString& name) {
    const QString dir = qEnvironmentVariable("TARVESK_SCREENS_DIR");
    if (dir.isEmpty()) return;
    const QString path = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(picture.save(path, "PNG"));
}

inline void saveScreen(QWidget* widget, const QString& name) { saveScreen(widget->grab(), name); }

// A page in the theme's page colour around one box of content, as a screen lays it out: for the
// pictures of single widgets.
class Page : public QWidget {
public:
    explicit Page(QBoxLayout::Direction direction = QBoxLayout::TopToBottom) {
        setObjectName(QStringLiteral("Page"));
        setAttribute(Qt::WA_StyledBackground);
        box_ = new QBoxLayout(direction, this);
        box_->setContentsMargins(16, 16, 16, 16);
        box_->setSpacing(12);
    }

    QBoxLayout* box() const { return box_; }

    // Shows the page at that size, lets animations settle, checks that no text is cut (but those the
    // picture cuts on purpose) and saves it.
    void showAndSave(const QSize& size, const QString& name, int settleMs = 20, const QStringList& cutOnPurpose = {}) {
        resize(size);
        show();
        spin(settleMs);
        QStringList clipped = clippedTexts(this);
        for (const QString& text : cutOnPurpose) clipped.removeAll(text);
        EXPECT_EQ(clipped, QStringList()) << name.toStdString();
        saveScreen(this, name);
    }

private:
    QBoxLayout* box_;
};

}  // namespace tarvesk::test
