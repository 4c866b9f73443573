/*
 * Shows a card per client with the loaded trucks, their value and a table of days for a chosen
 * range, and offers the same statements for export. The controls do not change the page
 * themselves: they write the range or client to providers, whose watchers copy the new state into
 * fields and call refresh(). That one method redraws the range chip, the chooser, the visible page
 * of the stack and the export menu. The cards sit in a list that calls back accountCard() for the
 * rows it needs.
 */
#include "base/features/dashboard/client_statements_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/responsive.h"
#include "base/data/services/excel/xlsx_writer.h"
#include "base/data/services/tables/account_tables.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/made_row_heights.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"
#include "base/features/widgets/keyed_list_model.h"
#include "base/providers/dashboard/client_account_providers.h"
#include "base/providers/reference/reference_lists.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tarvesk {

namespace {

// Monday first.
constexpr std::array<const char16_t*, 7> kWeekdays{u"اثنين", u"ثلاثاء", u"أربعاء", u"خميس", u"جمعة", u"سبت", u"أحد"};

// Qt counts weekdays from Monday as 1 to Sunday as 7, hence the minus one: Thursday 7 March gives
// 4, index 3, and the text ends in "7/3". The date must be valid, since an invalid one has weekday
// 0 and at() would throw.
QString dayText(const QDate& day) {
    return QString::fromUtf16(kWeekdays.at(std::size_t(day.dayOfWeek() - 1))) + u' ' + QString::number(day.day()) +
           u'/' + QString::number(day.month());
}

// A set holds equal prices once, so a day with many trucks at one price still shows that price. No
// price gives a dash; two different ones, such as 850 and 900, give the word for "several".
QString priceText(const std::set<double>& prices) {
    if (prices.empty()) return QStringLiteral(u"—");
    if (prices.size() > 1) return QStringLiteral(u"متعدد");
    return Fmt::amount(*prices.begin());
}

QString joined(const QStringList& labels) { return labels.join(QStringLiteral(u"، ")); }

QLabel* bodySmall(const QString& text, QWidget* parent, const QString& name = {}) {
    QLabel* label = Styling::label(text, TextRole::bodySmall, parent);
    label->setWordWrap(true);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// A stack page whose content sits at the top centre, 32 pixels down; used for the spinner and the
// empty text.
QWidget* centred(QWidget* parent, const QString& name) {
    auto* view = new QWidget(parent);
    view->setObjectName(name);
    auto* box = new QVBoxLayout(view);
    box->setContentsMargins(0, 32, 0, 32);
    box->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return view;
}

}  // namespace

// The clients' cards, 12 pixels apart, made only for those in the page's view. Each made card tells its
// own height once laid out; the cards not made yet are guessed from the last one measured.
class ClientAccountList : public VisibleRowsView {
public:
    using MakeCard = std::function<QWidget*(const ClientAccount& account, QWidget* parent)>;

    // The functions given to the base capture this before makeCard_ and model_ exist, so they may
    // be called only after construction has got past both. That is why setModel() comes last.
    // Records are keyed by client id, so two clients with the same name stay apart.
    ClientAccountList(MakeCard makeCard, QWidget* parent)
        : VisibleRowsView([this](int row) { return make(row); }, [](QWidget*, int) { return false; },
                          [this](int row, int width) { return heightOf(row, width); }, parent),
          makeCard_(std::move(makeCard)),
          model_(new KeyedListModel<ClientAccount>([](const ClientAccount& account) { return account.client().id; },
                                                   [](const ClientAccount& account) { return account.client().nameAr; },
                                                   this)) {
        setObjectName(QStringLiteral("AccountCards"));
        setRowGap(kGap);
        setModel(model_);
    }

    void setAccounts(const QList<ClientAccount>& accounts) { model_->setRecords(accounts); }

    // The day tables of the made cards.
    QList<QGridLayout*> tables() const {
        // Cards not made yet are missing here, and so are cards of clients without days, which
        // have no "DaysTable". The cast relies on accountCard() giving the widget of that name a
        // QGridLayout.
        QList<QGridLayout*> grids;
        for (QWidget* made : madeWidgets()) {
            if (auto* table = made->findChild<QWidget*>(QStringLiteral("DaysTable")))
                grids << static_cast<QGridLayout*>(table->layout());
        }
        return grids;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        VisibleRowsView::resizeEvent(event);
        heights_.measureSoon();  // the cards wrap anew at the width
    }

private:
    static constexpr int kGap = 12;
    // A card's height before one was measured at the width.
    static constexpr int kGuessedHeight = 300;

    QWidget* make(int row) {
        QWidget* card = makeCard_(model_->record(row), viewport());
        // Registered by client id and not by row, so a measured height still belongs to the right
        // client after rows move. heightOf() must ask with the same id.
        heights_.made(card, model_->record(row).client().id);
        return card;
    }

    int heightOf(int row, int width) const {
        return heights_.heightOf(model_->record(row).client().id, QString(), width, kGuessedHeight);
    }

    MakeCard makeCard_;
    KeyedListModel<ClientAccount>* model_;
    MadeRowHeights heights_{this};
};

// Builds the controls, the debit note and the four stacked pages first, then attaches the
// watchers, and draws once at the end. Texts that depend on state start empty and are filled by
// refresh().
ClientStatementsScreen::ClientStatementsScreen(ProviderContainer& container, QWidget* tabBar, BarActions barActions,
                                               QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("ClientStatementsScreen"));
    const ScrollingPage frame = buildScrollingPage(this, QStringLiteral(u"الحسابات"), false);
    AppBar* bar = frame.bar;
    // Disabled until there are statements to export.
    exportMenu_ = new ExportMenuButton(scope_.container(), {}, bar);
    bar->addAction(exportMenu_);
    if (barActions) bar->addActions(barActions(bar));
    // Place 1 puts the tab bar second in the screen's own layout, outside the scrolled content, so
    // it stays put while the cards scroll. The cast needs buildScrollingPage() to have set a
    // QVBoxLayout.
    if (tabBar != nullptr) static_cast<QVBoxLayout*>(layout())->insertWidget(1, tabBar);
    frame.scroll->setObjectName(QStringLiteral("StatementsScroll"));
    QWidget* page = frame.scroll->widget();
    QVBoxLayout* list = frame.content;
    list->setContentsMargins(12, 8, 12, 32);
    list->setSpacing(0);

    auto* controls = new QWidget(page);
    auto* flow = new FlowLayout(controls, 8, 8);
    rangeChip_ = Styling::button(QString(), QStringLiteral("chip"), controls);
    rangeChip_->setObjectName(QStringLiteral("RangeChip"));
    rangeChip_->setIcon(AppIcons::icon(AppIcon::calendar, Styling::theme(this).scheme().onSurface));
    connect(rangeChip_, &QPushButton::clicked, this, [this] { pickRange(); });
    flow->addWidget(rangeChip_);
    QPushButton* thisMonth = Styling::button(QStringLiteral(u"هذا الشهر"), QStringLiteral("chip"), controls);
    thisMonth->setObjectName(QStringLiteral("ThisMonthChip"));
    connect(thisMonth, &QPushButton::clicked, this, [this] { setMonth(0); });
    flow->addWidget(thisMonth);
    QPushButton* lastMonth = Styling::button(QStringLiteral(u"الشهر الماضي"), QStringLiteral("chip"), controls);
    lastMonth->setObjectName(QStringLiteral("LastMonthChip"));
    connect(lastMonth, &QPushButton::clicked, this, [this] { setMonth(1); });
    flow->addWidget(lastMonth);
    chooser_ = new QComboBox(controls);
    chooser_->setObjectName(QStringLiteral("ClientChooser"));
    chooser_->setPlaceholderText(QStringLiteral(u"كل العملاء"));
    chooser_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Qt emits activated for a choice by the user, not for setCurrentIndex() in code, so redrawing
    // the chooser cannot write back to the provider.
    connect(chooser_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = chooser_->itemData(index);
        std::optional<QString> chosen;
        // The entry for all clients carries an invalid QVariant, which leaves the choice empty.
        if (id.isValid()) chosen = id.toString();
        scope_.container().read(accountClientProvider.notifier())->choose(chosen);
    });
    flow->addWidget(chooser_);
    list->addWidget(controls);
    list->addSpacing(8);
    list->addWidget(
        bodySmall(QStringLiteral(u"المدين = قيمة العربيات المحمّلة (الوزن × سعر الطن). المدفوعات غير مسجلة بعد."), page,
                  QStringLiteral("DebitNote")));
    list->addSpacing(8);

    views_ = new QStackedWidget(page);
    QWidget* errorView = new QWidget(views_);
    // refreshAccounts() looks up this page, "Loading" and "EmptyText" by object name; a name
    // changed here must be changed there too.
    errorView->setObjectName(QStringLiteral("LoadError"));
    auto* errorBox = new QVBoxLayout(errorView);
    errorBox->setContentsMargins(0, 0, 0, 0);
    errorBox->setSpacing(12);
    errorText_ = bodySmall(QString(), errorView, QStringLiteral("LoadErrorText"));
    errorText_->setProperty("tone", QStringLiteral("danger"));
    errorBox->addWidget(errorText_);
    QPushButton* retry = Styling::button(QStringLiteral(u"إعادة المحاولة"), QStringLiteral("filled"), errorView);
    retry->setObjectName(QStringLiteral("RetryButton"));
    // Drops the provider's state so that the accounts are loaded again; the outcome arrives
    // through the watcher below.
    connect(retry, &QPushButton::clicked, this, [this] { scope_.container().invalidate(clientAccountsProvider); });
    errorBox->addWidget(retry, 0, Qt::AlignLeading);
    errorBox->addStretch();
    views_->addWidget(errorView);

    QWidget* loading = centred(views_, QStringLiteral("Loading"));
    loading->layout()->addWidget(new Spinner(loading));
    views_->addWidget(loading);

    QWidget* empty = centred(views_, QStringLiteral("EmptyText"));
    QLabel* emptyText =
        Styling::label(QStringLiteral(u"لا توجد عربيات محمّلة في هذه الفترة."), TextRole::bodyLarge, empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->layout()->addWidget(emptyText);
    views_->addWidget(empty);

    // The list calls this later, whenever it makes a card, so the screen must outlive it; as a
    // descendant of the screen the list does not survive it.
    cards_ = new ClientAccountList(
        [this](const ClientAccount& account, QWidget* parent) { return accountCard(account, parent); }, views_);
    views_->addWidget(cards_);
    list->addWidget(views_);
    list->addStretch();
    cards_->scrollWithPage(frame.scroll);

    // Each watcher stores its value and asks for a full redraw. A watcher that reports its current
    // value at once does so while ready_ is still false, so refresh() returns and no half-filled
    // state is drawn.
    scope_.watch(accountRangeProvider, [this](const DayRange& range) {
        range_ = range;
        refresh();
    });
    scope_.watch(accountClientProvider, [this](const std::optional<QString>& chosen) {
        chosen_ = chosen;
        refresh();
    });
    scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
        // While the clients load or after they failed to load, the list counts as empty and the
        // chooser offers just the entry for all clients.
        clients_ = clients.valueOrNull().value_or(QList<Client>());
        refresh();
    });
    scope_.watch(clientAccountsProvider, [this](const AsyncValue<QList<ClientAccount>>& accounts) {
        accounts_ = accounts;
        refresh();
    });
    // Set after the last watcher, followed by the one redraw that uses all four values.
    ready_ = true;
    refresh();
}

// The file name without an extension: the fixed Arabic prefix, then the first and last day joined
// by an underscore.
QString ClientStatementsScreen::baseName(const DayRange& range) {
    return QStringLiteral(u"كشوف_العملاء_") + DateUtilsX::toIsoDate(range.first) + u'_' +
           DateUtilsX::toIsoDate(range.last);
}

// One sheet per client, in the order of the cards.
QList<ExportTable> ClientStatementsScreen::workbookTables(const QList<ClientAccount>& accounts) {
    QList<ExportTable> tables;
    QStringList taken;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        // The workbook's own cleaner: 31 UTF-16 units, never inside a character, no name twice.
        const QString wanted = QString::number(i + 1) + u' ' + accounts[i].client().nameAr;
        const QString name = XlsxWriter::validSheetName(wanted, taken);
        // Added before the next round, so that each later name is checked against all sheets named
        // so far.
        taken << name;
        tables << AccountTables::clientAccountTable(accounts[i], name);
    }
    return tables;
}

// Called for every change, whichever value it was. The chooser and the cards compare with what
// they last showed, so a repeated call does not rebuild them.
void ClientStatementsScreen::refresh() {
    if (!ready_) return;
    rangeChip_->setText(Fmt::range(range_.first, range_.last));
    refreshChooser();
    refreshAccounts();
    refreshExportMenu();
}

void ClientStatementsScreen::refreshChooser() {
    // Clearing, filling and selecting change the current index; the blocker keeps those signals
    // from getting out until the method ends.
    const QSignalBlocker quiet(chooser_);
    // The count covers the first call, when both client lists can be empty and equal while the box
    // has no entry at all. Otherwise the entries are rebuilt only for a changed client list.
    if (clients_ != chooserClients_ || chooser_->count() == 0) {
        chooser_->clear();
        // Must stay at index 0, which the code below uses for no choice. With clients A and B
        // listed, choosing B selects index 2.
        chooser_->addItem(QStringLiteral(u"كل العملاء"), QVariant());
        for (const Client& client : std::as_const(clients_)) chooser_->addItem(client.nameAr, client.id);
        chooserClients_ = clients_;
    }
    // A chosen client that is not listed shows as all clients.
    const int index = chosen_ ? chooser_->findData(*chosen_) : 0;
    chooser_->setCurrentIndex(index < 0 ? 0 : index);
}

void ClientStatementsScreen::refreshAccounts() {
    // The value is tested before the error, so a state that holds both still shows its accounts;
    // the error page is for a failure with nothing to show.
    if (!accounts_.hasValue()) {
        if (accounts_.hasError()) {
            errorText_->setText(QStringLiteral(u"تعذر تحميل الكشوف: ") + friendlyError(accounts_.error()));
            views_->setCurrentWidget(views_->findChild<QWidget*>(QStringLiteral("LoadError")));
        } else {
            views_->setCurrentWidget(views_->findChild<QWidget*>(QStringLiteral("Loading")));
        }
        return;
    }
    const QList<ClientAccount>& accounts = accounts_.value();
    // Returns without touching the card list. It keeps its former cards out of sight, and
    // shownAccounts_ still describes them.
    if (accounts.isEmpty()) {
        views_->setCurrentWidget(views_->findChild<QWidget*>(QStringLiteral("EmptyText")));
        return;
    }
    // Comes before the comparison below: after the spinner or the empty text the same accounts can
    // return, and then the page has to be switched back although no card changed.
    views_->setCurrentWidget(cards_);
    if (shownOnce_ && accounts == shownAccounts_) return;  // nothing to redraw
    // Told to the list as the cards that changed, so that the page keeps its place.
    cards_->setAccounts(accounts);
    // Stored after the list got the same accounts, so the next comparison is against what the
    // cards really show.
    shownAccounts_ = accounts;
    shownOnce_ = true;
}

void ClientStatementsScreen::refreshExportMenu() {
    // Starts empty and is handed over in every case, so losing the accounts also clears the
    // actions of the statements shown before.
    ExportMenuActions actions;
    if (accounts_.hasValue() && !accounts_.value().isEmpty()) {
        const QList<ClientAccount>& accounts = accounts_.value();
        // The check above makes first() valid. The table is built for any number of clients, but
        // its action is removed again unless there is exactly one.
        const ExportTable picture = AccountTables::clientAccountTable(accounts.first());
        actions = tableExportActions(this, scope_.container(), baseName(range_), workbookTables(accounts), picture);
        // The picture is of one client only.
        if (accounts.size() != 1) actions.onImage = {};
    }
    exportMenu_->setActions(std::move(actions));
}

// Takes 0 for the current month and 1 for the one before, counted from today's local date. It
// changes only the provider; range_ and the chip follow through the watcher.
void ClientStatementsScreen::setMonth(int monthsBack) {
    const DayRange month = AccountRangeNotifier::month(QDate::currentDate(), monthsBack);
    scope_.container().read(accountRangeProvider.notifier())->set(month);
}

QCoro::Task<void> ClientStatementsScreen::pickRange() {
    // The picker can stay open for long, and the screen may be deleted meanwhile; the pointer is
    // then null and the result is dropped.
    const QPointer<ClientStatementsScreen> self(this);
    // Named first: a temporary inside the co_await is mishandled by GCC 12.
    DateRangePickerOptions options{
        .first = QDate(2020, 1, 1), .last = QDate(2100, 1, 1), .initial = DateRange{range_.first, range_.last}};
    const std::optional<DateRange> picked = co_await pickDateRange(this, std::move(options));
    // A picker closed without a choice leaves the range as it was.
    if (!self || !picked) co_return;
    scope_.container().read(accountRangeProvider.notifier())->set(DayRange{picked->start, picked->end});
}

// Goes by the width of the whole window, not of the card or screen: 24 pixels between columns when
// wide, 14 otherwise.
int ClientStatementsScreen::columnSpacing() const { return Responsive::isWide(window()->width()) ? 24 : 14; }

// Updates the tables that exist now. Cards made later take the spacing of that moment in
// accountCard(), so both ways must use columnSpacing().
void ClientStatementsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int spacing = columnSpacing();
    for (QGridLayout* grid : cards_->tables()) grid->setHorizontalSpacing(spacing);
}

// Builds a complete card from the account alone, top to bottom: name and value, totals, a line per
// plan, notes and the table of days. The object names and cell properties are part of its
// contract; tables() depends on "DaysTable".
QWidget* ClientStatementsScreen::accountCard(const ClientAccount& account, QWidget* parent) const {
    auto* card = new Card(parent, 12);
    card->setObjectName(QStringLiteral("AccountCard"));
    QVBoxLayout* body = card->body();
    body->setSpacing(4);

    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    QLabel* name = Styling::label(account.client().nameAr, TextRole::titleMedium, card);
    name->setObjectName(QStringLiteral("AccountClient"));
    name->setWordWrap(true);
    // The stretch of 1 gives the name all spare width, and it wraps when long, so the value beside
    // it keeps its full size.
    head->addWidget(name, 1);
    QLabel* value =
        Styling::label(Fmt::amount(account.value()) + QStringLiteral(u" جنيه"), TextRole::titleMedium, card);
    value->setObjectName(QStringLiteral("AccountValue"));
    value->setStyleSheet(QStringLiteral("font-weight: 700;"));
    head->addWidget(value);
    body->addLayout(head);

    body->addWidget(bodySmall(QString::number(account.trucks()) + QStringLiteral(u" عربية · ") +
                                  Fmt::amount(account.tons()) + QStringLiteral(u" طن"),
                              card, QStringLiteral("AccountFigures")));
    // One line for each plan with its trucks, tons and value. The count of trucks without a price
    // is added only from 1 up.
    for (const PlanTotal& total : account.plans()) {
        QString line = total.label + QStringLiteral(": ") + QString::number(total.trucks) +
                       QStringLiteral(u" عربية · ") + Fmt::amount(total.tons) + QStringLiteral(u" طن · ") +
                       Fmt::amount(total.value) + QStringLiteral(u" جنيه");
        if (total.unpriced >= 1)
            line += QStringLiteral(" · ") + QString::number(total.unpriced) + QStringLiteral(u" بلا سعر");
        body->addWidget(bodySmall(line, card, QStringLiteral("PlanTotal")));
    }
    // The sum over the whole account, in the danger tone, because these trucks are left out of the
    // value shown at the top of the card.
    if (account.unpriced() > 0) {
        QLabel* unpriced =
            bodySmall(QString::number(account.unpriced()) + QStringLiteral(u" عربية بلا سعر خارج القيمة"), card,
                      QStringLiteral("UnpricedNote"));
        unpriced->setProperty("tone", QStringLiteral("danger"));
        body->addWidget(unpriced);
    }
    body->addSpacing(10);
    body->addWidget(Styling::divider(Qt::Horizontal, card));
    body->addSpacing(10);

    if (account.days().isEmpty()) {
        body->addWidget(bodySmall(QStringLiteral(u"لا عربيات محمّلة في هذه الفترة."), card, QStringLiteral("NoDays")));
    } else {
        // Each table scrolls sideways in its own area, so a narrow window does not widen the card
        // or the page. It needs no vertical bar because its height is fixed below to fit every
        // row.
        auto* scroll = new QScrollArea(card);
        scroll->setObjectName(QStringLiteral("DaysScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The card's surface shows through.
        scroll->setStyleSheet(
            QStringLiteral("#DaysScroll, #DaysScroll > QWidget, #DaysTable { background: transparent; }"));
        auto* table = new QWidget(scroll);
        table->setObjectName(QStringLiteral("DaysTable"));
        auto* grid = new QGridLayout(table);
        grid->setContentsMargins(0, 0, 0, 0);
        // Set while the card is built, as resizeEvent() reaches only cards that are already made.
        grid->setHorizontalSpacing(columnSpacing());
        grid->setVerticalSpacing(6);
        const QStringList headers{QStringLiteral(u"اليوم"), QStringLiteral(u"عربيات"),   QStringLiteral(u"طن"),
                                  QStringLiteral(u"الخطة"), QStringLiteral(u"سعر الطن"), QStringLiteral(u"مدين"),
                                  QStringLiteral(u"الرصيد")};
        // True for columns 1, 2, 4, 5 and 6; the day and the plans, columns 0 and 3, are text.
        // Header and cells share the alignment, so they line up.
        const auto numeric = [](int column) { return column == 1 || column == 2 || column >= 4; };
        const auto alignment = [&](int column) {
            return Qt::AlignVCenter | (numeric(column) ? Qt::AlignTrailing : Qt::AlignLeading);
        };
        for (int c = 0; c < headers.size(); ++c) {
            QLabel* header = Styling::label(headers[c], TextRole::labelMedium, table);
            header->setProperty("tone", QStringLiteral("muted"));
            grid->addWidget(header, 0, c, alignment(c));
        }
        // Row 0 of the grid holds the headers. The "row" property set on the cells counts days
        // from 0, hence the minus one there.
        int row = 1;
        for (const AccountDay& day : account.days()) {
            // In the order of the headers; the alignment and the bold balance in column 6 go by
            // position, so a new column means changing those numbers too. A star after the tons
            // marks a day with estimated trucks and is explained by the note under the table.
            const QStringList cells{dayText(day.date),
                                    QString::number(day.trucks),
                                    Fmt::amount(day.tons) + (day.estimated > 0 ? QStringLiteral("*") : QString()),
                                    joined(day.plans),
                                    priceText(day.prices),
                                    Fmt::amount(day.value),
                                    Fmt::amount(day.balance)};
            for (int c = 0; c < cells.size(); ++c) {
                QLabel* cell = Styling::label(cells[c], TextRole::bodyMedium, table);
                cell->setObjectName(QStringLiteral("DayCell"));
                cell->setProperty("row", row - 1);
                cell->setProperty("column", c);
                if (c == 6) cell->setStyleSheet(QStringLiteral("font-weight: 600;"));
                grid->addWidget(cell, row, c, alignment(c));
            }
            ++row;
        }
        // An extra column 7, after the real ones 0 to 6, takes all spare width, so the table stays
        // packed at the leading side instead of spreading across a wide card.
        grid->setColumnStretch(int(headers.size()), 1);
        grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, int(headers.size()));
        scroll->setWidget(table);
        // Measured after all cells are in the grid, or the hint would be too small. The scroll
        // bar's height is added whether or not it shows: a table of 200 and a bar of 14 give 214,
        // so the bar cannot cover the last day.
        scroll->setFixedHeight(table->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
        body->addWidget(scroll);
    }
    // The legend for the stars in the tons column, shown when the account counts at least one
    // estimated truck.
    if (account.estimated() > 0) {
        body->addSpacing(6);
        body->addWidget(bodySmall(QStringLiteral(u"* فيها عربيات بلا وزن محسوبة بالحمولة المعتادة."), card,
                                  QStringLiteral("EstimatedNote")));
    }
    return card;
}

}  // namespace tarvesk
