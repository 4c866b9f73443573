#pragma once

#include <QWidget>

class QApplication;

namespace tarvesk {

// The application frame around every screen the sign-in gate shows: titled "Tarvesk", Arabic and right
// to left, with its one screen filling it.
class TarveskApp : public QWidget {
    Q_OBJECT

public:
    // Takes `home` as its child.
    explicit TarveskApp(QWidget* home, QWidget* parent = nullptr);

    QWidget* home() const { return home_; }

    // The frame shown when start-up fails: only the centred "could not start" text.
    static TarveskApp* startupFailure(QWidget* parent = nullptr);
    static QString startupFailureText();

    // Arabic as the current and only locale, right to left, and the light or dark theme as the desktop
    // is set at start. Once per process, before the first frame.
    static void prepare(QApplication& app);

private:
    QWidget* home_;
};

}  // namespace tarvesk
