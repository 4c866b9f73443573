#include "base/core/theme/app_fonts.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvesk"));
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Arabic));
    tarvesk::AppFonts::registerAll();
    QApplication::setFont(QFont(tarvesk::AppFonts::textFamily, 11));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarvesk"));
    auto* label = new QLabel(QStringLiteral(u"ترفسك"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
