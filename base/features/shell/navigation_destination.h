#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QString>

class QLabel;

namespace tarvesk {

// One destination of the navigation rail or the bottom bar: the icon on its selection indicator, the
// label below, and a count badge on the icon when the tab has alerts.
class NavigationDestination : public QAbstractButton {
    Q_OBJECT

public:
    NavigationDestination(QIcon icon, QIcon selectedIcon, const QString& label, QWidget* parent = nullptr);

    // Above 0 shows the count on a badge; 0 hides it.
    void setBadge(int count);
    // The badge's text, or empty when it is hidden.
    QString badgeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect indicatorRect() const;
    void placeBadge();

    QIcon icon_;
    QIcon selectedIcon_;
    QLabel* badge_;
};

}  // namespace tarvesk
