#include "base/features/widgets/switch_row.h"

#include "base/features/widgets/switch_button.h"

namespace tarvesk {

SwitchRow::SwitchRow(const Options& options, QWidget* parent)
    : ListRow(options, parent) {
    setObjectName(QStringLiteral("SwitchRow"));
    switch_ = new SwitchButton(this);
    switch_->setAccessibleName(options.title);  // a screen reader names the switch by its row
    setTrailing(switch_);
    setClickable(true);
    setFocusPolicy(Qt::NoFocus);  // the switch itself takes the focus
    connect(this, &ListRow::clicked, switch_, &SwitchButton::click);
    connect(switch_, &SwitchButton::clicked, this, &SwitchRow::userToggled);
}

bool SwitchRow::isChecked() const { return switch_->isChecked(); }

void SwitchRow::setChecked(bool on) { switch_->setChecked(on); }

}  // namespace tarvesk
