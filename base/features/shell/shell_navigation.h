#pragma once

#include <QFrame>
#include <QList>

#include <functional>

class QButtonGroup;

namespace tarvesk {

struct AppTab;
class NavigationDestination;

// The shell's destinations: a navigation rail at the start side with the brand mark above them (wide
// windows), or a bottom bar (narrow windows).
class ShellNavigation : public QFrame {
    Q_OBJECT

public:
    enum class Kind { rail, bottomBar };

    ShellNavigation(Kind kind, const QList<AppTab>& tabs, std::function<void(int)> onSelect, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setSelected(int index);
    void setBadge(int index, int count);
    const QList<NavigationDestination*>& destinations() const { return destinations_; }

    static constexpr int barHeight = 72;
    static constexpr int markSize = 44;

private:
    Kind kind_;
    QList<NavigationDestination*> destinations_;
    QButtonGroup* group_;
};

}  // namespace tarvesk
