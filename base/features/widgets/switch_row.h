#pragma once

#include "base/features/widgets/app_icons.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tarvesk {

class SwitchButton;

// A settings row: an optional icon at the start, the title and an optional subtitle, and a switch at the
// end. A tap anywhere on the row flips the switch. The compact row (permission lists) is lower and uses
// the smaller title. userToggled() follows only the user's changes, not setChecked().
class SwitchRow : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString title;
        QString subtitle{};
        std::optional<AppIcon> icon{};
        bool compact = false;
    };

    explicit SwitchRow(const Options& options, QWidget* parent = nullptr);

    bool isChecked() const;
    void setChecked(bool on);
    SwitchButton* switchButton() const { return switch_; }
    QString title() const;

signals:
    void userToggled(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SwitchButton* switch_;
    QLabel* title_;
    QLabel* icon_ = nullptr;
    std::optional<AppIcon> iconShape_;
};

}  // namespace tarvesk
