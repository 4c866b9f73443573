/*
 * Shows the receipts of a chosen date range and lets the user add, import, edit, delete, restore
 * and export them. Four watched providers (range, receipts, totals, pending reads) each store
 * their value in a member and call refresh, which redraws every part from those members; user
 * actions write through notifiers or invalidate providers. Work that waits runs as coroutines, so
 * code after a wait checks a QPointer before touching the screen again. The photo, pending and
 * import flows are separate objects that are given this screen, which offers them a form, a
 * progress dialog and PDF keeping.
 */
#include "receipts/features/receipts/receipts_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/errors/logging.h"
#include "base/core/models/currency_label.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/responsive.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/wake_signal.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/styling.h"
#include "receipts/data/receipts_table.h"
#include "receipts/features/receipts/pending_reads.h"
#include "receipts/features/receipts/receipt_form_dialog.h"
#include "receipts/features/receipts/receipt_import_flow.h"
#include "receipts/features/receipts/receipt_photo_flows.h"
#include "receipts/features/receipts/receipt_views.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/features/receipts/scan_dialogs.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

namespace {

using namespace std::chrono_literals;

// The save of one receipt with its picked photo: the photo enters the queue first, and goes again when
// the receipt cannot be added.
QCoro::Task<ExpenseReceipt> saveReceipt(std::shared_ptr<ReceiptsNotifier> notifier, ProviderContainer* container,
                                        ExpenseReceipt receipt, std::optional<QString> imagePath) {
    // The queue is used only when there is a picked path and the receipt has no image yet; a
    // receipt that already names an image keeps it, and the path is ignored.
    const bool hasImage = receipt.imageId && !receipt.imageId->isEmpty();
    if (hasImage || !imagePath || imagePath->isEmpty()) co_return co_await notifier->add(std::move(receipt));
    const std::shared_ptr<ReceiptPhotos> photos = container->read(receiptPhotosProvider);
    // The photo must be adopted before the add, because the receipt is stored with the id this
    // returns. If adopting throws, nothing has been added and the error goes straight to the
    // caller.
    const QString imageId = co_await photos->adopt(*imagePath, false);
    receipt.imageId = imageId;
    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and discarding the photo has to be awaited.
    std::exception_ptr failure;
    try {
        co_return co_await notifier->add(std::move(receipt));
    } catch (...) {
        failure = std::current_exception();
    }
    // An error while discarding is only logged, so that the caller still gets the reason the
    // receipt was not saved.
    try {
        co_await photos->discard(imageId);
    } catch (...) {
        logSwallowed(lcUi, "Discarding the photo of a receipt that was not saved", std::current_exception());
    }
    std::rethrow_exception(failure);
}

// The clean-up once a deleted receipt can no longer be undone: its photo when no live receipt uses it,
// and its kept PDF.
QCoro::Task<void> forgetDeleted(std::shared_ptr<ReceiptsNotifier> notifier, std::shared_ptr<LocalReceiptFiles> files,
                                ExpenseReceipt receipt, QPointer<ReceiptsScreen> screen) {
    // The photo is handled first and for every receipt; the PDF below is filed under the receipt's
    // id, so without an id there is none to drop.
    co_await notifier->discardUnusedPhoto(receipt);
    if (!receipt.id) co_return;
    files->discard(*receipt.id);
    // The files are already gone by now; only the refresh of the known file ids needs the screen,
    // which may have closed in the meantime.
    if (screen) screen->container().invalidate(localReceiptFileIdsProvider);
}

// One run behind the scan progress dialog: its end (done, failed or skipped, whichever came first).
struct ProgressState {
    // Cleared by runProgress once it stops waiting, so that a task still running after a skip no
    // longer reaches the dialog.
    bool live = true;
    std::optional<ProgressEnd> end;
    WakeSignal ended;
    QPointer<ScanProgressDialog> dialog;

    void finish(ProgressEnd value) {
        // The first end wins. If the user skips and the task fails a moment later, the second call
        // returns here and the run still counts as skipped.
        if (end) return;
        end = std::move(value);
        ended.notify();
    }
};

// Holds the task (and what it captured) until it ends, whether or not anyone still waits for it.
QCoro::Task<void> runToEnd(std::shared_ptr<ProgressState> state,
                           std::function<QCoro::Task<void>(ProgressReport)> task, ProgressReport report) {
    // Left as constructed when the task returns normally; only an exception replaces it. Errors
    // therefore reach the waiting side as a value and do not escape from this detached coroutine.
    ProgressEnd end;
    try {
        co_await task(std::move(report));
    } catch (...) {
        end = ProgressEnd{ProgressOutcome::failed, std::current_exception()};
    }
    state->finish(std::move(end));
}

QLabel* smallText(const QString& text, QWidget* parent, const QString& name) {
    QLabel* label = Styling::label(text, TextRole::bodySmall, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

// Builds the widgets from top to bottom, then sets up the watches, and only then allows drawing.
// The object names given on the way are also used by style rules and by refreshList, so a rename
// has to be made in those places too.
ReceiptsScreen::ReceiptsScreen(ProviderContainer& container, QWidget* tabBar, BarActions barActions,
                               QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("ReceiptsScreen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    photos_ = std::make_unique<ReceiptPhotoFlows>(*this);
    pendingFlows_ = std::make_unique<PendingReadFlows>(*this);
    import_ = std::make_unique<ReceiptImportFlow>(*this);
    const ColorScheme scheme = Styling::theme(this).scheme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral(u"الحسابات"), this);
    // Disabled until the list has loaded; hidden without "export".
    exportMenu_ = new ExportMenuButton(scope_.container(), {}, bar);
    exportMenu_->setObjectName(QStringLiteral("ExportMenu"));
    bar->addAction(exportMenu_);
    QToolButton* importButton =
        barAction(AppIcon::fileUpload, QStringLiteral(u"استيراد ملفات PDF / Excel (أكثر من ملف)"),
                  QStringLiteral("ImportButton"), bar);
    SingleClick::attach(importButton);
    connect(importButton, &QToolButton::clicked, this, [this] {
        // The inner lambda is not a coroutine itself: it just calls the flow and hands back its
        // task, so the task does not depend on the lambda's captures staying alive.
        ReceiptImportFlow* flow = import_.get();
        runDetached([flow] { return flow->importFiles(); }, "Importing receipt files");
    });
    bar->addAction(importButton);
    QToolButton* refreshButton = barAction(AppIcon::refresh, QStringLiteral(u"تحديث"), QStringLiteral("RefreshButton"), bar);
    connect(refreshButton, &QToolButton::clicked, this, [this] { reload(); });
    bar->addAction(refreshButton);
    // The caller may pass an empty function, or a null tab bar below; either part is then left
    // out.
    if (barActions) bar->addActions(barActions(bar));
    column->addWidget(bar);
    // Adding the tab bar to this layout makes the screen its parent, so it is destroyed with the
    // screen.
    if (tabBar != nullptr) column->addWidget(tabBar);

    // The range strip.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("RangeStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background on the strip itself; a bare rule would be inherited by
    // the button and the count inside it.
    strip->setStyleSheet(QStringLiteral("#RangeStrip { background: %1; }").arg(scheme.surfaceContainerHighest.name()));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(8, 2, 16, 2);
    rangeButton_ = Styling::button(QString(), QStringLiteral("text"), strip);
    rangeButton_->setObjectName(QStringLiteral("RangeButton"));
    rangeButton_->setIcon(AppIcons::icon(AppIcon::calendar, scheme.primary));
    connect(rangeButton_, &QPushButton::clicked, this, [this] { pickRange(); });
    stripRow->addWidget(rangeButton_);
    stripRow->addStretch(1);
    count_ = smallText(QString(), strip, QStringLiteral("ReceiptCount"));
    stripRow->addWidget(count_);
    column->addWidget(strip);

    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("TotalsChips"));
    chipsFlow_ = new FlowLayout(chips_, 8, 8);
    chipsFlow_->setContentsMargins(16, 8, 16, 0);
    column->addWidget(chips_);

    pendingCard_ = new PendingReads(
        scope_.container(),
        [this](const ReceiptImageRecord& record) {
            // The flow is looked up at the click, and the record is copied into the task because
            // the reference passed in may end before the work does.
            PendingReadFlows* flows = pendingFlows_.get();
            runDetached([flows, record] { return flows->openRead(record); }, "Opening a reading");
        },
        [this](const ReceiptImageRecord& record, PendingReadAction action) {
            PendingReadFlows* flows = pendingFlows_.get();
            runDetached([flows, record, action] { return flows->pendingAction(record, action); },
                        "Acting on a pending reading");
        },
        this);
    pendingCard_->setObjectName(QStringLiteral("PendingReads"));
    auto* pendingBox = new QVBoxLayout();
    pendingBox->setContentsMargins(16, 8, 16, 0);
    pendingBox->addWidget(pendingCard_);
    column->addLayout(pendingBox);

    // A stacked widget shows the first page added to it, here the error page, until refreshList
    // picks another. The closing refresh of this constructor does that.
    views_ = new QStackedWidget(this);
    auto* errorView = new QWidget(views_);
    // refreshList finds this page, the loading page and the empty page by object name, while the
    // table and the cards are kept in members.
    errorView->setObjectName(QStringLiteral("LoadError"));
    auto* errorBox = new QVBoxLayout(errorView);
    errorText_ = Styling::label(QString(), TextRole::bodyMedium, errorView);
    errorText_->setObjectName(QStringLiteral("LoadErrorText"));
    errorText_->setProperty("tone", QStringLiteral("danger"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorBox->addWidget(errorText_, 0, Qt::AlignCenter);
    views_->addWidget(errorView);
    auto* loading = new QWidget(views_);
    loading->setObjectName(QStringLiteral("Loading"));
    auto* loadingBox = new QVBoxLayout(loading);
    loadingBox->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    views_->addWidget(loading);
    views_->addWidget(buildEmptyState(views_));
    // One set of actions serves both the table and the cards, so edit and delete behave the same
    // in either. Both coroutines take the receipt by value and so own their copy while dialogs are
    // open.
    const ReceiptActions actions{
        .edit = [this](const ExpenseReceipt& receipt) { runDetached([this, receipt] { return edit(receipt); }, "Editing a receipt"); },
        .remove = [this](const ExpenseReceipt& receipt) {
            runDetached([this, receipt] { return remove(receipt); }, "Deleting a receipt");
        }};
    table_ = new ReceiptsTable(scope_.container(), actions, views_);
    table_->setObjectName(QStringLiteral("ReceiptsTable"));
    views_->addWidget(table_);
    cards_ = new ReceiptCards(scope_.container(), actions, views_);
    cards_->setObjectName(QStringLiteral("ReceiptCards"));
    views_->addWidget(cards_);
    // The stretch of 1 gives the list all the height the rows above do not need.
    column->addWidget(views_, 1);

    // The button is kept out of the column so that it floats over the list; placeFab sets its
    // position on each show and resize.
    fab_ = Styling::button(QStringLiteral(u"إضافة إيصال"), QStringLiteral("filled"), this);
    fab_->setObjectName(QStringLiteral("AddReceiptFab"));
    fab_->setIcon(AppIcons::icon(AppIcon::addPhoto, scheme.onPrimary));
    fab_->setMinimumHeight(56);
    fab_->setStyleSheet(QStringLiteral("QPushButton#AddReceiptFab { border-radius: 16px; padding: 0 20px; }"));
    SingleClick::attach(fab_);
    connect(fab_, &QPushButton::clicked, this, [this] { startAdd(); });

    // Each watch only stores its value and asks for a redraw. While ready_ is false refresh
    // returns at once, so a value delivered during set-up is kept without drawing from a
    // half-filled state.
    scope_.watch(receiptRangeProvider, [this](const ReceiptRange& range) {
        range_ = range;
        refresh();
    });
    scope_.watch(receiptsProvider, [this](const AsyncValue<QList<ExpenseReceipt>>& receipts) {
        receipts_ = receipts;
        refresh();
    });
    scope_.watch(receiptTotalsProvider, [this](const CurrencyTotals& totals) {
        totals_ = totals;
        refresh();
    });
    scope_.watch(pendingReadsProvider, [this](const AsyncValue<QList<ReceiptImageRecord>>& rows) {
        // Loading and failure without a value both become an empty list, which hides the card; a
        // problem with the pending reads does not disturb the receipts.
        pending_ = rows.valueOrNull().value_or(QList<ReceiptImageRecord>());
        refresh();
    });
    // From here on every watch has been registered, and one refresh draws whatever they have
    // stored so far.
    ready_ = true;
    refresh();
}

// Defined here because the unique_ptr members need the complete flow types to delete them, and
// those come from this file's includes.
ReceiptsScreen::~ReceiptsScreen() = default;

ProviderContainer& ReceiptsScreen::container() { return scope_.container(); }

// The suggested name of an export: 1 to 31 January 2024 gives the Arabic word for receipts
// followed by _2024-01-01_2024-01-31.
QString ReceiptsScreen::baseName(const ReceiptRange& range) {
    return QStringLiteral(u"الإيصالات_") + DateUtilsX::toIsoDate(range.start) + u'_' + DateUtilsX::toIsoDate(range.end);
}

// Called once from the constructor; its button leads to the same startAdd as the floating one.
QWidget* ReceiptsScreen::buildEmptyState(QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("EmptyState"));
    auto* box = new QVBoxLayout(empty);
    box->setAlignment(Qt::AlignCenter);
    box->setSpacing(0);
    auto* icon = new QLabel(empty);
    icon->setPixmap(AppIcons::pixmap(AppIcon::receipt, 64, Styling::theme(this).scheme().outline));
    box->addWidget(icon, 0, Qt::AlignHCenter);
    box->addSpacing(12);
    QLabel* text = Styling::label(QStringLiteral(u"لا توجد إيصالات في هذه الفترة"), TextRole::bodyLarge, empty);
    text->setObjectName(QStringLiteral("EmptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    box->addWidget(text);
    box->addSpacing(16);
    QPushButton* add = Styling::button(QStringLiteral(u"إضافة إيصال"), QStringLiteral("filled"), empty);
    add->setObjectName(QStringLiteral("EmptyAddButton"));
    add->setIcon(AppIcons::icon(AppIcon::addPhoto, Styling::theme(this).scheme().onPrimary));
    SingleClick::attach(add);
    connect(add, &QPushButton::clicked, this, [this] { startAdd(); });
    box->addWidget(add, 0, Qt::AlignHCenter);
    return empty;
}

// Redraws everything on any change, so no part has to know which provider moved. The parts read
// only members, which makes a repeated call harmless.
void ReceiptsScreen::refresh() {
    if (!ready_) return;
    refreshStrip();
    refreshChips();
    refreshPending();
    refreshList();
    refreshExportMenu();
}

void ReceiptsScreen::refreshStrip() {
    rangeButton_->setText(Fmt::range(range_.start, range_.end));
    // The count is hidden while there is no value and also for an empty list, where the empty page
    // already tells the user.
    const bool counted = receipts_.hasValue() && !receipts_.value().isEmpty();
    count_->setVisible(counted);
    if (counted) count_->setText(QStringLiteral(u"عدد الإيصالات: ") + QString::number(receipts_.value().size()));
}

void ReceiptsScreen::refreshChips() {
    chips_->setVisible(!totals_.isEmpty());
    // Rebuilding is skipped while the totals match the chips on show, since refresh also runs for
    // changes that have nothing to do with them. With no totals the flow is empty, and the code
    // below simply adds nothing.
    if (totals_ == shownTotals_ && chipsFlow_->count() > 0) return;
    Styling::clearLayout(chipsFlow_);
    const QColor ink = Styling::theme(this).scheme().onSurfaceVariant;
    for (const auto& [code, total] : totals_) {
        QPushButton* chip = Styling::button(QStringLiteral(u"الإجمالي: ") + Fmt::amount(total) + u' ' + currencyLabel(code),
                                            QStringLiteral("chip"), chips_);
        chip->setObjectName(QStringLiteral("TotalChip"));
        chip->setIcon(AppIcons::icon(AppIcon::summarize, ink));
        // The chips are buttons only for their look: they take no keyboard focus, and mouse events
        // pass through to what lies behind them.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        chipsFlow_->addWidget(chip);
    }
    // Recorded after the rebuild; setting it earlier than the comparison above would leave old
    // chips in place.
    shownTotals_ = totals_;
}

void ReceiptsScreen::refreshPending() {
    pendingCard_->setVisible(!pending_.isEmpty());
    // The rows are passed on even when the card is hidden, so it does not hold on to records that
    // have been dealt with.
    pendingCard_->setRows(pending_);
}

// Picks exactly one page: error, loading, empty, table or cards. It is called from refresh and
// also from resizeEvent, because the window's width decides between the last two.
void ReceiptsScreen::refreshList() {
    // A failure counts only once loading has stopped. During a retry with an older value the old
    // list stays visible; during a retry without one the loading page shows. A settled failure
    // replaces the list even if an older value remains.
    if (!receipts_.hasValue() || (receipts_.hasError() && !receipts_.isLoading())) {
        if (receipts_.hasError() && !receipts_.isLoading()) {
            errorText_->setText(friendlyError(receipts_.error()));
            views_->setCurrentWidget(views_->findChild<QWidget*>(QStringLiteral("LoadError")));
        } else {
            views_->setCurrentWidget(views_->findChild<QWidget*>(QStringLiteral("Loading")));
        }
        return;
    }
    const QList<ExpenseReceipt>& receipts = receipts_.value();
    if (receipts.isEmpty()) {
        views_->setCurrentWidget(views_->findChild<QWidget*>(QStringLiteral("EmptyState")));
        return;
    }
    // The width of the whole window decides, not that of this widget, so a side panel next to the
    // screen does not change the layout.
    const bool wide = Responsive::isWide(window()->width());
    if (wide) {
        // Only the view being shown gets the receipts. The other may hold an older list, which
        // does no harm because switching to it passes through here and fills it first.
        table_->setReceipts(receipts);
        views_->setCurrentWidget(table_);
    } else {
        cards_->setReceipts(receipts);
        views_->setCurrentWidget(cards_);
    }
}

void ReceiptsScreen::refreshExportMenu() {
    ExportMenuActions actions;
    if (receipts_.hasValue()) {
        // The table is made when an export is asked for: a long list's every refresh would pay for it.
        actions.onExcel = [this] { exportActions().onExcel(); };
        actions.onImage = [this] { exportActions().onImage(); };
    }
    exportMenu_->setActions(std::move(actions));
}

// Collects the current receipts, range and totals into one table. The same table is passed both as
// the list and as the single table, so the two kinds of export share their content.
ExportMenuActions ReceiptsScreen::exportActions() {
    const ExportTable table = receiptsTable(receipts_.valueOrNull().value_or(QList<ExpenseReceipt>()), range_.start,
                                            range_.end, totals_);
    return tableExportActions(this, scope_.container(), baseName(range_), {table}, table);
}

// Asks for receipts, pending reads and waiting uploads afresh. The selected range is left alone,
// and the new values come back through the watches.
void ReceiptsScreen::reload() {
    ProviderContainer& c = scope_.container();
    c.invalidate(receiptsProvider);
    c.invalidate(pendingReadsProvider);
    c.invalidate(waitingUploadsProvider);
}

void ReceiptsScreen::startAdd() {
    ReceiptPhotoFlows* flows = photos_.get();
    runDetached([flows] { return flows->add(); }, "Adding a receipt");
}

// The picker starts from the current range and offers 1 January 2020 up to 366 days from today.
// Cancelling it changes nothing.
QCoro::Task<void> ReceiptsScreen::pickRange() {
    // The screen can be destroyed while the picker is open; the pointer is then null and the
    // coroutine ends before touching a member.
    const QPointer<ReceiptsScreen> self(this);
    DateRangePickerOptions options{.first = QDate(2020, 1, 1),
                                   .last = QDate::currentDate().addDays(366),
                                   .initial = DateRange{range_.start, range_.end}};
    const std::optional<DateRange> picked = co_await pickDateRange(this, std::move(options));
    if (!self || !picked) co_return;
    // Sets the provider and not range_: the watch then updates range_ and redraws, which keeps the
    // provider the single source of the range.
    scope_.container().read(receiptRangeProvider.notifier())->set(ReceiptRange{picked->start, picked->end});
}

// Takes down the message on show before putting up its own, which stays for 4 seconds.
void ReceiptsScreen::snack(const QString& text) {
    MessageBarHost* host = MessageBarHost::of(this);
    host->hideCurrent();
    host->show(MessageContent{.text = text, .failure = false, .action = std::nullopt, .duration = 4000ms});
}

// One receipt gets the singular wording; any other size puts the number into the sentence, so a
// list of 3 reads "3" before the plural noun.
QString ReceiptsScreen::savedMessage(const QList<ExpenseReceipt>& receipts) const {
    QString text = receipts.size() == 1 ? QStringLiteral(u"تم حفظ الإيصال")
                                        : QStringLiteral(u"تم حفظ ") + QString::number(receipts.size()) +
                                              QStringLiteral(u" إيصالات");
    // Both ends of the range count as inside. With 1 to 31 January on show, a receipt of 31
    // January adds nothing, while one of 1 February adds the note that explains why it is not in
    // the list.
    const bool outside = std::any_of(receipts.begin(), receipts.end(), [this](const ExpenseReceipt& receipt) {
        return receipt.date < range_.start || receipt.date > range_.end;
    });
    if (outside) text += QStringLiteral(u" — بعضها بتاريخ خارج الفترة المعروضة");
    return text;
}

// Shows the form for a draft, saves the result and then keeps the source PDF. The result is true
// only when the receipt was saved; a cancelled form, a closed screen or a failed save gives false.
QCoro::Task<bool> ReceiptsScreen::openForm(ReceiptDraft draft, std::optional<QByteArray> sourceFile) {
    const QPointer<ReceiptsScreen> self(this);
    ProviderContainer* container = &scope_.container();
    // Copied before the next line moves the draft away; saveReceipt needs the path after the form
    // has closed.
    const std::optional<QString> imagePath = draft.imagePath;
    std::optional<ReceiptDraft> formDraft = std::move(draft);
    std::optional<ExpenseReceipt> noExisting;  // Named: temporaries inside a co_await (README)
    const std::optional<ExpenseReceipt> receipt =
        co_await showReceiptForm(this, *container, std::move(formDraft), std::move(noExisting), true);
    if (!receipt || !self) co_return false;
    const std::shared_ptr<ReceiptsNotifier> notifier = container->read(receiptsProvider.notifier());
    // Everything the save needs is captured by value, and saveReceipt takes its arguments by value
    // too, so neither relies on locals of this coroutine.
    auto save = [notifier, container, receipt = *receipt, imagePath] {
        return saveReceipt(notifier, container, receipt, imagePath);
    };
    const GuardOptions options{.guardKey = {}, .successMessage = savedMessage({*receipt})};
    const std::optional<ExpenseReceipt> saved = co_await runGuarded(this, std::move(save), options);
    if (!saved) co_return false;
    // The PDF is kept under the id of the saved receipt, which is why this waits for the save. If
    // the screen has closed the PDF step is left out, but the result is still true because the
    // receipt exists.
    if (sourceFile && self) {
        QList<ExpenseReceipt> kept{*saved};
        co_await keepFile(std::move(kept), *sourceFile);
    }
    co_return true;
}

// Files the same PDF under each saved receipt, since one document can yield several. An error
// stops the loop: if the second of three fails, the first keeps its copy and the third is not
// tried.
QCoro::Task<void> ReceiptsScreen::keepFile(QList<ExpenseReceipt> saved, QByteArray pdf) {
    const std::shared_ptr<LocalReceiptFiles> files = scope_.container().read(receiptFilesProvider);
    bool failed = false;
    for (const ExpenseReceipt& receipt : saved) {
        if (!receipt.id) continue;
        try {
            files->keep(*receipt.id, pdf);
        } catch (...) {
            logSwallowed(lcUi, "Keeping a receipt's PDF", std::current_exception());
            failed = true;
            break;
        }
    }
    // The receipts themselves are already saved, so this is a notice and not an error passed to
    // the caller.
    if (failed) snack(QStringLiteral(u"حُفظ الإيصال، لكن تعذر حفظ ملف PDF على هذا الجهاز."));
    // Done after a failure as well, because receipts earlier in the loop may have received their
    // file.
    scope_.container().invalidate(localReceiptFileIdsProvider);
    // Nothing here is awaited; this statement is what makes the function a coroutine and lets
    // callers await it.
    co_return;
}

// Runs a task behind a modal dialog and returns how it ended. The task, the skip button and this
// coroutine meet in one shared state, and failures are returned in the result, not thrown. After
// the wait only that state is used, so the screen may be gone by then.
QCoro::Task<ProgressEnd> ReceiptsScreen::runProgress(QString message,
                                                     std::function<QCoro::Task<void>(ProgressReport)> task,
                                                     bool skippable) {
    auto state = std::make_shared<ProgressState>();
    std::function<void()> skip;
    // Skipping ends the wait, not the task: the task runs on in the background and its own end is
    // ignored. When skipping is not allowed the dialog gets an empty function.
    if (skippable) skip = [state] { state->finish(ProgressEnd{ProgressOutcome::skipped, {}}); };
    auto* dialog = new ScanProgressDialog(this, ScanProgress{message, std::nullopt}, std::move(skip));
    state->dialog = dialog;
    dialog->open();
    // Reports may arrive after the dialog has closed or been destroyed, so both are checked before
    // each update.
    const ProgressReport report = [state](const ScanProgress& progress) {
        if (state->live && state->dialog) state->dialog->setProgress(progress);
    };
    // The returned task is dropped on purpose: a QCoro task starts at once and continues without
    // its handle. It may even finish before the wait begins, which is why the loop tests the end
    // first.
    runToEnd(state, std::move(task), report);
    while (!state->end) co_await state->ended.wait();
    // Switched off before the dialog closes, so that a late report cannot update a dialog that is
    // only waiting to be deleted.
    state->live = false;
    if (state->dialog) {
        state->dialog->done(QDialog::Accepted);
        state->dialog->deleteLater();
    }
    co_return *state->end;
}

QCoro::Task<void> ReceiptsScreen::edit(ExpenseReceipt receipt) {
    const QPointer<ReceiptsScreen> self(this);
    ProviderContainer& container = scope_.container();
    // A copy for the form, which takes it by move; the original is still needed below for the id
    // in the guard key.
    std::optional<ExpenseReceipt> existing = receipt;
    std::optional<ReceiptDraft> noDraft;
    const std::optional<ExpenseReceipt> edited =
        co_await showReceiptForm(this, container, std::move(noDraft), std::move(existing), true);
    if (!edited || !self) co_return;
    const std::shared_ptr<ReceiptsNotifier> notifier = container.read(receiptsProvider.notifier());
    auto write = [notifier, edited = *edited] { return notifier->edit(edited); };
    // The key is built per receipt: id 42 gives "edit:42", which is distinct from the "delete:42"
    // used by remove.
    const GuardOptions options{.guardKey = QStringLiteral("edit:") + receipt.id.value_or(QString()),
                               .successMessage = QStringLiteral(u"تم تعديل الإيصال")};
    co_await runGuarded(this, std::move(write), options);
}

// Deletes at once and offers an undo in the message bar. The photo and the PDF are cleaned up only
// when that bar closes without the undo being pressed, so a restored receipt still finds both.
QCoro::Task<void> ReceiptsScreen::remove(ExpenseReceipt receipt) {
    const QPointer<ReceiptsScreen> self(this);
    ProviderContainer& container = scope_.container();
    // The notifier and the file store are fetched up front as shared pointers, so the undo and the
    // clean-up can still use them when the screen has closed.
    const std::shared_ptr<ReceiptsNotifier> notifier = container.read(receiptsProvider.notifier());
    const std::shared_ptr<LocalReceiptFiles> files = container.read(receiptFilesProvider);
    auto write = [notifier, receipt] { return notifier->remove(receipt); };
    const GuardOptions options{.guardKey = QStringLiteral("delete:") + receipt.id.value_or(QString()),
                               .successMessage = {}};
    const bool removed = co_await runGuarded(this, std::move(write), options);
    if (!removed || !self) co_return;

    MessageBarHost* host = MessageBarHost::of(this);
    host->hideCurrent();
    // With the screen still open the restore runs under its guard; without it the restore runs on
    // its own, so undo works either way.
    MessageAction undo{.label = QStringLiteral(u"تراجع"), .onPressed = [notifier, receipt, self] {
                           auto restore = [notifier, receipt] { return notifier->restore(receipt); };
                           if (self) {
                               runDetached([self, restore]() -> QCoro::Task<void> {
                                   // Checked again because the screen may go between the press and
                                   // the start of this task.
                                   if (self) co_await runGuarded(self.data(), restore);
                               }, "Restoring a receipt");
                           } else {
                               runDetached(restore, "Restoring a receipt");
                           }
                       }};
    host->show(MessageContent{.text = QStringLiteral(u"تم حذف الإيصال · ") + moneyLabel(receipt.amount, receipt.currency),
                              .failure = false,
                              .action = std::move(undo),
                              .duration = undoDuration});
    if (MessageBar* bar = host->current()) {
        // The bar is both sender and context, so the connection disappears with it. The lambda
        // holds its own copies and does not use this.
        connect(bar, &MessageBar::closedWithoutAction, bar, [notifier, files, receipt, self] {
            runDetached([notifier, files, receipt, self] { return forgetDeleted(notifier, files, receipt, self); },
                        "Cleaning up after a deleted receipt");
        });
    }
}

void ReceiptsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button is outside the layout, so Qt does not move it when the size changes.
    placeFab();
    // The table on a wide window, the cards on a narrow one.
    if (ready_) refreshList();
}

void ReceiptsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeFab();
    // The screen can be hidden and shown many times, for example on a tab change, but the recovery
    // runs once in its lifetime.
    if (recovered_) return;
    recovered_ = true;
    // After the first frame, once.
    QTimer::singleShot(0, this, [this] {
        // The timer has the screen as its context, so this does not run if the screen is destroyed
        // first.
        ReceiptPhotoFlows* flows = photos_.get();
        runDetached([flows] { return flows->recoverLostPhoto(); }, "Recovering a lost photo");
    });
}

void ReceiptsScreen::placeFab() {
    // The size has to be settled first, because both coordinates are worked out from it.
    fab_->adjustSize();
    const int margin = 16;
    // At a height of 700 and a button height of 56 this is 700 - 56 - 16 = 628, which leaves 16
    // pixels below the button.
    const int y = height() - fab_->height() - margin;
    // The end side: the left edge right to left.
    const int x = layoutDirection() == Qt::RightToLeft ? margin : width() - fab_->width() - margin;
    fab_->move(x, y);
    // Keeps the button above its sibling widgets, which would otherwise be able to cover it.
    fab_->raise();
}

}  // namespace tarvesk
