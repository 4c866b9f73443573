#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace tarvesk {

// The bar at the top of a screen: for a pushed page a back button, the title at the start side, and
// the screen's entries at the end.
class AppBar : public QFrame {
    Q_OBJECT

public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);

    // A back button that pops the page from its stack; once, however often it is asked for.
    void showBackButton();
    void addAction(QWidget* action);
    void addActions(const QList<QWidget*>& actions);

    QString title() const;

private:
    QHBoxLayout* row_;
    QLabel* title_;
};

}  // namespace tarvesk
