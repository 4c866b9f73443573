#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/models/cook_session.h"
#include "base/features/widgets/user_names.h"

#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tarvesk {

class ConflictList;
class ProviderContainer;

// The flagged sessions, each with the session it collided with, and the three decisions: keep both,
// the flagged one is a mistake, or adopt it in place of the other.
class ConflictsScreen : public QWidget {
    Q_OBJECT

public:
    explicit ConflictsScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild();
    void showCards();

    ProviderScope scope_;
    UserNames names_;
    AsyncValue<QList<CookSession>> flagged_;
    MachinesById machines_;
    QVBoxLayout* list_;
    QScrollArea* page_;
    QWidget* body_ = nullptr;
    ConflictList* cards_ = nullptr;  // while cards are shown
};

}  // namespace tarvesk
