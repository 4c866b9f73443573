#pragma once

#include <QWidget>

namespace tarvesk {

class ProviderContainer;

// The account screen, opened from every main screen's app bar. Until its own screen is built it holds
// the full sync indicator only.
class AccountScreen : public QWidget {
    Q_OBJECT

public:
    explicit AccountScreen(ProviderContainer& container, QWidget* parent = nullptr);
};

}  // namespace tarvesk
