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
#include "base/features/widgets/row_height.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "receipts/features/receipts/column_resize_handle.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_viewers.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/features/receipts/receipts_footer.h"
#include "receipts/providers/receipt_reader_providers.h"

#include <QEvent>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <limits>

namespace tarvesk {
namespace {

constexpr int kCellInset = 12;
const QString kNothing = QStringLiteral(u"—");

// The hairline on a table cell's end edge.
void drawCellDivider(QWidget* cell, Qt::LayoutDirection direction) {
    QPainter painter(cell);
    const int x = direction == Qt::RightToLeft ? 0 : cell->width() - 1;
    painter.fillRect(x, 0, 1, cell->height(), SignalColors::of(cell).hairline);
}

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
        if (divider_) drawCellDivider(this, layoutDirection());
    }

private:
    bool divider_;
};

// A label that is its table cell itself: as wide as its column, the cell's insets its margins, the cell's
// hairline drawn on its end edge. One widget less to make and style in each of the many rows a long
// table shows.
template <typename Label>
class CellLabel : public Label {
public:
    template <typename... Args>
    explicit CellLabel(bool divider, Args&&... args)
        : Label(std::forward<Args>(args)...),
          divider_(divider) {
        this->setContentsMargins(kCellInset, 0, kCellInset, 0);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        Label::paintEvent(event);
        // On the row's end side: a left-to-right text still stands in a right-to-left row.
        if (divider_) drawCellDivider(this, this->parentWidget()->layoutDirection());
    }

    bool event(QEvent* event) override {
        // The tooltip over the text only, as a label within a cell's insets showed it.
        if (event->type() == QEvent::ToolTip &&
            !this->contentsRect().contains(static_cast<QHelpEvent*>(event)->pos())) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return Label::event(event);
    }

private:
    const bool divider_;
};

// A label's look for a text role, as the sheet gives it: its font on the widget's and its colour.
struct TextLook {
    QFont font;
    QColor color;
};

TextLook textLook(const QWidget* widget, TextRole role) {
    const TextStyle style = Styling::theme(widget).textStyle(role);
    QFont font = widget->font();
    font.setFamily(style.family);
    font.setPixelSize(style.pixelSize);
    font.setWeight(static_cast<QFont::Weight>(style.weight));
    return {font, style.color};
}

// A row's cell that draws its one line of text (after an icon, when it has one) as a label in the body
// style would, cut with an ellipsis: the date and the source are drawn, not made a label each, as a long
// table makes its cells for every row it shows. The text is its tooltip where it stands, when asked.
class TextCell : public TableCell {
public:
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 6;

    TextCell(bool divider, QString text, bool tooltip, QWidget* parent)
        : TableCell(divider, parent),
          text_(std::move(text)),
          tooltip_(tooltip) {}

    void setIcon(const QPixmap& icon) { icon_ = icon; }
    // The widget after the text, at the cell's end (the upload status), when shown.
    void setTrailing(QWidget* trailing) { trailing_ = trailing; }

protected:
    void paintEvent(QPaintEvent* event) override {
        TableCell::paintEvent(event);
        QPainter painter(this);
        const QRect inner = rect().adjusted(kCellInset, 0, -kCellInset, 0);
        if (!icon_.isNull()) {
            const QRect icon(inner.x(), inner.y() + (inner.height() - kIconSize) / 2, kIconSize, kIconSize);
            painter.drawPixmap(QStyle::visualRect(layoutDirection(), inner, icon).topLeft(), icon_);
        }
        const QRect room = textRoom();
        if (text_.isEmpty() || room.width() <= 0) return;
        if (!look_) look_ = textLook(this, TextRole::bodyMedium);
        if (fittedWidth_ != room.width()) {
            const QFontMetrics metrics(look_->font);
            fitted_ = metrics.horizontalAdvance(text_) < room.width() ? text_ : elidedLine(metrics, text_, room.width());
            fittedWidth_ = room.width();
        }
        // As a label aligns its text: at the start of the text's own direction.
        const Qt::LayoutDirection direction = text_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const Qt::Alignment align = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
        const int force = direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft;
        painter.setFont(look_->font);
        painter.setPen(look_->color);
        painter.drawText(room, int(align) | force, fitted_);
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const QRect room = textRoom();
            if (tooltip_ && room.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), text_, this, room);
            } else {
                QToolTip::hideText();
                event->ignore();
            }
            return true;
        }
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            look_.reset();
            fittedWidth_ = -1;
        }
        return TableCell::event(event);
    }

private:
    // Where the text stands: between the icon and the trailing widget, within the cell's insets.
    QRect textRoom() const {
        QRect room = rect().adjusted(kCellInset, 0, -kCellInset, 0);
        const QRect inner = room;
        if (!icon_.isNull()) room.setLeft(room.left() + kIconSize + kIconGap);
        if (trailing_ && trailing_->isVisibleTo(this)) room.setRight(room.right() - trailing_->width() - kIconGap);
        return QStyle::visualRect(layoutDirection(), inner, room);
    }

    const QString text_;
    const bool tooltip_;
    QPixmap icon_;
    QPointer<QWidget> trailing_;
    std::optional<TextLook> look_;
    QString fitted_;
    int fittedWidth_ = -1;
};

// The amount and reference labels of that name in the figures family, with digits of one width. One
// sheet on the list, not one on each label: a label's own sheet is parsed and styled anew for every row.
QString figuresRule(const QString& name, int pixelSize, int weight) {
    return QStringLiteral("QLabel#%1 { font-family: \"%2\"; font-size: %3px; font-weight: %4; }\n")
        .arg(name, AppFonts::figuresFamily)
        .arg(pixelSize)
        .arg(weight);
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

QLabel* asMutedDash(QLabel* dash) {
    dash->setObjectName(QStringLiteral("EmptyCell"));
    dash->setProperty("textStyle", textRoleName(TextRole::bodyMedium));
    // Not yet styled: the property is read when it is (restyling it now would style it twice).
    dash->setProperty("tone", QStringLiteral("muted"));
    return dash;
}

QLabel* mutedDash(QWidget* parent) { return asMutedDash(new QLabel(kNothing, parent)); }

ElidedLabel* asPlainText(ElidedLabel* label, const QString& text, const QString& name) {
    label->setObjectName(name);
    label->setProperty("textStyle", textRoleName(TextRole::bodyMedium));
    label->setFullText(text);
    label->setToolTip(text);
    return label;
}

// A one-line text cut with an ellipsis and shown whole as a tooltip; the muted dash when empty.
QWidget* plainText(const QString& text, const QString& name, QWidget* parent) {
    if (text.isEmpty()) return mutedDash(parent);
    return asPlainText(new ElidedLabel(parent, 1), text, name);
}

// The same as a cell of its own.
QWidget* plainTextCell(bool divider, const QString& text, const QString& name, QWidget* parent) {
    if (text.isEmpty()) return asMutedDash(new CellLabel<QLabel>(divider, kNothing, parent));
    return asPlainText(new CellLabel<ElidedLabel>(divider, parent, 1), text, name);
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

// Takes the widget out of the layout; hidden at once and deleted later, as it may be running a click.
void dropWidget(QLayout* layout, QWidget* widget) {
    layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

}  // namespace

// An amount's labels, left to right: the figure, then the smaller currency label in a muted colour, in a
// line of their own. The figure's font comes from the list's sheet (figuresRule).
class AmountLabels {
public:
    AmountLabels(TextRole currencyRole, QWidget* parent)
        : figure_(Styling::label(QString(), TextRole::bodyMedium, parent)),
          currency_(Styling::label(QString(), currencyRole, parent)),
          line_(new QHBoxLayout) {
        line_->setContentsMargins(0, 0, 0, 0);
        line_->setSpacing(4);
        figure_->setObjectName(QStringLiteral("AmountFigure"));
        currency_->setObjectName(QStringLiteral("AmountCurrency"));
        currency_->setProperty("tone", QStringLiteral("muted"));  // read when first styled
        figure_->setLayoutDirection(Qt::LeftToRight);
        currency_->setLayoutDirection(Qt::LeftToRight);
        line_->addWidget(figure_, 0, Qt::AlignVCenter);
        // On the figure's line: the smaller currency label sits on the same base, not at the top.
        line_->addWidget(currency_, 0, Qt::AlignBottom);
    }

    // Puts the line first in the layout of `owner`: the figure at the left whatever its direction.
    void placeIn(QBoxLayout* layout, const QWidget* owner) {
        line_->setDirection(owner->layoutDirection() == Qt::RightToLeft ? QBoxLayout::RightToLeft
                                                                         : QBoxLayout::LeftToRight);
        layout->addLayout(line_);
    }
    QHBoxLayout* line() const { return line_; }

    void setAmount(const ExpenseReceipt& receipt) {
        figure_->setText(Fmt::amount(receipt.amount));
        currency_->setText(currencyLabel(receipt.currency));
    }

private:
    QLabel* figure_;
    QLabel* currency_;
    QHBoxLayout* line_;
};

// An amount as a widget of its own, left to right (the cards' corner).
class ReceiptAmount : public QWidget {
public:
    ReceiptAmount(TextRole currencyRole, QWidget* parent)
        : QWidget(parent),
          labels_(currencyRole, this) {
        setObjectName(QStringLiteral("Amount"));
        setLayoutDirection(Qt::LeftToRight);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        labels_.placeIn(row, this);
        row->addStretch(1);
    }

    void setAmount(const ExpenseReceipt& receipt) { labels_.setAmount(receipt); }

private:
    AmountLabels labels_;
};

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

// One receipt's line of cells, and the divider it draws under them.
class ReceiptsTable::Row : public QWidget {
public:
    Row(ExpenseReceipt receipt, QWidget* parent)
        : QWidget(parent),
          receipt_(std::move(receipt)) {
        setObjectName(QStringLiteral("ReceiptRow"));
    }

    const ExpenseReceipt& receipt() const { return receipt_; }

    QList<QWidget*> cells;  // one per column but the actions

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(0, height() - 1, width(), 1, SignalColors::of(this).hairline);
    }

private:
    const ExpenseReceipt receipt_;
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
      model_(new ReceiptListModel(this)),
      table_(new QWidget),
      header_(new QWidget(table_)),
      rows_(nullptr),
      footer_(new ReceiptsFooter(this)) {
    setObjectName(QStringLiteral("ReceiptsTable"));
    setStyleSheet(figuresRule(QStringLiteral("AmountFigure"), 15, 600) +
                  figuresRule(QStringLiteral("ReferenceCell"), 15, 400));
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

    rows_ = new VisibleRowsView([this](int row) { return rowOf(row); },
                                [this](QWidget* widget, int row) {
                                    return static_cast<const Row*>(widget)->receipt() == model_->record(row);
                                },
                                [](int, int) { return kRowHeight + 1; }, table_);
    rows_->setObjectName(QStringLiteral("RowsScroll"));
    rows_->setUniformItemSizes(true);
    rows_->setModel(model_);
    column->addWidget(rows_, 1);
    across->setWidget(table_);
    outer->addWidget(across, 1);
    outer->addWidget(footer_);

    buildHeader();
    table_->setFixedWidth(widths_.tableWidth());
    footer_->show({});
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
            Styling::setDirectionalMargins(cell->row(), this, kCellInset, 0, 0, 0);  // the inset on the start side
            handle = new ColumnResizeHandle(cell);
            cell->row()->addWidget(handle);
            connect(handle, &ColumnResizeHandle::dragged, this, [this, i](int dx) {
                widths_.drag(i, dx, layoutDirection());
                applyWidth(i);
            });
            connect(handle, &ColumnResizeHandle::fitRequested, this, [this, i] { fit(i); });
        }
        handles_ << handle;
        headerCells_ << cell;
        row->addWidget(cell);
    }
}

void ReceiptsTable::setReceipts(const QList<ExpenseReceipt>& receipts) {
    if (shown_ && receipts == model_->records()) return;
    shown_ = true;
    model_->setRecords(receipts);
    footer_->show(receipts);
}

ReceiptsTable::Row* ReceiptsTable::rowOf(int at) {
    const ExpenseReceipt& receipt = model_->record(at);
    // Made on the list it goes to: a row made alone and moved there would take its style twice.
    auto* made = new Row(receipt, rows_->viewport());
    auto* line = new QHBoxLayout(made);
    line->setContentsMargins(0, 0, 0, 1);  // the divider's line
    line->setSpacing(0);
    const int last = columnCount() - 1;
    for (int i = 0; i < last; ++i) {
        QWidget* cell = cellOf(i, receipt, made);
        cell->setFixedWidth(widths_.width(i));
        made->cells << cell;
        line->addWidget(cell);
    }
    // The last column, of fixed width and no hairline, holds its buttons at its start without a cell
    // widget of its own: the row's room after them is the rest of that column.
    line->addLayout(actionsOf(receipt, made));
    line->addStretch(1);
    return made;
}

QHBoxLayout* ReceiptsTable::actionsOf(const ExpenseReceipt& receipt, QWidget* row) {
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(kCellInset, 0, kCellInset, 0);
    actions->setSpacing(0);
    actions->addWidget(new ReceiptViewButton(scope_.container(), receipt, row));
    QToolButton* edit = barAction(AppIcon::edit, QStringLiteral(u"تعديل"), QStringLiteral("EditButton"), row);
    QToolButton* remove = barAction(AppIcon::deleteOutline, QStringLiteral(u"حذف"), QStringLiteral("DeleteButton"), row);
    connect(edit, &QToolButton::clicked, this, [this, receipt] {
        if (actions_.edit) actions_.edit(receipt);
    });
    connect(remove, &QToolButton::clicked, this, [this, receipt] {
        if (actions_.remove) actions_.remove(receipt);
    });
    actions->addWidget(edit);
    actions->addWidget(remove);
    return actions;
}

QWidget* ReceiptsTable::cellOf(int column, const ExpenseReceipt& receipt, QWidget* parent) {
    ProviderContainer& container = scope_.container();
    const bool divider = column + 1 < columnCount();
    // A cell of one content, which takes its room or stands at the start side.
    const auto holding = [](QWidget* content) -> QWidget* {
        auto* cell = static_cast<TableCell*>(content->parentWidget());
        const bool fixed = content->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed;
        cell->row()->addWidget(content, fixed ? 0 : 1);
        if (fixed) cell->row()->addStretch(1);
        return cell;
    };
    switch (column) {
    case 0: return new TextCell(divider, Fmt::date(receipt.date), true, parent);
    case 1: {
        // The labels in the cell itself, at its start side and in the middle of its height: no widget of
        // their own to style for every row.
        auto* cell = new TableCell(divider, parent);
        AmountLabels amount(TextRole::bodyMedium, cell);
        amount.setAmount(receipt);
        amount.line()->setAlignment(Qt::AlignVCenter);
        amount.placeIn(cell->row(), cell);
        cell->row()->addStretch(1);
        return cell;
    }
    case 2: return holding(plainText(receipt.category, QStringLiteral("CategoryCell"), new TableCell(divider, parent)));
    case 3: return plainTextCell(divider, partiesLabel(receipt), QStringLiteral("PartiesCell"), parent);
    case 4: {
        if (receipt.referenceNo.isEmpty()) return asMutedDash(new CellLabel<QLabel>(divider, kNothing, parent));
        auto* reference = new CellLabel<QLabel>(divider, receipt.referenceNo, parent);
        reference->setProperty("textStyle", textRoleName(TextRole::bodyMedium));
        reference->setObjectName(QStringLiteral("ReferenceCell"));
        reference->setLayoutDirection(Qt::LeftToRight);
        reference->setAlignment(startSide(parent));
        reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reference->setToolTip(receipt.referenceNo);
        return reference;
    }
    default: {  // the source; the actions are no cell (actionsOf)
        const ReceiptSourceLook look = sourceLook(receipt.source);
        auto* cell = new TextCell(divider, look.label, false, parent);
        cell->setIcon(AppIcons::pixmap(look.icon, TextCell::kIconSize, SignalColors::of(parent).inkMuted,
                                       cell->devicePixelRatioF()));
        cell->row()->addStretch(1);
        // Only a photo has an upload status.
        if (receipt.imageId && !receipt.imageId->isEmpty()) {
            auto* status = new UploadStatusIcon(container, receipt.imageId, 16, cell);
            cell->row()->addWidget(status);
            cell->setTrailing(status);
        }
        return cell;
    }
    }
}

void ReceiptsTable::applyWidth(int column) {
    headerCells_[column]->setFixedWidth(widths_.width(column));
    for (QWidget* row : rows_->madeWidgets()) static_cast<Row*>(row)->cells[column]->setFixedWidth(widths_.width(column));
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
    // Each different text shaped once: a long list repeats its dates, categories and parties.
    QSet<QString> texts;
    for (const ExpenseReceipt& receipt : model_->records()) texts.insert(spec.fitText(receipt));
    for (const QString& text : std::as_const(texts)) measured << body.horizontalAdvance(text);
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
        auto* icon = AppIcons::label(pdfKept ? AppIcon::pdf : sourceLook(receipt.source).icon, 28,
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

}  // namespace

// One receipt as a card: its picture, its texts, its amount and a menu; a tap anywhere edits it.
// Updated in place: its picture is made again only when what the picture shows changes.
class ReceiptCard : public Card {
public:
    // A measuring card shows a blank of the picture's size and never reads a photo.
    ReceiptCard(ProviderContainer& container, ReceiptActions actions, QWidget* parent, bool measuring = false)
        : Card(parent, 12),
          container_(container),
          measuring_(measuring),
          actions_(std::move(actions)),
          line_(new QHBoxLayout),
          category_(new ElidedLabel(this, 1)),
          parties_(new ElidedLabel(this, 2)),
          sourceIcon_(new QLabel(this)),
          source_(new ElidedLabel(this, 1)),
          reference_(Styling::label(QString(), TextRole::bodySmall, this)),
          amount_(new ReceiptAmount(TextRole::bodySmall, this)) {
        setObjectName(QStringLiteral("ReceiptCard"));
        setClickable(true);
        connect(this, &Card::clicked, this, [this] { run(actions_.edit); });
        line_->setSpacing(12);
        body()->addLayout(line_);

        auto* middle = new QVBoxLayout;
        middle->setSpacing(2);
        category_->setObjectName(QStringLiteral("CardCategory"));
        category_->setProperty("textStyle", textRoleName(TextRole::titleSmall));
        middle->addWidget(category_);
        parties_->setObjectName(QStringLiteral("CardParties"));
        parties_->setProperty("textStyle", textRoleName(TextRole::bodySmall));
        middle->addWidget(parties_);
        auto* sourceRow = new QHBoxLayout;
        sourceRow->setSpacing(4);
        sourceIcon_->setFixedSize(16, 16);
        sourceRow->addWidget(sourceIcon_);
        source_->setObjectName(QStringLiteral("CardSource"));
        source_->setProperty("textStyle", textRoleName(TextRole::bodySmall));
        sourceRow->addWidget(source_, 1);
        middle->addLayout(sourceRow);
        reference_->setObjectName(QStringLiteral("CardReference"));
        reference_->setLayoutDirection(Qt::LeftToRight);
        reference_->setAlignment(startSide(parent));
        reference_->setProperty("tone", QStringLiteral("muted"));  // read when first styled
        middle->addWidget(reference_);
        line_->addLayout(middle, 1);

        auto* end = new QVBoxLayout;
        end->setSpacing(0);
        end->addWidget(amount_, 0, Qt::AlignLeft);  // the end side, right to left
        QToolButton* more = barAction(AppIcon::moreVert, QStringLiteral(u"المزيد"), QStringLiteral("MoreButton"), this);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        auto* menu = new QMenu(more);
        menu->setObjectName(QStringLiteral("CardMenu"));
        QAction* edit = menu->addAction(QStringLiteral(u"تعديل"));
        QAction* remove = menu->addAction(QStringLiteral(u"حذف"));
        connect(edit, &QAction::triggered, this, [this] { run(actions_.edit); });
        connect(remove, &QAction::triggered, this, [this] { run(actions_.remove); });
        more->setMenu(menu);
        end->addWidget(more, 0, Qt::AlignLeft);
        end->addStretch(1);
        line_->addLayout(end);
    }

    const ExpenseReceipt& receipt() const { return receipt_; }

    // The lines the receipt's parties take in a card of that width (this card laid out at it, its parties
    // shown).
    int partiesLines(const ExpenseReceipt& receipt, int width) {
        if (receipt.sender.isEmpty() && receipt.recipient.isEmpty()) return 0;
        if (partiesWidth_.first != width) {
            ensurePolished();
            parties_->show();
            resize(width, hasHeightForWidth() ? heightForWidth(width) : sizeHint().height());
            layout()->activate();
            partiesWidth_ = {width, parties_->width()};
        }
        // Shaping a text is the cost of a long list's layout, and a plant's parties repeat: each pair is
        // joined into its text and shaped once.
        const std::pair<QString, QString> pair{receipt.sender, receipt.recipient};
        auto advance = advances_.constFind(pair);
        if (advance == advances_.constEnd()) {
            const QString parties = partiesLabel(receipt);
            const int wide = parties.contains(u'\n') ? std::numeric_limits<int>::max()
                                                     : parties_->fontMetrics().horizontalAdvance(parties);
            advance = advances_.insert(pair, wide);
        }
        return *advance > partiesWidth_.second ? 2 : 1;
    }

    void setReceipt(const ExpenseReceipt& receipt, bool pdfKept) {
        const Look look = lookOf(receipt, pdfKept);
        if (look_ == look && receipt == receipt_) return;
        receipt_ = receipt;
        if (look_ != look) {
            if (visual_) dropWidget(line_, visual_);
            if (measuring_) {
                visual_ = new QWidget(this);
                visual_->setFixedSize(CardVisual::kSize, CardVisual::kSize);
            } else {
                visual_ = new CardVisual(container_, receipt, look.pdf, this);
            }
            line_->insertWidget(0, visual_, 0, Qt::AlignTop);
            look_ = look;
        }
        category_->setFullText(receipt.category.isEmpty() ? QStringLiteral(u"بدون بيان") : receipt.category);
        const QString parties = partiesLabel(receipt);
        parties_->setFullText(parties);
        parties_->setVisible(!parties.isEmpty());
        const ReceiptSourceLook source = sourceLook(receipt.source);
        const QColor muted = SignalColors::of(parentWidget()).inkMuted;
        sourceIcon_->setPixmap(AppIcons::pixmap(source.icon, 16, muted, sourceIcon_->devicePixelRatioF()));
        source_->setFullText(source.label + QStringLiteral(u" · ") + Fmt::date(receipt.date));
        reference_->setText(receipt.referenceNo);
        reference_->setVisible(!receipt.referenceNo.isEmpty());
        amount_->setAmount(receipt);
    }

private:
    // What the card's picture shows: the photo, else the kept PDF, else the source's icon.
    struct Look {
        QString imageId;
        bool pdf = false;
        ReceiptSource source = ReceiptSource::manual;

        bool operator==(const Look&) const = default;
    };

    static Look lookOf(const ExpenseReceipt& receipt, bool pdfKept) {
        const QString imageId = receipt.imageId.value_or(QString());
        if (!imageId.isEmpty()) return {imageId, false, ReceiptSource::manual};
        if (pdfKept) return {QString(), true, ReceiptSource::manual};
        return {QString(), false, receipt.source};
    }

    // The action gets its own copy: a new list may update this card while the action runs.
    void run(const std::function<void(const ExpenseReceipt&)>& action) const {
        if (!action) return;
        const ExpenseReceipt receipt = receipt_;
        action(receipt);
    }

    ProviderContainer& container_;
    const bool measuring_;
    const ReceiptActions actions_;
    ExpenseReceipt receipt_;
    std::optional<Look> look_;
    QHBoxLayout* line_;
    QWidget* visual_ = nullptr;
    ElidedLabel* category_;
    ElidedLabel* parties_;
    QLabel* sourceIcon_;
    ElidedLabel* source_;
    QLabel* reference_;
    ReceiptAmount* amount_;
    std::pair<int, int> partiesWidth_{-1, 0};  // a card width and the parties' width in it
    QHash<std::pair<QString, QString>, int> advances_;  // by sender and recipient, in the parties' font
};

// The room around one card: the list's margins on its sides, half the gap between cards above and
// below, and the list's own space above the first and after the last.
class ReceiptCards::Slot : public QWidget {
public:
    // The card is made in its slot: one made elsewhere and moved in would take its style twice.
    Slot(ProviderContainer& container, const ReceiptActions& actions, QWidget* parent)
        : QWidget(parent),
          card_(new ReceiptCard(container, actions, this)) {
        auto* box = new QVBoxLayout(this);
        box->setSpacing(0);
        box->addWidget(card_, 0, Qt::AlignTop);
    }

    ReceiptCard* card() const { return card_; }

private:
    ReceiptCard* card_;
};

namespace {

constexpr int kCardGap = 8;
constexpr int kCardSides = 16;
constexpr int kCardsTop = 8;

// Which lines a card shows, the only thing its height depends on at one width.
quint64 shapeOf(const ExpenseReceipt& receipt, int width, int partyLines) {
    const quint64 categoryLines = receipt.category.contains(u'\n') ? 1 : 0;
    const quint64 reference = receipt.referenceNo.isEmpty() ? 0 : 1;
    return quint64(width) << 8 | quint64(partyLines) << 2 | categoryLines << 1 | reference;
}

}  // namespace

ReceiptCards::ReceiptCards(ProviderContainer& container, ReceiptActions actions, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      actions_(std::move(actions)),
      model_(new ReceiptListModel(this)),
      rows_(nullptr),
      ruler_(nullptr) {
    setObjectName(QStringLiteral("ReceiptCards"));
    setStyleSheet(figuresRule(QStringLiteral("AmountFigure"), 18, 600) +
                  figuresRule(QStringLiteral("CardReference"), 13, 400));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    rows_ = new VisibleRowsView([this](int row) { return slotOf(row); },
                                [this](QWidget* slot, int row) { return show(slot, row); },
                                [this](int row, int width) { return heightOf(row, width); }, this);
    rows_->setObjectName(QStringLiteral("CardsScroll"));
    rows_->setModel(model_);
    outer->addWidget(rows_);
    // A kept PDF changes the pictures of the cards without a photo.
    scope_.watch(localReceiptFileIdsProvider, [this](const AsyncValue<QSet<QString>>& kept) {
        kept_ = kept.valueOrNull().value_or(QSet<QString>());
        if (shown_) rows_->updateMadeRows();
    });
}

ReceiptCards::~ReceiptCards() = default;

void ReceiptCards::setReceipts(const QList<ExpenseReceipt>& receipts) {
    if (shown_ && receipts == model_->records()) return;
    shown_ = true;
    const qsizetype before = model_->rowCount();
    model_->setRecords(receipts);
    // Rows asked for while the model moved its rows may have kept another receipt's height.
    shapeHeights_ = {};
    // The last card's space after it moves when cards come or go at the end.
    if (before != model_->rowCount()) rows_->updateMadeRows();
}

bool ReceiptCards::pdfKept(const ExpenseReceipt& receipt) const {
    return receipt.id && kept_.contains(*receipt.id);
}

QMargins ReceiptCards::marginsOf(int row) const {
    const int top = row == 0 ? kCardsTop : kCardGap / 2;
    const int bottom = row == model_->rowCount() - 1 ? kSpaceAfter : kCardGap - kCardGap / 2;
    return {kCardSides, top, kCardSides, bottom};
}

QWidget* ReceiptCards::slotOf(int row) {
    auto* slot = new Slot(scope_.container(), actions_, rows_->viewport());
    show(slot, row);
    return slot;
}

bool ReceiptCards::show(QWidget* slot, int row) {
    const ExpenseReceipt& receipt = model_->record(row);
    auto* holder = static_cast<Slot*>(slot);
    holder->layout()->setContentsMargins(marginsOf(row));
    holder->card()->setReceipt(receipt, pdfKept(receipt));
    // The shape's height is close; once laid out, the card tells its own, which its row then takes.
    if (!measuring_) {
        measuring_ = true;
        QTimer::singleShot(0, this, [this] { measureMadeCards(); });
    }
    return true;
}

void ReceiptCards::measureMadeCards() {
    measuring_ = false;
    const int width = std::max(1, rows_->viewport()->width() - 2 * kCardSides);
    bool changed = false;
    for (QWidget* made : rows_->madeWidgets()) {
        const ReceiptCard* card = static_cast<Slot*>(made)->card();
        const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        const std::pair<int, int> own{width, height};
        const QString id = card->receipt().id.value_or(QString());
        if (ownHeights_.value(id) == own) continue;
        ownHeights_.insert(id, own);
        changed = true;
    }
    if (changed) rows_->heightsChanged();
}

int ReceiptCards::heightOf(int row, int width) {
    const ExpenseReceipt& receipt = model_->record(row);
    const int cardWidth = std::max(1, width - 2 * kCardSides);
    const QMargins margins = marginsOf(row);
    if (!ownHeights_.isEmpty()) {
        const auto own = ownHeights_.constFind(receipt.id.value_or(QString()));
        if (own != ownHeights_.constEnd() && own->first == cardWidth) return own->second + margins.top() + margins.bottom();
    }
    return shapeHeightOf(row, cardWidth) + margins.top() + margins.bottom();
}

int ReceiptCards::shapeHeightOf(int row, int cardWidth) {
    // The list asks for every row's height on each layout: each is worked out once for a width. The
    // last two widths are kept, as the list lays out with and without its scroll bar.
    const qsizetype count = model_->rowCount();
    if (shapeHeights_[0].first != cardWidth || shapeHeights_[0].second.size() != count) {
        std::swap(shapeHeights_[0], shapeHeights_[1]);
        if (shapeHeights_[0].first != cardWidth || shapeHeights_[0].second.size() != count) {
            shapeHeights_[0] = {cardWidth, QList<int>(count, -1)};
        }
    }
    int& height = shapeHeights_[0].second[row];
    if (height >= 0) return height;
    const ExpenseReceipt& receipt = model_->record(row);
    // Made when first asked: the wide table is the screen's first view.
    if (!ruler_) {
        ruler_ = new ReceiptCard(scope_.container(), actions_, this, true);
        ruler_->hide();
    }
    const quint64 shape = shapeOf(receipt, cardWidth, ruler_->partiesLines(receipt, cardWidth));
    auto found = heights_.constFind(shape);
    if (found == heights_.constEnd()) {
        ruler_->setReceipt(receipt, false);
        found = heights_.insert(shape, rowHeightAt(ruler_, cardWidth));
    }
    height = *found;
    return height;
}

}  // namespace tarvesk
