#include "receipts/features/receipts/receipt_views.h"

#include "base/core/models/currency_label.h"
#include "base/core/state/provider_container.h"
#include "base/core/theme/app_fonts.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/run_detached.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "receipts/features/receipts/column_resize_handle.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_viewers.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/features/receipts/receipts_footer.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

constexpr int kCellInset = 12;
const QString kNothing = QStringLiteral(u"—");

// A table cell: fixed to its column's width, with a hairline on its end edge unless it is the last.
class TableCell : public QWidget {
public:
    TableCell(bool divider, QWidget* parent)
        : QWidget(parent),
          divider_(divider) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kCellInset, 0, kCellInset, 0);
        row->setSpacing(6);
    }

    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!divider_) return;
        QPainter painter(this);
        const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - 1;
        painter.fillRect(x, 0, 1, height(), SignalColors::of(this).hairline);
    }

private:
    bool divider_;
};

// The amount and reference figures: the figures family, with digits of one width.
void useFigures(QLabel* label, int pixelSize, int weight) {
    label->setStyleSheet(QStringLiteral("QLabel { font-family: \"%1\"; font-size: %2px; font-weight: %3; }")
                             .arg(AppFonts::figuresFamily)
                             .arg(pixelSize)
                             .arg(weight));
}

// Left-to-right texts (amounts, references) still stand at the start side of their place.
Qt::Alignment startSide(const QWidget* parent) {
    return (parent->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

QFont figuresFont(const AppTheme& theme, TextRole role) {
    QFont font = theme.font(role);
    font.setFamily(AppFonts::figuresFamily);
    return font;
}

QLabel* mutedDash(QWidget* parent) {
    QLabel* dash = Styling::label(kNothing, TextRole::bodyMedium, parent);
    dash->setObjectName(QStringLiteral("EmptyCell"));
    Styling::setStyleProperty(dash, "tone", "muted");
    return dash;
}

// A one-line text cut with an ellipsis and shown whole as a tooltip; the muted dash when empty.
QWidget* plainText(const QString& text, const QString& name, QWidget* parent) {
    if (text.isEmpty()) return mutedDash(parent);
    auto* label = new ElidedLabel(parent, 1);
    label->setObjectName(name);
    label->setProperty("textStyle", textRoleName(TextRole::bodyMedium));
    label->setFullText(text);
    label->setToolTip(text);
    return label;
}

QWidget* amountOf(const ExpenseReceipt& receipt, int pixelSize, TextRole currencyRole, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("Amount"));
    box->setLayoutDirection(Qt::LeftToRight);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* figure = Styling::label(Fmt::amount(receipt.amount), TextRole::bodyMedium, box);
    figure->setObjectName(QStringLiteral("AmountFigure"));
    useFigures(figure, pixelSize, 600);
    QLabel* currency = Styling::label(currencyLabel(receipt.currency), currencyRole, box);
    currency->setObjectName(QStringLiteral("AmountCurrency"));
    Styling::setStyleProperty(currency, "tone", "muted");
    row->addWidget(figure, 0, Qt::AlignVCenter);
    // On the figure's line: the smaller currency label sits on the same base, not at the top.
    row->addWidget(currency, 0, Qt::AlignBottom);
    row->addStretch(1);
    return box;
}

QLabel* iconLabel(AppIcon icon, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(AppIcons::pixmap(icon, size, color, label->devicePixelRatioF()));
    return label;
}

void openPhoto(QWidget* context, ProviderContainer& container, const QString& imageId) {
    const QPointer<QWidget> guard(context);
    ProviderContainer* owner = &container;
    runDetached(
        [guard, owner, imageId]() -> QCoro::Task<void> {
            if (guard) co_await showReceiptImage(guard, *owner, imageId, std::nullopt);
        },
        "Receipt photo viewer");
}

void openPdf(QWidget* context, ProviderContainer& container, const QString& receiptId) {
    const QPointer<QWidget> guard(context);
    ProviderContainer* owner = &container;
    runDetached(
        [guard, owner, receiptId]() -> QCoro::Task<void> {
            if (guard) co_await showReceiptPdf(guard, *owner, receiptId);
        },
        "Receipt PDF viewer");
}

}  // namespace

ReceiptSourceLook sourceLook(ReceiptSource source) {
    switch (source) {
    case ReceiptSource::manual: return {AppIcon::noteEdit, QStringLiteral(u"إدخال يدوي")};
    case ReceiptSource::printedOcr: return {AppIcon::documentScanner, QStringLiteral(u"نص مطبوع")};
    case ReceiptSource::handwrittenAi: return {AppIcon::sparkle, QStringLiteral(u"ذكاء اصطناعي")};
    case ReceiptSource::imported: return {AppIcon::fileUpload, QStringLiteral(u"استيراد")};
    }
    return {AppIcon::noteEdit, QStringLiteral(u"إدخال يدوي")};
}

// ---- ReceiptViewButton

ReceiptViewButton::ReceiptViewButton(ProviderContainer& container, ExpenseReceipt receipt, QWidget* parent)
    : QToolButton(parent),
      scope_(container, this),
      receipt_(std::move(receipt)) {
    setObjectName(QStringLiteral("ReceiptViewButton"));
    setProperty("variant", QStringLiteral("icon"));
    setIconSize(QSize(24, 24));
    connect(this, &QToolButton::clicked, this, &ReceiptViewButton::open);
    scope_.watch(localReceiptFileIdsProvider, [this](const AsyncValue<QSet<QString>>& kept) {
        kept_ = kept.valueOrNull().value_or(QSet<QString>());
        refresh();
    });
}

void ReceiptViewButton::refresh() {
    const bool photo = !receipt_.imageId.value_or(QString()).isEmpty();
    const bool pdf = !photo && receipt_.id && kept_.contains(*receipt_.id);
    AppIcon icon = AppIcon::imageNotSupported;
    QString tip = receipt_.source == ReceiptSource::imported ? QStringLiteral(u"الملف غير موجود على هذا الجهاز")
                                                             : QStringLiteral(u"لا توجد صورة");
    if (photo) {
        icon = AppIcon::image;
        tip = QStringLiteral(u"عرض الصورة");
    } else if (pdf) {
        icon = AppIcon::pdf;
        tip = QStringLiteral(u"عرض ملف PDF (محفوظ على هذا الجهاز فقط)");
    }
    setIcon(AppIcons::icon(icon, SignalColors::of(this).inkMuted));
    setToolTip(tip);
    setAccessibleName(tip);
    setEnabled(photo || pdf);
}

void ReceiptViewButton::open() {
    if (!receipt_.imageId.value_or(QString()).isEmpty()) {
        openPhoto(this, scope_.container(), *receipt_.imageId);
    } else if (receipt_.id && kept_.contains(*receipt_.id)) {
        openPdf(this, scope_.container(), *receipt_.id);
    }
}

// ---- ReceiptsTable

struct ReceiptsTable::Column {
    QString label;
    int width;
    // The text the fit measures; none for a column that cannot be fitted.
    std::function<QString(const ExpenseReceipt&)> fitText;
    bool mono;
    bool resizable;
};

ReceiptsTable::ReceiptsTable(ProviderContainer& container, ReceiptActions actions, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      actions_(std::move(actions)),
      columns_{
          {QStringLiteral(u"التاريخ"), 130, [](const ExpenseReceipt& r) { return Fmt::date(r.date); }, false, true},
          {QStringLiteral(u"المبلغ"), 150,
           [](const ExpenseReceipt& r) { return Fmt::amount(r.amount) + u' ' + currencyLabel(r.currency); }, true,
           true},
          {QStringLiteral(u"البيان"), 160, [](const ExpenseReceipt& r) { return r.category; }, false, true},
          {QStringLiteral(u"من ← إلى"), 300, [](const ExpenseReceipt& r) { return partiesLabel(r); }, false, true},
          {QStringLiteral(u"رقم المرجع"), 190, [](const ExpenseReceipt& r) { return r.referenceNo; }, true, true},
          // The blanks leave room for the source icon and the upload status.
          {QStringLiteral(u"المصدر"), 150,
           [](const ExpenseReceipt& r) { return sourceLook(r.source).label + QStringLiteral("      "); }, false, true},
          {QString(), 168, {}, false, false},
      },
      widths_([this] {
          QList<int> initial;
          for (const Column& column : columns_) initial << column.width;
          return initial;
      }()),
      cells_(columns_.size()),
      table_(new QWidget),
      header_(new QWidget(table_)),
      rows_(nullptr),
      footer_(new ReceiptsFooter(this)) {
    setObjectName(QStringLiteral("ReceiptsTable"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* across = new QScrollArea(this);
    across->setObjectName(QStringLiteral("TableScroll"));
    across->setFrameShape(QFrame::NoFrame);
    across->setWidgetResizable(true);
    across->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    across->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setObjectName(QStringLiteral("Table"));
    auto* column = new QVBoxLayout(table_);
    column->setContentsMargins(1, 0, 1, 0);
    column->setSpacing(0);
    header_->setObjectName(QStringLiteral("TableHeader"));
    header_->setFixedHeight(kHeaderHeight);
    column->addWidget(header_);
    column->addWidget(Styling::divider(Qt::Horizontal, table_));

    auto* down = new QScrollArea(table_);
    down->setObjectName(QStringLiteral("RowsScroll"));
    down->setFrameShape(QFrame::NoFrame);
    down->setWidgetResizable(true);
    down->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsBox = new QWidget;
    rowsBox->setObjectName(QStringLiteral("TableRows"));
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    down->setWidget(rowsBox);
    column->addWidget(down, 1);
    across->setWidget(table_);
    outer->addWidget(across, 1);
    outer->addWidget(footer_);

    buildHeader();
    table_->setFixedWidth(widths_.tableWidth());
    footer_->show(receipts_);
}

ReceiptsTable::~ReceiptsTable() = default;

int ReceiptsTable::columnCount() const { return static_cast<int>(columns_.size()); }

ColumnResizeHandle* ReceiptsTable::resizeHandle(int column) const { return handles_.value(column); }

void ReceiptsTable::buildHeader() {
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < columnCount(); ++i) {
        const Column& column = columns_[i];
        auto* cell = new TableCell(i + 1 < columnCount(), header_);
        cell->setObjectName(QStringLiteral("HeaderCell"));
        cell->setFixedWidth(widths_.width(i));
        if (!column.label.isEmpty()) {
            QLabel* label = Styling::label(column.label, TextRole::labelLarge, cell);
            label->setObjectName(QStringLiteral("HeaderLabel"));
            Styling::setStyleProperty(label, "tone", "muted");
            cell->row()->addWidget(label);
        }
        cell->row()->addStretch(1);
        ColumnResizeHandle* handle = nullptr;
        if (column.resizable) {
            // The handle sits on the cell's end edge, over its inner space.
            cell->row()->setContentsMargins(kCellInset, 0, 0, 0);
            handle = new ColumnResizeHandle(cell);
            cell->row()->addWidget(handle);
            connect(handle, &ColumnResizeHandle::dragged, this, [this, i](int dx) {
                widths_.drag(i, dx, layoutDirection());
                applyWidth(i);
            });
            connect(handle, &ColumnResizeHandle::fitRequested, this, [this, i] { fit(i); });
        }
        handles_ << handle;
        cells_[i] = {cell};
        row->addWidget(cell);
    }
}

void ReceiptsTable::setReceipts(const QList<ExpenseReceipt>& receipts) {
    if (shown_ && receipts == receipts_) return;
    shown_ = true;
    receipts_ = receipts;
    rebuildRows();
    footer_->show(receipts_);
}

void ReceiptsTable::rebuildRows() {
    for (QList<QWidget*>& cells : cells_) cells.resize(1);
    Styling::clearLayout(rows_, 1);  // the closing stretch stays
    QWidget* box = rows_->parentWidget();
    int at = 0;
    for (const ExpenseReceipt& receipt : receipts_) {
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("ReceiptRow"));
        row->setFixedHeight(kRowHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        for (int i = 0; i < columnCount(); ++i) {
            auto* cell = new TableCell(i + 1 < columnCount(), row);
            cell->setFixedWidth(widths_.width(i));
            QWidget* content = cellOf(i, receipt, cell);
            cell->row()->addWidget(content, content->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed ? 0 : 1);
            if (content->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) cell->row()->addStretch(1);
            cells_[i] << cell;
            line->addWidget(cell);
        }
        line->addStretch(1);
        rows_->insertWidget(at++, row);
        rows_->insertWidget(at++, Styling::divider(Qt::Horizontal, box));
    }
}

QWidget* ReceiptsTable::cellOf(int column, const ExpenseReceipt& receipt, QWidget* parent) {
    ProviderContainer& container = scope_.container();
    switch (column) {
    case 0: return plainText(Fmt::date(receipt.date), QStringLiteral("DateCell"), parent);
    case 1: {
        QWidget* amount = amountOf(receipt, 15, TextRole::bodyMedium, parent);
        amount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return amount;
    }
    case 2: return plainText(receipt.category, QStringLiteral("CategoryCell"), parent);
    case 3: return plainText(partiesLabel(receipt), QStringLiteral("PartiesCell"), parent);
    case 4: {
        if (receipt.referenceNo.isEmpty()) return mutedDash(parent);
        QLabel* reference = Styling::label(receipt.referenceNo, TextRole::bodyMedium, parent);
        reference->setObjectName(QStringLiteral("ReferenceCell"));
        reference->setLayoutDirection(Qt::LeftToRight);
        reference->setAlignment(startSide(parent));
        reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reference->setToolTip(receipt.referenceNo);
        useFigures(reference, 15, 400);
        reference->setMinimumWidth(0);
        reference->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return reference;
    }
    case 5: {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("SourceCell"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const ReceiptSourceLook look = sourceLook(receipt.source);
        row->addWidget(iconLabel(look.icon, 18, SignalColors::of(parent).inkMuted, box));
        auto* label = new ElidedLabel(box, 1);
        label->setProperty("textStyle", textRoleName(TextRole::bodyMedium));
        label->setFullText(look.label);
        row->addWidget(label, 1);
        row->addWidget(new UploadStatusIcon(container, receipt.imageId, 16, box));
        return box;
    }
    default: {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("ActionsCell"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(new ReceiptViewButton(container, receipt, box));
        QToolButton* edit = barAction(AppIcon::edit, QStringLiteral(u"تعديل"), QStringLiteral("EditButton"), box);
        QToolButton* remove =
            barAction(AppIcon::deleteOutline, QStringLiteral(u"حذف"), QStringLiteral("DeleteButton"), box);
        connect(edit, &QToolButton::clicked, this, [this, receipt] {
            if (actions_.edit) actions_.edit(receipt);
        });
        connect(remove, &QToolButton::clicked, this, [this, receipt] {
            if (actions_.remove) actions_.remove(receipt);
        });
        row->addWidget(edit);
        row->addWidget(remove);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return box;
    }
    }
}

void ReceiptsTable::applyWidth(int column) {
    for (QWidget* cell : cells_[column]) cell->setFixedWidth(widths_.width(column));
    table_->setFixedWidth(widths_.tableWidth());
}

void ReceiptsTable::fit(int column) {
    const Column& spec = columns_[column];
    if (!spec.fitText) return;
    const AppTheme theme = Styling::theme(this);
    // No table-heading style in this theme: the header is measured in the body style.
    const QFontMetrics heading(theme.font(TextRole::bodyMedium));
    const QFontMetrics body(spec.mono ? figuresFont(theme, TextRole::bodyMedium) : theme.font(TextRole::bodyMedium));
    QList<int> measured{heading.horizontalAdvance(spec.label)};
    for (const ExpenseReceipt& receipt : receipts_) measured << body.horizontalAdvance(spec.fitText(receipt));
    widths_.fit(column, measured);
    applyWidth(column);
}

// ---- ReceiptCards

namespace {

// A small round patch of the card's surface behind the photo's upload status.
class StatusBadge : public QWidget {
public:
    static constexpr int kSize = 20;

    explicit StatusBadge(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("UploadBadge"));
        setFixedSize(kSize, kSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Styling::theme(this).scheme().surface);
        painter.drawEllipse(QRectF(rect()));
    }
};

// The 56 x 56 picture at a card's start: the photo's thumbnail, the kept PDF, or the source's icon.
class CardVisual : public QWidget {
public:
    static constexpr int kSize = 56;

    CardVisual(ProviderContainer& container, const ExpenseReceipt& receipt, bool pdfKept, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("CardVisual"));
        setFixedSize(kSize, kSize);
        const SignalColors colors = SignalColors::of(parent);
        const QString imageId = receipt.imageId.value_or(QString());
        if (!imageId.isEmpty()) {
            auto* photo = new ReceiptPhoto(container, imageId, std::nullopt, false, PhotoFit::cover, this);
            photo->setGeometry(0, 0, kSize, kSize);
            photo->setRadius(10);
            ProviderContainer* owner = &container;
            connect(photo, &ReceiptPhoto::clicked, this, [this, owner, imageId] { openPhoto(this, *owner, imageId); });
            badge_ = new StatusBadge(this);
            auto* status = new UploadStatusIcon(container, imageId, 14, badge_);
            status->move(3, 3);
            status->installEventFilter(this);
            status_ = status;
            // On the lower end corner: the left, right to left.
            const int end = parent->layoutDirection() == Qt::RightToLeft ? 0 : kSize - StatusBadge::kSize;
            badge_->move(end, kSize - StatusBadge::kSize);
            badge_->setVisible(!status->isHidden());
            return;
        }
        tint_ = pdfKept ? colors.accentSoft : colors.track;
        auto* icon = iconLabel(pdfKept ? AppIcon::pdf : sourceLook(receipt.source).icon, 28,
                               pdfKept ? colors.accent : colors.inkMuted, this);
        icon->move((kSize - 28) / 2, (kSize - 28) / 2);
        if (pdfKept) {
            setObjectName(QStringLiteral("PdfBox"));
            setToolTip(QStringLiteral(u"عرض ملف PDF"));
            auto* tap = new Tappable(this);
            tap->setActive(true);
            ProviderContainer* owner = &container;
            const QString receiptId = receipt.id.value_or(QString());
            connect(tap, &Tappable::tapped, this, [this, owner, receiptId] { openPdf(this, *owner, receiptId); });
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!tint_.isValid()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The badge shows only while the status does (none before the waiting uploads are known).
        if (watched == status_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
            badge_->setVisible(event->type() == QEvent::ShowToParent);
        }
        return false;
    }

private:
    QColor tint_;
    QWidget* badge_ = nullptr;
    QObject* status_ = nullptr;
};

// One receipt as a card: its picture, its texts, its amount and a menu; a tap anywhere edits it.
class ReceiptCard : public Card {
public:
    ReceiptCard(ProviderContainer& container, const ExpenseReceipt& receipt, bool pdfKept,
                const ReceiptActions& actions, QWidget* parent)
        : Card(parent, 12) {
        setObjectName(QStringLiteral("ReceiptCard"));
        setClickable(true);
        connect(this, &Card::clicked, this, [actions, receipt] {
            if (actions.edit) actions.edit(receipt);
        });
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        body()->addLayout(line);
        line->addWidget(new CardVisual(container, receipt, pdfKept, this), 0, Qt::AlignTop);

        auto* middle = new QVBoxLayout;
        middle->setSpacing(2);
        auto* category = new ElidedLabel(this, 1);
        category->setObjectName(QStringLiteral("CardCategory"));
        category->setProperty("textStyle", textRoleName(TextRole::titleSmall));
        category->setFullText(receipt.category.isEmpty() ? QStringLiteral(u"بدون بيان") : receipt.category);
        middle->addWidget(category);
        const QString parties = partiesLabel(receipt);
        if (!parties.isEmpty()) {
            auto* label = new ElidedLabel(this, 2);
            label->setObjectName(QStringLiteral("CardParties"));
            label->setProperty("textStyle", textRoleName(TextRole::bodySmall));
            label->setFullText(parties);
            middle->addWidget(label);
        }
        auto* sourceRow = new QHBoxLayout;
        sourceRow->setSpacing(4);
        const ReceiptSourceLook look = sourceLook(receipt.source);
        sourceRow->addWidget(iconLabel(look.icon, 16, SignalColors::of(parent).inkMuted, this));
        auto* source = new ElidedLabel(this, 1);
        source->setObjectName(QStringLiteral("CardSource"));
        source->setProperty("textStyle", textRoleName(TextRole::bodySmall));
        source->setFullText(look.label + QStringLiteral(u" · ") + Fmt::date(receipt.date));
        sourceRow->addWidget(source, 1);
        middle->addLayout(sourceRow);
        if (!receipt.referenceNo.isEmpty()) {
            QLabel* reference = Styling::label(receipt.referenceNo, TextRole::bodySmall, this);
            reference->setObjectName(QStringLiteral("CardReference"));
            reference->setLayoutDirection(Qt::LeftToRight);
            reference->setAlignment(startSide(parent));
            Styling::setStyleProperty(reference, "tone", "muted");
            useFigures(reference, 13, 400);
            middle->addWidget(reference);
        }
        line->addLayout(middle, 1);

        auto* end = new QVBoxLayout;
        end->setSpacing(0);
        QWidget* amount = amountOf(receipt, 18, TextRole::bodySmall, this);
        end->addWidget(amount, 0, Qt::AlignLeft);  // the end side, right to left
        QToolButton* more = barAction(AppIcon::moreVert, QStringLiteral(u"المزيد"), QStringLiteral("MoreButton"), this);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        auto* menu = new QMenu(more);
        menu->setObjectName(QStringLiteral("CardMenu"));
        QAction* edit = menu->addAction(QStringLiteral(u"تعديل"));
        QAction* remove = menu->addAction(QStringLiteral(u"حذف"));
        connect(edit, &QAction::triggered, this, [actions, receipt] {
            if (actions.edit) actions.edit(receipt);
        });
        connect(remove, &QAction::triggered, this, [actions, receipt] {
            if (actions.remove) actions.remove(receipt);
        });
        more->setMenu(menu);
        end->addWidget(more, 0, Qt::AlignLeft);
        end->addStretch(1);
        line->addLayout(end);
    }
};

}  // namespace

ReceiptCards::ReceiptCards(ProviderContainer& container, ReceiptActions actions, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("ReceiptCards"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("CardsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* box = new QWidget;
    list_ = new QVBoxLayout(box);
    list_->setContentsMargins(16, 8, 16, kSpaceAfter);
    list_->setSpacing(8);
    list_->addStretch(1);
    scroll->setWidget(box);
    outer->addWidget(scroll);
    scope_.watch(localReceiptFileIdsProvider, [this](const AsyncValue<QSet<QString>>&) {
        if (!shown_) return;
        // A kept PDF changes the cards' pictures.
        shown_ = false;
        setReceipts(QList<ExpenseReceipt>(receipts_));
    });
}

void ReceiptCards::setReceipts(const QList<ExpenseReceipt>& receipts) {
    if (shown_ && receipts == receipts_) return;
    shown_ = true;
    receipts_ = receipts;
    Styling::clearLayout(list_, 1);  // the closing stretch stays
    const QSet<QString> kept =
        scope_.container().read(localReceiptFileIdsProvider).valueOrNull().value_or(QSet<QString>());
    QWidget* box = list_->parentWidget();
    int at = 0;
    for (const ExpenseReceipt& receipt : receipts_) {
        const bool pdfKept = receipt.id && kept.contains(*receipt.id);
        list_->insertWidget(at++, new ReceiptCard(scope_.container(), receipt, pdfKept, actions_, box));
    }
}

}  // namespace tarvesk
