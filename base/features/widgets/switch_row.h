#pragma once

#include "base/features/widgets/list_row.h"

namespace tarvesk {

class SwitchButton;

// A settings row: a list row with a switch at its end. A tap anywhere on the row flips the switch; the
// compact row (permission lists) is lower and uses the smaller title. userToggled() follows only the
// user's changes, not setChecked().
class SwitchRow : public ListRow {
    Q_OBJECT

public:
    explicit SwitchRow(const Options& options, QWidget* parent = nullptr);

    bool isChecked() const;
    void setChecked(bool on);
    SwitchButton* switchButton() const { return switch_; }

signals:
    void userToggled(bool on);

private:
    SwitchButton* switch_;
};

}  // namespace tarvesk
