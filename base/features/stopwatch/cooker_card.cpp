/*
 * Shows one machine as a card: a header strip above either start buttons or the running session's
 * reading, notices and actions. Watched providers and a clock store what they deliver in fields
 * and call refresh(), which takes a snapshot through view() and condenses its structure into a
 * string. A changed string rebuilds header and body; an unchanged one lets updateLive() write just
 * the moving figures into the existing widgets. The action coroutines hand their work to the
 * sessions notifier and leave session_ alone, so the card changes when the watched session does.
 * They can outlive the card, which is why they hold guarded pointers and copies.
 */
#include "base/features/stopwatch/cooker_card.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/utils/fmt.h"
#include "base/features/stopwatch/session_dialogs.h"
#include "base/features/stopwatch/session_visuals.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/shrink_to_fit_label.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace tarvesk {

namespace {

using std::chrono::milliseconds;

// Milliseconds in a minute. updateLive() divides a double by it, so 90,000 ms becomes 1.5 and the
// bar can move between whole minutes.
constexpr qint64 kMinute = 60'000;
constexpr int kReadingPixels = 56;
constexpr int kHeaderHeight = 48;

// The strip at the top of the card, in its own background colour with rounded corners.
class HeaderStrip : public QWidget {
public:
    explicit HeaderStrip(QColor background, QWidget* parent)
        : QWidget(parent),
          background_(std::move(background)) {
        setObjectName(QStringLiteral("CardHeader"));
        setFixedHeight(kHeaderHeight);
    }
    QColor background() const { return background_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the rounded rectangle is fill alone; the default pen would draw a dark
        // line round it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(rect(), 12, 12);
    }

private:
    QColor background_;
};

// An icon in a status colour beside a text, on the status's soft background.
QWidget* notice(AppIcon icon, const Signal& signal, const QString& text, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("Notice"));
    // QLabel is itself a QFrame, so the object name in the selector is what keeps this background
    // and radius off the icon and text labels inside the box.
    box->setStyleSheet(
        QStringLiteral("QFrame#Notice { background-color: %1; border-radius: 10px; }").arg(signal.soft.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* mark = new QLabel(box);
    mark->setPixmap(AppIcons::pixmap(icon, 20, signal.color, box->devicePixelRatioF()));
    // Aligned to the top so that the icon stays beside the first line when the text wraps.
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* label = Styling::label(text, TextRole::bodyMedium, box);
    label->setObjectName(QStringLiteral("NoticeText"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(signal.color.name()));
    row->addWidget(label, 1);
    return box;
}

}  // namespace

// --- target window and bar ---

TargetWindow::TargetWindow(double elapsedMinutes, int minMinutes, int maxMinutes, QColor color, QWidget* parent)
    : QWidget(parent),
      elapsed_(elapsedMinutes),
      min_(minMinutes),
      max_(maxMinutes),
      color_(std::move(color)) {
    setObjectName(QStringLiteral("TargetWindow"));
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Called on each live update. update() only schedules a repaint, so several changes within one
// event loop pass cost a single paint.
void TargetWindow::setElapsed(double minutes, QColor color) {
    elapsed_ = minutes;
    color_ = std::move(color);
    update();
}

// Maps minutes to a fraction of the bar's width. The scale leaves a quarter of max_ free beyond
// the window and grows once elapsed_ passes that. With max_ 40 and elapsed_ 30 the scale is 50, so
// the window ends at 0.8 and the fill at 0.6; with elapsed_ 80 they move to 0.5 and 1.0. The floor
// of 1.0 prevents a division by zero when both are 0.
double TargetWindow::share(double minutes) const {
    const double scale = std::max({1.25 * max_, elapsed_, 1.0});
    return std::clamp(minutes / scale, 0.0, 1.0);
}

// Paints in layers, each over the one before: track, usual window, the window's two edges, then
// elapsed time. Changing the order would hide the lower marks.
void TargetWindow::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    const double w = width();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // A span measured from the start edge, which is the right edge right to left.
    const auto span = [&](double from, double to, double inset) {
        // Mirrors the span for right to left: on a bar 200 wide, a span from 20 to 60 starts at x
        // = 140 and keeps its width of 40.
        const double left = rtl ? w - to : from;
        return QRectF(left, inset, to - from, height() - 2 * inset);
    };
    painter.fillRect(rect(), colors.track);
    const double from = share(min_) * w;
    const double to = share(max_) * w;
    painter.fillRect(span(from, to, 0), colors.success.soft);
    // The two edge marks are 2 pixels wide and lie inside the window; min and max keep them from
    // running past the ends of the bar.
    painter.fillRect(span(from, std::min(from + 2, w), 0), colors.success.color);
    painter.fillRect(span(std::max(to - 2, 0.0), to, 0), colors.success.color);
    // An inset of 3 in a height of 12 leaves a strip 6 high, so the window stays visible above and
    // below the elapsed time.
    painter.fillRect(span(0, share(elapsed_) * w, 3), color_);
}

// --- the card ---

struct CookerCard::View {
    // Empty when the machine has no session; view() then fills in nothing else but now.
    std::optional<CookSession> session;
    std::optional<SessionPhase> phase;  // the open phase; none shows the idle body (or the closing one)
    std::optional<TargetRange> range;
    PhaseProgress progress;
    // Turns the outline red, and the header too while a phase is open. Set for a flagged conflict
    // or a phase that is over its time.
    bool alert = false;
    bool paused = false;
    bool window = false;  // a usual window is shown (else a plain bar, when there is a fraction)
    // The one clock value, in milliseconds, behind all figures of a refresh, so the phase reading
    // and the session total belong to the same moment.
    qint64 now = 0;
};

// Sets up the clock and the subscriptions, then draws once. refresh() returns at once until ready_
// is set, so a callback that arrives during this setup just stores its value. That also keeps
// refresh() from reading now_ before it is emplaced. names_ is built on scope_, which therefore
// has to be initialised first.
CookerCard::CookerCard(ProviderContainer& container, Machine machine, std::function<void()> onStarted, QWidget* parent)
    : Card(parent, 14),
      machine_(std::move(machine)),
      onStarted_(std::move(onStarted)),
      scope_(container, this),
      names_(scope_, [this] { refresh(); }) {
    setObjectName(QStringLiteral("CookerCard_") + machine_.code);
    body()->setSpacing(12);
    now_.emplace(scope_, [this] { refresh(); });
    scope_.watch(machineSessionProvider(machine_.id), [this](const std::optional<CookSession>& session) {
        session_ = session;
        refresh();
    });
    scope_.watch(currentTargetsProvider, [this](const TargetBook& targets) {
        targets_ = targets;
        refresh();
    });
    scope_.watch(currentSettingsProvider, [this](const AppSettings& settings) {
        settings_ = settings;
        refresh();
    });
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        // Decides whether the loading and unloading buttons exist. It is part of the shape string,
        // so a change of access rebuilds the body.
        review_ = access.contains(QString(AccessResource::review));
        refresh();
    });
    ready_ = true;
    refresh();
}

// Derives everything a refresh needs from the stored fields without changing the card. The range
// is looked up before the progress because the progress is computed from it.
CookerCard::View CookerCard::view(qint64 now) const {
    View v;
    v.now = now;
    v.session = session_;
    if (!session_) return v;
    v.phase = session_->currentPhase();
    const bool flagged = session_->conflictStatus == ConflictStatus::flagged;
    // A session can be without an open phase. Range and progress then keep their defaults, and
    // only a flagged conflict can raise the alert.
    if (!v.phase) {
        v.alert = flagged;
        return v;
    }
    v.range = targets_.of(session_->machineId, session_->sessionType, v.phase->phase);
    v.progress =
        PhaseProgress::of(*v.phase, now, settings_.boilingAlertMinutes, settings_.pressurizingAlertMinutes, v.range);
    v.alert = v.progress.over || flagged;
    v.paused = v.phase->openPause().has_value();
    // The window bar needs both a fraction and a range, and boiling is left out even when it has a
    // range: it gets the plain bar instead.
    v.window = v.progress.fraction && v.range && v.phase->phase != CookPhase::boiling;
    return v;
}

// Loads the session that a flagged one collided with, so that the notice can name who started it.
// It runs on every refresh, so it returns early when that partner is already being watched;
// otherwise each clock tick would add another subscription.
void CookerCard::followPartner() {
    const bool flagged = session_ && session_->conflictStatus == ConflictStatus::flagged && session_->conflictWith;
    if (!flagged || *session_->conflictWith == watchedPartner_) return;
    const QString id = *session_->conflictWith;
    // Stored before the watch starts, because the callback compares its id with this field and
    // would drop its value if it ran straight away.
    watchedPartner_ = id;
    // Clears the previous partner, so its starter is not named for the new conflict while the new
    // session loads.
    partner_.reset();
    scope_.watch(sessionByIdProvider(id), [this, id](const AsyncValue<std::optional<CookSession>>& other) {
        // A subscription for an earlier partner may still report; its value must not replace the
        // current one.
        if (id != watchedPartner_) return;
        // Folds two cases into an empty partner_: no value available, and a value saying there is
        // no such session.
        partner_ = other.valueOrNull().value_or(std::nullopt);
        refresh();
    });
}

// The single entry point for every change, be it data, names or a clock tick. Anything that
// decides which widgets exist, or that is written into them only at build time, must be part of
// the shape string, or the card would keep showing the old state.
void CookerCard::refresh() {
    if (!ready_) return;
    // Comes first because it may clear partner_, which the shape string reads further down.
    followPartner();
    const View v = view(now_->value());
    // What decides the body's shape; the texts that move every second are updated in place.
    QString shape = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                        .arg(v.session ? v.session->id : QString())
                        .arg(v.phase ? v.phase->id : QString())
                        .arg(v.phase && v.phase->openPause() ? v.phase->openPause()->id : QString())
                        .arg(v.alert)
                        .arg(v.progress.due)
                        .arg(v.progress.over)
                        .arg(v.window)
                        .arg(v.progress.fraction.has_value())
                        .arg(review_);
    // Names, start time and conflict status are written into labels once, at build time. Having
    // them here means a name that arrives late, or a conflict that gets settled, leads to a
    // rebuild.
    if (v.session) {
        // The session line shows the start, which a correction moves.
        shape += u'|' + QString::number(v.session->startedAt) + u'|' + toDb(v.session->conflictStatus) + u'|' +
                 names_.of(v.session->startedBy) + u'|' + (partner_ ? names_.of(partner_->startedBy) : QString());
        // The bounds are fixed in the window bar and its caption. A change from 25–40 to 25–45
        // turns "|25-40" into "|25-45" and so rebuilds both.
        if (v.range) shape += QStringLiteral("|%1-%2").arg(v.range->min).arg(v.range->max);
    }
    // With no content_ there is nothing to update in place, so the first pass builds whatever the
    // string says.
    if (shape != shape_ || !content_) {
        shape_ = shape;
        rebuild(v);
    } else {
        updateLive(v);
    }
}

// Makes a button at least 56 pixels high that takes the width it is offered, so two in a row share
// it by their stretch. The caller connects the click and adds the button to a layout.
QPushButton* CookerCard::bigButton(const QString& text, const QString& variant, const QString& name, QWidget* parent) {
    auto* button = Styling::button(text, variant, parent);
    button->setObjectName(name);
    SingleClick::attach(button);
    button->setStyleSheet(QStringLiteral("text-align: center;"));  // the icon stays beside its text
    button->setMinimumHeight(56);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// Replaces header and body with new widgets for this snapshot, then fills in the live figures.
// refresh() calls it only when the shape has changed, so widgets normally survive from tick to
// tick.
void CookerCard::rebuild(const View& v) {
    const SignalColors colors = SignalColors::of(this);
    alert_ = v.alert;
    setOutline(v.alert ? std::optional<QColor>(colors.danger.color) : std::nullopt, 2);

    // Old parts go after the current event, in case the press that led here came from one of them.
    for (QWidget* old : {header_, content_}) {
        if (!old) continue;
        // Deletion comes later, so the old parts are hidden now; a hidden widget takes no room in
        // the layout beside its replacement.
        old->hide();
        old->deleteLater();
    }
    // These point into the old body, which is about to be deleted. buildRunning() sets only those
    // the new body has, and updateLive() takes null to mean that a part is absent.
    reading_ = nullptr;
    total_ = nullptr;
    window_ = nullptr;
    bar_ = nullptr;

    const bool running = v.phase.has_value();
    QColor ink = colors.neutral.color;
    QColor background = colors.neutral.soft;
    // The red header needs an open phase. A flagged session without one keeps the neutral header
    // and the idle pill, and shows the alert through the outline alone.
    if (running && v.alert) {
        ink = colors.danger.color;
        background = colors.danger.soft;
    } else if (running) {
        ink = CookPhaseVisuals::color(v.phase->phase, colors);
        background = CookPhaseVisuals::tint(v.phase->phase, colors);
    }
    header_ = new HeaderStrip(background, this);
    auto* strip = new QHBoxLayout(header_);
    strip->setContentsMargins(12, 0, 10, 0);
    strip->setSpacing(8);
    auto* icon = new QLabel(header_);
    icon->setPixmap(AppIcons::pixmap(AppIcon::cooker, 22, ink, devicePixelRatioF()));
    strip->addWidget(icon);
    auto* name = new ElidedLabel(header_);
    name->setObjectName(QStringLiteral("MachineLabel"));
    name->setFullText(machine_.label());
    Styling::setStyleProperty(name, "textStyle", textRoleName(TextRole::titleMedium));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    strip->addWidget(name, 1);
    if (running) {
        strip->addWidget(new PhaseChip(v.phase->phase, header_));
    } else {
        auto* pill = new QFrame(header_);
        pill->setObjectName(QStringLiteral("IdlePill"));
        pill->setStyleSheet(QStringLiteral("QFrame#IdlePill { background-color: %1; border-radius: 14px; }")
                                .arg(colors.neutral.fill.name()));
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(10, 4, 12, 4);
        pillRow->setSpacing(4);
        auto* power = new QLabel(pill);
        power->setPixmap(AppIcons::pixmap(AppIcon::power, 16, colors.neutral.onFill, devicePixelRatioF()));
        pillRow->addWidget(power);
        auto* text = new QLabel(QStringLiteral(u"متوقفة"), pill);
        text->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colors.neutral.onFill.name()));
        pillRow->addWidget(text);
        strip->addWidget(pill, 0, Qt::AlignVCenter);
    }
    body()->addWidget(header_);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Decided by the session and not by the phase: a session without an open phase still needs its
    // details and its end button.
    if (v.session) {
        buildRunning(column, v);
    } else {
        buildIdle(column);
    }
    body()->addWidget(content_);
    // The reading and the total are created with empty text and the bars at 0, so they are filled
    // here instead of staying blank until the next refresh.
    updateLive(v);
}

// Offers the ways to start: a normal session from boiling, a normal session from loading when
// review_ is set, and roasting.
void CookerCard::buildIdle(QVBoxLayout* column) {
    auto* boil = bigButton(QStringLiteral(u"بدء تشغيلة (غليان)"), QStringLiteral("filled"),
                           QStringLiteral("StartButton"), content_);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The other buttons rely on this too.
    connect(boil, &QPushButton::clicked, this, [this] { start(SessionType::normal, false); });
    column->addWidget(boil);
    if (review_) {
        auto* load = bigButton(QStringLiteral(u"بدء تحميل الكوكر"), QStringLiteral("tonal"),
                               QStringLiteral("StartLoadingButton"), content_);
        connect(load, &QPushButton::clicked, this, [this] { start(SessionType::normal, true); });
        column->addWidget(load);
    }
    auto* roast = bigButton(QStringLiteral(u"بدء تحميص"), QStringLiteral("outlined"),
                            QStringLiteral("StartRoastingButton"), content_);
    connect(roast, &QPushButton::clicked, this, [this] { start(SessionType::roasting, false); });
    column->addWidget(roast);
}

// Builds the body of a session from top to bottom. Parts tied to a phase are skipped when none is
// open, which leaves the conflict notice, the session line, the total, the details button and the
// end button.
void CookerCard::buildRunning(QVBoxLayout* column, const View& v) {
    const SignalColors colors = SignalColors::of(this);
    const CookSession& s = *v.session;
    if (s.conflictStatus == ConflictStatus::flagged) {
        // Without a loaded partner or a known name, the notice uses a sentence that names nobody.
        // Once the name arrives the shape string changes, and the notice is built again with it.
        const QString starter = s.conflictWith && partner_ ? names_.of(partner_->startedBy) : UserNames::noName();
        const QString text =
            starter == UserNames::noName()
                ? QStringLiteral(u"هذه التشغيلة تعارضت مع تشغيلة بدأت قبلها على نفس الماكينة. تنتظر مراجعة المشرف.")
                : QStringLiteral(u"هذه التشغيلة تعارضت مع تشغيلة بدأها ") + starter +
                      QStringLiteral(u" قبلها. تنتظر مراجعة المشرف.");
        auto* flagged = notice(AppIcon::report, colors.danger, text, content_);
        flagged->setObjectName(QStringLiteral("FlaggedNotice"));
        column->addWidget(flagged);
    }

    if (v.phase) {
        reading_ = new ShrinkToFitLabel(QString(), TextRole::displayLarge, content_);
        reading_->setObjectName(QStringLiteral("Reading"));
        // Keeps the groups of digits in reading order while the card around them is laid out right
        // to left.
        reading_->setLayoutDirection(Qt::LeftToRight);
        reading_->setAlignment(Qt::AlignCenter);
        // The figures family has fixed-width digits, so the reading does not jitter as it counts.
        reading_->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: 600;")
                                    .arg(AppFonts::figuresFamily)
                                    .arg(kReadingPixels));
        column->addWidget(reading_);
    }

    const QDateTime start = QDateTime::fromMSecsSinceEpoch(s.startedAt);
    auto* line = Styling::label(label(s.sessionType) + QStringLiteral(u" · بدأها ") + names_.of(s.startedBy) + u' ' +
                                    Fmt::time(start) + QStringLiteral(" · ") + Fmt::dayAr(start.date()) + u' ' +
                                    Fmt::dayMonth(start.date()),
                                TextRole::bodySmall, content_);
    line->setObjectName(QStringLiteral("SessionLine"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    Styling::setStyleProperty(line, "tone", QStringLiteral("muted"));
    column->addWidget(line);

    if (v.phase && v.progress.fraction) {
        // view() sets window only together with a range, so the range can be read here. The bar
        // starts at 0 and gets its real value from updateLive().
        if (v.window) {
            window_ = new TargetWindow(0, v.range->min, v.range->max, colors.success.color, content_);
            column->addWidget(window_);
        } else {
            bar_ = new FractionBar(0, colors.success.color, content_);
            column->addWidget(bar_);
        }
    }

    if (v.phase) {
        // Only one message is shown, in this order: pause, phase due, over the usual time, usual
        // window. A paused phase that is also over its time shows the pause text, while outline
        // and header stay red.
        if (const std::optional<PhasePause> open = v.phase->openPause()) {
            QString text = QStringLiteral(u"متوقفة مؤقتاً: ") + label(open->reason);
            if (!open->note.isEmpty()) text += QStringLiteral(u" — ") + open->note;
            text += QStringLiteral(u" · منذ ") + Fmt::time(QDateTime::fromMSecsSinceEpoch(open->pausedAt));
            column->addWidget(notice(AppIcon::pause, colors.warning, text, content_));
        } else if (v.progress.due) {
            const QString text = v.phase->phase == CookPhase::boiling
                                     ? QStringLiteral(u"انتهى وقت الغليان — حوّل إلى رفع الضغط.")
                                     : QStringLiteral(u"انتهى وقت رفع الضغط — حوّل إلى التجفيف.");
            column->addWidget(notice(AppIcon::bellRinging, colors.danger, text, content_));
        } else if (v.progress.over) {
            // Reads the range without a test, so it depends on PhaseProgress::of() reporting over
            // only when it was given a range.
            column->addWidget(notice(
                AppIcon::warning, colors.danger,
                QStringLiteral(u"تجاوز أقصى زمن معتاد (") + Fmt::hm(v.range->max) + QStringLiteral(")."), content_));
        } else if (v.window) {
            auto* usual = Styling::label(QStringLiteral(u"المعتاد ") + Fmt::hm(v.range->min) + QStringLiteral(" – ") +
                                             Fmt::hm(v.range->max) + QStringLiteral(" (") + label(v.range->source) +
                                             QStringLiteral(")"),
                                         TextRole::bodySmall, content_);
            usual->setObjectName(QStringLiteral("UsualWindowText"));
            usual->setAlignment(Qt::AlignCenter);
            column->addWidget(usual);
        }
    }

    auto* totals = new QHBoxLayout();
    total_ = Styling::label(QString(), TextRole::bodyMedium, content_);
    total_->setObjectName(QStringLiteral("TotalLine"));
    totals->addWidget(total_, 1);
    auto* details = new QToolButton(content_);
    details->setObjectName(QStringLiteral("DetailsButton"));
    details->setProperty("variant", QStringLiteral("icon"));
    details->setToolTip(QStringLiteral(u"تفاصيل التشغيلة"));
    details->setIcon(AppIcons::icon(AppIcon::info, colors.inkMuted));
    details->setIconSize(QSize(22, 22));
    // Copied because s refers into the snapshot, which is gone once this refresh ends, whereas the
    // click comes later.
    const QString sessionId = s.id;
    connect(details, &QToolButton::clicked, this,
            [this, sessionId] { showSessionDetails(this, scope_.container(), sessionId); });
    totals->addWidget(details);
    column->addLayout(totals);

    if (v.phase) {
        // Where the rules give no default next phase, there is no advance button.
        if (const std::optional<CookPhase> next = SessionTypeRules::defaultNext(s.sessionType, v.phase->phase)) {
            auto* move = bigButton(QStringLiteral(u"تحويل إلى ") + longLabel(*next), QStringLiteral("filled"),
                                   QStringLiteral("AdvanceButton"), content_);
            move->setIcon(AppIcons::icon(CookPhaseVisuals::icon(*next), colors.page));
            move->setIconSize(QSize(22, 22));
            // The label names the default next phase, but the click passes none and leaves the
            // choice to the notifier. The unloading button below passes its phase explicitly.
            connect(move, &QPushButton::clicked, this, [this] { advance(std::nullopt); });
            column->addWidget(move);
        }
        if (review_ && SessionTypeRules::canMove(s.sessionType, v.phase->phase, CookPhase::unloading)) {
            auto* unload = bigButton(QStringLiteral(u"بدء تنزيل الكوكر"), QStringLiteral("tonal"),
                                     QStringLiteral("UnloadButton"), content_);
            connect(unload, &QPushButton::clicked, this, [this] { advance(CookPhase::unloading); });
            column->addWidget(unload);
        }
    }

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    // Without an open phase there is nothing to pause or resume, and the end button takes the
    // whole row.
    if (v.phase) {
        if (v.paused) {
            auto* resumeButton = bigButton(QStringLiteral(u"استكمال"), QStringLiteral("tonal"),
                                           QStringLiteral("ResumeButton"), content_);
            resumeButton->setIcon(AppIcons::icon(AppIcon::play, colors.accent));
            connect(resumeButton, &QPushButton::clicked, this, [this] { resume(); });
            row->addWidget(resumeButton, 1);
        } else {
            auto* pauseButton = bigButton(QStringLiteral(u"إيقاف مؤقت"), QStringLiteral("outlined"),
                                          QStringLiteral("PauseButton"), content_);
            pauseButton->setIcon(AppIcons::icon(AppIcon::pause, colors.ink));
            connect(pauseButton, &QPushButton::clicked, this, [this] { pause(); });
            row->addWidget(pauseButton, 1);
        }
    }
    auto* endButton =
        bigButton(QStringLiteral(u"إنهاء"), QStringLiteral("danger"), QStringLiteral("EndButton"), content_);
    endButton->setIcon(AppIcons::icon(AppIcon::stop, colors.danger.onFill));
    connect(endButton, &QPushButton::clicked, this, [this] { end(); });
    row->addWidget(endButton, 1);
    column->addLayout(row);
}

// Writes the moving values into widgets that already exist and adds none, so it is cheap enough
// for every tick. An idle card has nothing to update.
void CookerCard::updateLive(const View& v) {
    if (!v.session) return;
    const SignalColors colors = SignalColors::of(this);
    QColor color = v.phase ? CookPhaseVisuals::color(v.phase->phase, colors) : colors.inkMuted;
    // Being over time overrides the phase colour, for the reading as well as the bar. A paused
    // reading is still muted, while its bar keeps this colour.
    if (v.progress.over) color = colors.danger.color;
    if (reading_ && v.phase) {
        const qint64 net = v.phase->netMs(v.now);
        reading_->setText(Fmt::stopwatch(milliseconds(net)));
        reading_->setTextColor(v.paused ? colors.inkMuted : color);
        reading_->setAccessibleName(QStringLiteral(u"الزمن الصافي ") + Fmt::shortDuration(milliseconds(net)));
        // Converted as a double to keep fractions of a minute: 1,350,000 ms gives 22.5, where
        // integer division would give 22.
        if (window_) window_->setElapsed(double(net) / kMinute, color);
        if (bar_ && v.progress.fraction) bar_->setFraction(*v.progress.fraction, color);
    }
    // Outside the phase test because the total counts for the session and goes on without an open
    // phase.
    if (total_)
        total_->setText(QStringLiteral(u"الكلي منذ البداية ") +
                        Fmt::stopwatch(milliseconds(v.session->totalMs(v.now))));
}

// --- actions ---

QCoro::Task<void> CookerCard::start(SessionType type, bool loading) {
    // Becomes null if the card is deleted while the coroutine is suspended. It has to be tested
    // after each co_await before any member is used.
    const QPointer<CookerCard> self(this);
    ProviderContainer& container = scope_.container();
    std::optional<QString> source;
    if (type == SessionType::roasting) {
        const std::shared_ptr<SessionsDao> dao = container.read(sessionsDaoProvider);
        QList<CookSession> recent;
        try {
            recent = co_await dao->recentFinished();
        } catch (...) {
            recent.clear();  // no candidates then; the roasting can still start
        }
        if (!self) co_return;
        const MachinesById machines = container.read(machinesByIdProvider);
        const std::optional<RoastingRequest> answer = co_await showRoastingDialog(this, recent, machine_, machines);
        // No answer means the dialog was left without a choice, and then nothing is started.
        if (!answer || !self) co_return;
        source = answer->sessionId;
    }
    const auto sessions = container.read(runningSessionsProvider.notifier());
    // The action captures copies and not the card, so it can still run if the card goes away in
    // the meantime.
    const Machine machine = machine_;
    auto run = [sessions, machine, type, loading, source] { return sessions->start(machine, type, loading, source); };
    // Named before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
    const GuardOptions options{.guardKey = QStringLiteral("start:") + machine.id};
    const std::optional<CookSession> started = co_await runGuarded(this, std::move(run), options);
    // Runs only after a start that produced a session, and only if the card still exists and was
    // given a callback.
    if (started && self && self->onStarted_) self->onStarted_();
}

QCoro::Task<void> CookerCard::advance(std::optional<CookPhase> to) {
    if (!session_) co_return;
    const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
    // Copied before suspending, since session_ may be replaced or cleared while the action runs.
    const QString id = session_->id;
    auto run = [sessions, id, to] { return sessions->advance(id, to); };
    const GuardOptions options{.guardKey = QStringLiteral("advance:") + id};
    co_await runGuarded(this, std::move(run), options);
}

QCoro::Task<void> CookerCard::resume() {
    if (!session_) co_return;
    const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
    const QString id = session_->id;
    auto run = [sessions, id] { return sessions->resume(id); };
    const GuardOptions options{.guardKey = QStringLiteral("resume:") + id};
    co_await runGuarded(this, std::move(run), options);
}

// Asks for a reason first. The id is taken before the dialog opens, so the pause goes to the
// session that was on the card at the press, even if session_ changes while the dialog is up.
QCoro::Task<void> CookerCard::pause() {
    if (!session_) co_return;
    const QPointer<CookerCard> self(this);
    const QString id = session_->id;
    const QString label = machine_.label();
    const std::optional<PauseRequest> request = co_await showPauseDialog(this, label);
    if (!request || !self) co_return;
    const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
    const PauseRequest chosen = *request;
    auto run = [sessions, id, chosen] { return sessions->pause(id, chosen.reason, chosen.note); };
    co_await runGuarded(this, std::move(run));
}

// Confirms, ends the session and reports its net time. Phase and label are copied at the start, so
// question and message describe the session as it was at the press.
QCoro::Task<void> CookerCard::end() {
    if (!session_) co_return;
    const QPointer<CookerCard> self(this);
    const QString id = session_->id;
    const std::optional<SessionPhase> phase = session_->currentPhase();
    const QString label = machine_.label();
    // A session left without an open phase has nothing to stop but itself.
    const QString message =
        phase ? QStringLiteral(u"سيتم إيقاف ") + longLabel(phase->phase) + QStringLiteral(u" الآن وإغلاق التشغيلة.")
              : QStringLiteral(u"سيتم إغلاق التشغيلة الآن.");
    const QString title = QStringLiteral(u"إنهاء التشغيلة على ") + label + u'؟';
    const QString confirm = QStringLiteral(u"إنهاء");
    const bool confirmed = co_await confirmAction(this, message, title, confirm);
    if (!confirmed || !self) co_return;
    // Taken now: the card's running body is gone by the time the message is shown.
    const QPointer<MessageBarHost> host = MessageBarHost::of(this);
    const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
    auto run = [sessions, id] { return sessions->end(id); };
    const GuardOptions options{.guardKey = QStringLiteral("end:") + id};
    const std::optional<std::optional<CookSession>> ended = co_await runGuarded(this, std::move(run), options);
    // The outer optional is empty when the guarded call gave no result, the inner one when end()
    // returned no session. The host is tested and not the card, because the message uses only
    // local values and can appear after the card is gone.
    if (!ended || !*ended || !host) co_return;
    const CookSession& done = **ended;
    // Measured at the recorded end and not at the present time, so the figure does not grow with
    // the delay before the message. Without a recorded end it shows zero.
    const qint64 net = done.endedAt ? done.netMs(*done.endedAt) : 0;
    host->showMessage(label + QStringLiteral(u": انتهت التشغيلة · الزمن الصافي ") + Fmt::stopwatch(milliseconds(net)));
}

}  // namespace tarvesk
