/*
 * Lists the flagged sessions for review and lets the user settle each one by keeping both, marking
 * the flagged one as a mistake or swapping the two. The screen watches the machines and the
 * flagged sessions and shows either a centred message or a list of cards. The list passes records
 * through a keyed model, makes cards for the rows near the view and feeds their measured heights
 * back to it. A card listens to its partner session and runs a confirmed decision through the
 * sessions notifier. Decisions do not touch the list directly: a card goes when the watched
 * flagged sessions no longer contain its session.
 */
#include "base/features/stopwatch/conflicts_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/state/subscription.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/stopwatch/session_dialogs.h"
#include "base/features/stopwatch/session_visuals.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/keyed_list_model.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"
#include "base/providers/sessions/session_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvesk {

namespace {

// "عادي · 07:05 ← 09:10 · الاثنين 10/3 · بدأها سامي"
QString describe(const CookSession& s, const UserNames& names) {
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(s.startedAt);
    // A session without an end time is still running and shows a word for that in place of the
    // end.
    const QString end = s.endedAt ? Fmt::time(QDateTime::fromMSecsSinceEpoch(*s.endedAt)) : QStringLiteral(u"شغالة");
    return label(s.sessionType) + QStringLiteral(" · ") + Fmt::time(start) + QStringLiteral(" ← ") + end +
           QStringLiteral(" · ") + Fmt::dayAr(start.date()) + u' ' + Fmt::dayMonth(start.date()) +
           QStringLiteral(u" · بدأها ") + names.of(s.startedBy);
}

}  // namespace

// One flagged session with its partner and the three decisions. It stays while its session is flagged,
// and setSession() brings it up to date, so the list keeps its place after a change.
class ConflictCard : public Card {
public:
    ConflictCard(const CookSession& flagged, const QString& machine, ProviderContainer& container, QWidget* parent)
        : Card(parent, 16),
          flagged_(flagged),
          scope_(container, this),
          names_(scope_, [this] { rebuild(); }) {
        setObjectName(QStringLiteral("ConflictCard"));
        // The list reads this id back to file the card's measured height. It is set once, as are
        // the ids held by two of the buttons, so a card has to stay with one session for its whole
        // life.
        setProperty("sessionId", flagged_.id);
        body()->setSpacing(10);
        heading_ = Styling::label(machine, TextRole::titleLarge, this);
        heading_->setObjectName(QStringLiteral("ConflictMachine"));
        body()->addWidget(heading_);
        rows_ = new QWidget(this);
        // The layout belongs to rows_ and is fetched through it on each rebuild; the heading and
        // the buttons lie outside it and are kept.
        new QVBoxLayout(rows_);
        rows_->layout()->setContentsMargins(0, 0, 0, 0);
        body()->addWidget(rows_);

        auto* buttons = new QWidget(this);
        auto* flow = new FlowLayout(buttons, 8, 8);
        keep_ = Styling::button(QStringLiteral(u"الإبقاء على الاثنتين"), QStringLiteral("outlined"), buttons);
        keep_->setObjectName(QStringLiteral("KeepBothButton"));
        mistake_ = Styling::button(QStringLiteral(u"المتعارضة خطأ"), QStringLiteral("outlined"), buttons);
        mistake_->setObjectName(QStringLiteral("MistakeButton"));
        swap_ = Styling::button(QStringLiteral(u"اعتماد هذه بدل الأخرى"), QStringLiteral("filled"), buttons);
        swap_->setObjectName(QStringLiteral("SwapButton"));
        for (QPushButton* button : {keep_, mistake_, swap_}) flow->addWidget(button);
        body()->addWidget(buttons);

        // Copied for the handlers: the id stays the same when setSession() brings newer data.
        const QString id = flagged_.id;
        connect(keep_, &QPushButton::clicked, this, [this, id] {
            decide(QStringLiteral(u"الإبقاء على التشغيلتين؟"),
                   QStringLiteral(u"الاثنتان حصلتا فعلاً، وتدخلان في الحسابات."),
                   [id](RunningSessionsNotifier& s) { return s.resolve(id, Resolution::keptBoth); });
        });
        connect(mistake_, &QPushButton::clicked, this, [this, id] {
            decide(QStringLiteral(u"تعليم المتعارضة كخطأ؟"),
                   QStringLiteral(u"تبقى محفوظة لكنها تخرج من ورقة اليوم ومن الحسابات."),
                   [id](RunningSessionsNotifier& s) { return s.resolve(id, Resolution::mistake); });
        });
        connect(swap_, &QPushButton::clicked, this, [this] {
            // Copied at the click, so the swap acts on the record the user saw even if
            // setSession() replaces flagged_ while the question is open.
            const CookSession session = flagged_;
            decide(QStringLiteral(u"اعتماد المتعارضة بدل الأخرى؟"),
                   QStringLiteral(u"التشغيلة التي بدأت أولاً هي الخطأ: تُستبعد، وتُعتمد هذه مكانها."),
                   [session](RunningSessionsNotifier& s) { return s.swapWinner(session); });
        });

        // Comes before the rebuild, which can draw the partner's row whether or not the partner
        // has arrived.
        watchPartner();
        rebuild();
    }

    // The same session read anew (its machine's name, its partner, its times).
    void setSession(const CookSession& flagged, const QString& machine) {
        // Compared before flagged_ is overwritten. With an unchanged partner the subscription and
        // the loaded record stay, so the row does not fall back to "not arrived" on each update.
        const bool otherPartner = flagged.conflictWith != flagged_.conflictWith;
        flagged_ = flagged;
        heading_->setText(machine);
        if (otherPartner) watchPartner();
        rebuild();
    }

private:
    void watchPartner() {
        // Cleared first, so the former partner is neither shown nor open to a swap while the new
        // one loads.
        partner_.reset();
        partnerSubscription_ = {};
        if (!flagged_.conflictWith) return;
        partnerSubscription_ = scope_.container().listen(
            sessionByIdProvider(*flagged_.conflictWith),
            [this](const AsyncValue<std::optional<CookSession>>& partner) {
                // Two optionals are nested here: the outer one is empty while loading or after an
                // error, the inner one when there is no such session. Both cases become an empty
                // partner_.
                partner_ = partner.valueOrNull().value_or(std::nullopt);
                rebuild();
            },
            true);
    }

    using Decision = std::function<QCoro::Task<void>(RunningSessionsNotifier&)>;

    // Builds one framed line. With an id in opens the whole frame becomes clickable and shows that
    // session's details; without one it is plain text.
    QWidget* row(const QString& title, AppIcon icon, const QColor& color, const QString& text, const QString& name,
                 std::optional<QString> opens) {
        auto* frame = new Card(rows_, 10);
        frame->setObjectName(name);
        auto* line = new QHBoxLayout();
        auto* mark = new QLabel(frame);
        mark->setPixmap(AppIcons::pixmap(icon, 22, color, devicePixelRatioF()));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* heading = Styling::label(title, TextRole::labelMedium, frame);
        Styling::setStyleProperty(heading, "tone", QStringLiteral("muted"));
        auto* value = Styling::label(text, TextRole::bodyMedium, frame);
        value->setObjectName(QStringLiteral("RowText"));
        value->setWordWrap(true);
        texts->addWidget(heading);
        texts->addWidget(value);
        line->addLayout(texts, 1);
        frame->body()->addLayout(line);
        if (opens) {
            frame->setClickable(true);
            const QString id = *opens;
            connect(frame, &Card::clicked, this, [this, id] { showSessionDetails(this, scope_.container(), id); });
        }
        return frame;
    }

    void rebuild() {
        // Null until the constructor has made the widget, and again once the widget is destroyed;
        // a name or partner update arriving then is ignored.
        if (!rows_) return;
        QLayout* column = rows_->layout();
        Styling::clearLayout(column);
        const SignalColors colors = SignalColors::of(this);
        column->addWidget(row(QStringLiteral(u"التشغيلة المتعارضة"), AppIcon::report, colors.danger.color,
                              describe(flagged_, names_), QStringLiteral("FlaggedRow"), flagged_.id));
        // Without a partner the row says that it has not arrived and cannot be opened.
        column->addWidget(
            row(QStringLiteral(u"التشغيلة المعتمدة (بدأت قبلها)"), AppIcon::verified, colors.success.color,
                partner_ ? describe(*partner_, names_) : QStringLiteral(u"لم تصل بعد"), QStringLiteral("PartnerRow"),
                partner_ ? std::optional<QString>(partner_->id) : std::nullopt));
        // A swap concerns both sessions, so it waits until the partner is known. The other two
        // decisions need just the flagged id.
        swap_->setEnabled(partner_.has_value());
    }

    // Confirms, then runs the decision; one guard key covers the three buttons of this session.
    QCoro::Task<void> decide(QString title, QString message, Decision decision) {
        // The card can disappear while the question is open, for instance when the session is
        // settled elsewhere. The parameters are taken by value so that they survive the wait.
        const QPointer<ConflictCard> self(this);
        const QString confirm = QStringLiteral(u"تأكيد");
        const bool confirmed = co_await confirmAction(this, message, title, confirm);
        if (!confirmed || !self) co_return;
        const auto sessions = scope_.container().read(runningSessionsProvider.notifier());
        // The closure owns the notifier handle and the decision, so the call does not depend on
        // the card.
        auto run = [sessions, decision] { return decision(*sessions); };
        // One key for the three decisions on this session.
        const GuardOptions options{.guardKey = QStringLiteral("resolve:") + flagged_.id,
                                   .successMessage = QStringLiteral(u"تم")};
        // Nothing of the card is used after this line: a successful decision ends the flag and may
        // remove the card before the call returns.
        co_await runGuarded(this, std::move(run), options);
    }

    CookSession flagged_;
    std::optional<CookSession> partner_;
    ProviderScope scope_;
    UserNames names_;
    // Declared after scope_ and so destroyed before it; its callback uses partner_ and rebuild().
    Subscription partnerSubscription_;
    QLabel* heading_ = nullptr;
    // A guarded pointer, so that rebuild() can tell whether the widget still exists.
    QPointer<QWidget> rows_;
    QPushButton* keep_ = nullptr;
    QPushButton* mistake_ = nullptr;
    QPushButton* swap_ = nullptr;
};

// A flagged session as the review lists it.
struct ConflictEntry {
    CookSession session;
    QString machine;
    // Both fields count, so a renamed machine alone makes an entry differ from its former self.
    bool operator==(const ConflictEntry&) const = default;
};

// The cards of the review, 12 pixels apart, made only for the sessions in the page's view. A card stays
// while its session is flagged: a decision removes its own card and leaves the others where they were.
class ConflictList : public VisibleRowsView {
public:
    // The three callbacks read model_, so they must not run before it is set; the model is
    // attached in the body, when the members are ready. Entries are keyed by session id, which
    // lets a card be matched to its session when the order changes.
    ConflictList(ProviderContainer& container, QScrollArea* page, QWidget* parent)
        : VisibleRowsView([this](int row) { return makeSlot(row); },
                          [this](QWidget* slot, int row) { return showIn(slot, row); },
                          [this](int row, int width) { return heightOf(row, width); }, parent),
          container_(container),
          model_(new KeyedListModel<ConflictEntry>([](const ConflictEntry& e) { return e.session.id; },
                                                   [](const ConflictEntry& e) { return e.machine; }, this)) {
        setObjectName(QStringLiteral("ConflictCards"));
        // A card is tall and listens to its partner session: a few more either side spare a quick scroll
        // from making them again.
        setSpareRows(8);
        setRowGap(kGap);
        setModel(model_);
        scrollWithPage(page);
    }

    // Measuring is put off, because the cards for new records need not exist yet at this point.
    void setEntries(const QList<ConflictEntry>& entries) {
        model_->setRecords(entries);
        measureSoon();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        VisibleRowsView::resizeEvent(event);
        measureSoon();  // the cards' heights at the new width
    }

    // The filter is installed on each card in makeSlot(). Events are passed on to the base class
    // whether or not they led to a measurement.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A card's contents changed (its partner came, a name): it may want another height.
        if (event->type() == QEvent::LayoutRequest && dynamic_cast<ConflictCard*>(watched)) measureSoon();
        return VisibleRowsView::eventFilter(watched, event);
    }

private:
    static constexpr int kGap = 12;
    // A card's height before one was measured at the width.
    static constexpr int kGuessedHeight = 250;

    // Makes the card for a row inside the viewport. Its true height is not known yet, so the row
    // has an estimate until the measurement scheduled here has run.
    QWidget* makeSlot(int row) {
        const ConflictEntry& entry = model_->record(row);
        auto* card = new ConflictCard(entry.session, entry.machine, container_, viewport());
        card->installEventFilter(this);
        measureSoon();
        return card;
    }

    // The unchecked cast relies on makeSlot() being the maker of the slots; a null pointer stays
    // null.
    static ConflictCard* cardOf(QWidget* made) { return static_cast<ConflictCard*>(made); }

    bool showIn(QWidget* slot, int row) {
        const ConflictEntry& entry = model_->record(row);
        cardOf(slot)->setSession(entry.session, entry.machine);
        measureSoon();
        return true;
    }

    // Tries three sources in turn: this card's own height at the width, the last measured card's
    // height at that width, then the guess. With 310 stored for width 400, a query at 400 gives
    // 310. A query at 360 gives 280 if the last card measured was {360, 280}, and 250 if it was
    // {400, 310}.
    int heightOf(int row, int width) const {
        const auto own = heights_.constFind(model_->record(row).session.id);
        const int card = own != heights_.constEnd() && own->first == width ? own->second
                         : typical_.first == width                         ? typical_.second
                                                                           : kGuessedHeight;
        return card;
    }

    // Gathers requests: ten layout changes in one turn of the event loop lead to one measurement.
    // The zero timer lets pending work finish first, and is dropped if the list is destroyed
    // before it fires.
    void measureSoon() {
        if (measuring_) return;
        measuring_ = true;
        QTimer::singleShot(0, this, [this] { measure(); });
    }

    // The made cards tell their own heights, which their rows then take.
    void measure() {
        // Cleared before the work, so a layout request raised while measuring schedules another
        // pass instead of being lost.
        measuring_ = false;
        const int width = viewport()->width();
        bool changed = false;
        for (QWidget* slot : madeWidgets()) {
            ConflictCard* card = cardOf(slot);
            if (!card) continue;
            // Style sheet fonts and margins have to be applied first, or the height would be that
            // of an unstyled card.
            card->ensurePolished();
            // Wrapped text makes the height depend on the width; the size hint serves a layout
            // without that dependence.
            const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
            const std::pair<int, int> own{width, height};
            typical_ = own;
            const QString id = card->property("sessionId").toString();
            // Ends the cycle of measuring and laying out: new row heights can cause further layout
            // requests, and an unchanged result must not report a change again. An unknown id
            // yields {0, 0}, which does not match a real card.
            if (heights_.value(id) == own) continue;
            heights_.insert(id, own);
            changed = true;
        }
        if (changed) heightsChanged();
    }

    ProviderContainer& container_;
    KeyedListModel<ConflictEntry>* model_;
    QHash<QString, std::pair<int, int>> heights_;  // by session id: the width and the card's height there
    // The width of -1 matches no real width, so the guess is used until a card has been measured.
    std::pair<int, int> typical_{-1, 0};           // the last card measured
    bool measuring_ = false;
};

ConflictsScreen::ConflictsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      names_(scope_, {}) {
    setObjectName(QStringLiteral("ConflictsScreen"));
    const ScrollingPage page = buildScrollingPage(this, QStringLiteral(u"مراجعة التعارضات"), true);
    list_ = page.content;
    page_ = page.scroll;

    // Machine names are part of the entries, so a change here goes through the same rebuild as a
    // change in the flagged sessions.
    scope_.watch(machinesByIdProvider, [this](const MachinesById& machines) {
        machines_ = machines;
        rebuild();
    });
    scope_.watch(flaggedSessionsProvider, [this](const AsyncValue<QList<CookSession>>& flagged) {
        flagged_ = flagged;
        rebuild();
    });
}

// Picks one of four views: cards, nothing to review, error or loading. The cards are kept across
// calls, while a message is built anew each time.
void ConflictsScreen::rebuild() {
    if (flagged_.hasValue() && !flagged_.value().isEmpty()) {
        showCards();
        return;
    }
    // The list lives in the body that is replaced next, so the pointer is dropped first; the next
    // flagged session then makes a new list instead of using a deleted one.
    cards_ = nullptr;
    QVBoxLayout* column = replaceBody(body_, list_, 12);
    const auto centred = [&](const QString& text, const QString& name, bool error) {
        auto* label = Styling::label(text, TextRole::bodyLarge, body_);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        if (error) Styling::setStyleProperty(label, "tone", QStringLiteral("danger"));
        // Equal stretches above and below hold the text in the middle of the body.
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(1);
    };
    if (flagged_.hasValue()) {
        centred(QStringLiteral(u"لا توجد تشغيلات متعارضة تنتظر المراجعة."), QStringLiteral("EmptyText"), false);
    } else if (flagged_.hasError()) {
        centred(friendlyError(flagged_.error()), QStringLiteral("LoadError"), true);
    } else {
        centred(QStringLiteral(u"…"), QStringLiteral("Loading"), false);
    }
    // Gives the body the page's spare height, without which the stretches around the text would
    // have nothing to share.
    list_->setStretchFactor(body_, 1);
}

// The list is made once while sessions are flagged; a decision removes its own card and leaves the
// others, and the scroll position, where they were.
void ConflictsScreen::showCards() {
    // With a list already there, only its entries are updated; replacing the body would lose the
    // cards and the scroll position.
    if (cards_ == nullptr) {
        QVBoxLayout* column = replaceBody(body_, list_, 12);
        auto* intro = Styling::label(
            QStringLiteral(
                u"تشغيلتان على نفس الماكينة في نفس الوقت: التي بدأت أولاً تُعتمد، والأخرى تظهر هنا حتى تُراجع. قبل المراجعة لا تدخل في الحسابات."),
            TextRole::bodyMedium, body_);
        intro->setObjectName(QStringLiteral("Explanation"));
        intro->setWordWrap(true);
        column->addWidget(intro);
        // Given the page's scroll area, because the list scrolls with the page and makes cards for
        // the part in view.
        cards_ = new ConflictList(scope_.container(), page_, body_);
        column->addWidget(cards_);
        column->addStretch(1);
        list_->setStretchFactor(body_, 1);
    }
    QList<ConflictEntry> entries;
    // The label is worked out on each call, so a renamed machine reaches its card through the same
    // path as a changed session.
    for (const CookSession& session : flagged_.value()) entries << ConflictEntry{session, machineLabel(machines_, session.machineId)};
    cards_->setEntries(entries);
}

}  // namespace tarvesk
