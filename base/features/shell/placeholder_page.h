#pragma once

#include <QString>
#include <QWidget>

namespace tarvesk {

// The page of a tab whose screen is not built yet: an app bar with the tab's label and the shell's
// entries, over an empty page.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& label, QWidget* parent);
};

}  // namespace tarvesk
