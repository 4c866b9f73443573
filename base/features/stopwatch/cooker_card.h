#pragma once

#include "base/core/sessions/phase_progress.h"
#include "base/core/sessions/target_book.h"
#include "base/core/state/provider_scope.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/models/app_settings.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/live_now.h"
#include "base/features/widgets/user_names.h"

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvesk {

class ShrinkToFitLabel;

// The usual time window of a phase and its elapsed net time on one scale: the window from its minimum
// to its maximum in the success colours, the elapsed part from the start edge in the given colour.
// While the elapsed time stays below 1.25 x maximum the window ends at 80 % of the bar.
class TargetWindow : public QWidget {
    Q_OBJECT

public:
    TargetWindow(double elapsedMinutes, int minMinutes, int maxMinutes, QColor color, QWidget* parent = nullptr);

    void setElapsed(double minutes, QColor color);
    // Share of the bar (0..1) that the minutes take on the current scale.
    double share(double minutes) const;

    QSize sizeHint() const override { return {200, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double elapsed_;
    int min_;
    int max_;
    QColor color_;
};

// One machine: idle with its start buttons, or its running session with the live net time of the
// current phase, its progress against the usual window, one notice line and the actions. Every write
// goes through the running-sessions state inside a guarded action.
class CookerCard : public Card {
    Q_OBJECT

public:
    CookerCard(ProviderContainer& container, Machine machine, std::function<void()> onStarted,
               QWidget* parent = nullptr);

    const Machine& machine() const { return machine_; }
    // In alert: past the usual maximum, or flagged. The frame is red then.
    bool inAlert() const { return alert_; }

private:
    struct View;
    View view(qint64 now) const;
    // Rebuilds the body when what it shows changed its shape; otherwise only updates the live texts.
    void refresh();
    void followPartner();
    void rebuild(const View& view);
    void updateLive(const View& view);

    void buildIdle(QVBoxLayout* body);
    void buildRunning(QVBoxLayout* body, const View& view);
    QPushButton* bigButton(const QString& text, const QString& variant, const QString& name, QWidget* parent);

    QCoro::Task<void> start(SessionType type, bool loading);
    QCoro::Task<void> end();
    QCoro::Task<void> pause();
    QCoro::Task<void> advance(std::optional<CookPhase> to);
    QCoro::Task<void> resume();

    Machine machine_;
    std::function<void()> onStarted_;
    ProviderScope scope_;
    UserNames names_;
    std::optional<CookSession> session_;
    QString watchedPartner_;  // the session a flagged one conflicts with, watched for its starter
    std::optional<CookSession> partner_;
    TargetBook targets_;
    AppSettings settings_;
    bool review_ = false;
    bool alert_ = false;
    bool ready_ = false;
    QString shape_;

    QWidget* header_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<ShrinkToFitLabel> reading_;
    QPointer<QLabel> total_;
    QPointer<TargetWindow> window_;
    QPointer<FractionBar> bar_;
    std::optional<LiveNow> now_;
};

}  // namespace tarvesk
