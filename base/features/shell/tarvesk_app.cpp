#include "base/features/shell/tarvesk_app.h"

#include "base/core/theme/app_theme.h"
#include "base/features/shell/toolkit_translator.h"
#include "base/features/widgets/install_theme.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// Read before our own palette replaces the platform's: a dark window colour means a dark desktop.
bool desktopPrefersDark() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

}  // namespace

TarveskApp::TarveskApp(QWidget* home, QWidget* parent)
    : QWidget(parent),
      home_(home) {
    setWindowTitle(QStringLiteral("Tarvesk"));
    setLayoutDirection(Qt::RightToLeft);
    setLocale(QLocale(QLocale::Arabic));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    home_->setParent(this);
    layout->addWidget(home_);
}

QString TarveskApp::startupFailureText() { return QStringLiteral(u"تعذر بدء التطبيق. راجع إعدادات الاتصال."); }

TarveskApp* TarveskApp::startupFailure(QWidget* parent) {
    auto* text = new QLabel(startupFailureText());
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    return new TarveskApp(text, parent);
}

void TarveskApp::prepare(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Tarvesk"));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Arabic));
    // The toolkit's own texts (standard buttons, dialogs) in Arabic where the system has them.
    auto* translator = new ToolkitTranslator(&app);
    if (translator->loadArabic()) QApplication::installTranslator(translator);
    installTheme(app, desktopPrefersDark() ? AppTheme::dark() : AppTheme::light());
}

}  // namespace tarvesk
