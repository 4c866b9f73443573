#pragma once

#include "base/features/widgets/app_icons.h"

#include <QString>
#include <QWidget>

class QPushButton;

namespace tarvesk {

class ListBodyView;

// The frame of an administration screen: a pushed page with its app bar over the list body, which
// scrolls its rows, and an optional extended floating button at the bottom end corner. The list leaves
// room after its last row for the button.
class AdminPage : public QWidget {
    Q_OBJECT

public:
    AdminPage(const QString& title, const QString& emptyText, QWidget* parent);

    ListBodyView* body() const { return body_; }
    QPushButton* floatingButton() const { return fab_; }

protected:
    // Adds the floating button (once).
    QPushButton* addFloatingButton(const QString& text, AppIcon icon, const QString& objectName);
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeFab();

    ListBodyView* body_;
    QPushButton* fab_ = nullptr;
};

// Two lines of a list note: small, muted, wrapped.
QWidget* adminNote(const QString& text, QWidget* parent);

}  // namespace tarvesk
