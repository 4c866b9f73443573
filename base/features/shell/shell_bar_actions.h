#pragma once

#include <QList>

class QWidget;

namespace tarvesk {

// The entries every main screen puts at the end of its app bar: the compact sync indicator and the
// account button, both opening the account screen. Made under the context, which finds the session's
// container through its ancestors.
QList<QWidget*> shellBarActions(QWidget* context);

// Pushes the account screen on the context's page stack.
void openAccountScreen(QWidget* context);

}  // namespace tarvesk
