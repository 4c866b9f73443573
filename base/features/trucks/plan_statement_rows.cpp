/*
 * Flattens plan statements into one list of rows, a head per period followed by its trucks, and
 * draws each row as a slice of a card so that neighbouring slices read as one. StatementRow::of
 * settles texts, colours and place flags up front without making widgets; PlanStatementList hands
 * the rows to its model and builds a widget from a record when the base view asks for one. Heights
 * go through heights_ by key and shape, while the room that depends on a row's place is added
 * apart. The margins in _rowWidget and the sum in _roomOf have to agree.
 */
#include "base/features/trucks/plan_statement_rows.h"

#include "base/core/theme/app_theme.h"
#include "base/core/trucks/plan_period_text.h"
#include "base/core/utils/fmt.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The room around the cards, between two cards, and inside a card.
constexpr int kRoomSides = 16;
constexpr int kRoomTop = 12;
constexpr int kRoomBottom = 16;
constexpr int kRoomBetweenCards = 12;
constexpr int kCardInset = 14;
constexpr int kCardSpacing = 6;
// A row's height before one of its shape was measured at the width.
constexpr int kGuessedHead = 150;
constexpr int kGuessedLine = 54;

// A small round badge with the line's number in white on the status colour.
QLabel* _badge(int number, const QColor& colour, QWidget* parent) {
    constexpr int size = 26;
    auto* badge = new QLabel(parent);
    badge->setObjectName(QStringLiteral("LineBadge"));
    badge->setFixedSize(size, size);
    // The pixmap is sized in device pixels and told its ratio, so the painting stays in logical
    // units: at a ratio of 2 it holds 52 by 52 pixels, drawn as 26 by 26.
    const qreal dpr = badge->devicePixelRatioF();
    QPixmap picture(QSize(size, size) * dpr);
    picture.setDevicePixelRatio(dpr);
    // A new pixmap starts with undefined contents, and the corners outside the circle are not
    // painted later.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.setPen(Qt::white);
    painter.setFont(figureFont(12, true));
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(number));
    // Ended before the label takes the pixmap, which should not be copied while a painter is
    // active on it.
    painter.end();
    badge->setPixmap(picture);
    return badge;
}

// Optional parts stay empty here, and _fillHead makes no label for them. Without canSeePrices the
// price per ton, the value and the count of unpriced trucks are all left out.
StatementHead _headOf(const PlanStatement& statement, bool canSeePrices) {
    const PlanProgress& progress = statement.progress();
    StatementHead head;
    head.period = planPeriodText(progress);
    head.figures = progress.label() + QStringLiteral(" · ") + progress.equivalent();
    if (canSeePrices && statement.planPrice())
        head.figures += QStringLiteral(u" · سعر الطن ") + Fmt::amount(*statement.planPrice());
    head.loadedCount =
        QStringLiteral(u"محمّل: ") + QString::number(statement.loaded().size()) + QStringLiteral(u" عربية");
    head.loadedTons = Fmt::amount(statement.loadedTons()) + QStringLiteral(u" طن");
    if (canSeePrices)
        head.loadedValue = QStringLiteral(u"القيمة: ") + Fmt::amount(statement.loadedValue()) + QStringLiteral(u" جنيه");
    if (statement.pending() > 0) head.pending = QStringLiteral(u"لم تُحمّل: ") + QString::number(statement.pending());
    // Both warnings can apply at once and then share one text. With neither, the join gives an
    // empty string, which also selects the plain "head" shape in _shapeOf.
    QStringList warnings;
    if (statement.estimated() > 0) {
        warnings << QString::number(statement.estimated()) + QStringLiteral(u" بدون وزن (محسوبة ") +
                        Fmt::amount(statement.defaultTons()) + QStringLiteral(u" طن)");
    }
    if (canSeePrices && statement.unpriced() > 0) {
        warnings << QString::number(statement.unpriced()) + QStringLiteral(u" بدون سعر (خارج القيمة)");
    }
    head.warning = warnings.join(QStringLiteral(" · "));
    return head;
}

// Needs statusName filled in already; the model's text for a truck row uses this title too.
QString _lineTitle(const StatementRow& row) {
    const QDate& day = row.line.truck.scheduledDate;
    return Fmt::dayAr(day) + u' ' + Fmt::date(day) + QStringLiteral(" · ") + row.statusName;
}

// The weight comes first, marked when it is an estimate. An empty plate or driver name is dropped
// along with its separator, since only the parts present are joined.
QString _lineSubtitle(const StatementLine& line) {
    QStringList parts{Fmt::amount(line.tons) +
                      (line.estimated ? QStringLiteral(u" طن (تقديري)") : QStringLiteral(u" طن"))};
    if (!line.truck.truckPlate.isEmpty()) parts << line.truck.truckPlate;
    if (!line.truck.driverName.isEmpty()) parts << line.truck.driverName;
    return parts.join(QStringLiteral(" · "));
}

// What a row's height depends on besides its texts and its place.
QString _shapeOf(const StatementRow& row) {
    // A warning adds a wrapped label and an amount adds a trailing one, so rows with and without
    // them are measured apart. These tests mirror those in _fillHead and _fillLine; if they drift
    // apart, a height is guessed from a row built differently.
    if (row.kind == StatementRow::Kind::head) return row.head.warning.isEmpty() ? u"head"_s : u"head:warning"_s;
    return row.prices && row.line.price ? u"line:amount"_s : u"line"_s;
}

// The room a row's place adds: above the list's first row, and under the last row of a card.
int _roomOf(const StatementRow& row) {
    const int above = row.listStart ? kRoomTop : 0;
    // A card's last row also carries the card's bottom inset: 14 + 12 = 26 before another card, 14
    // + 16 = 30 at the end of the list. A lone head without trucks is first and last at once and
    // gets 12 + 30 = 42.
    return above + (row.cardEnd ? kCardInset + (row.listEnd ? kRoomBottom : kRoomBetweenCards) : 0);
}

void _fillHead(const StatementHead& head, Card* card) {
    QVBoxLayout* body = card->body();
    QLabel* period = Styling::label(head.period, TextRole::titleSmall, card);
    period->setObjectName(QStringLiteral("StatementPeriod"));
    body->addWidget(period);
    QLabel* figures = Styling::label(head.figures, TextRole::bodyMedium, card);
    figures->setObjectName(QStringLiteral("StatementFigures"));
    figures->setWordWrap(true);
    body->addWidget(figures);

    auto* chips = new QWidget(card);
    auto* flow = new FlowLayout(chips, 16, 4);
    // Skips empty texts, so a user without prices gets no value chip, and a period with nothing
    // pending no chip for it.
    const auto chip = [&](const QString& text, const QString& name, bool strong = false) {
        if (text.isEmpty()) return;
        QLabel* label = Styling::label(text, TextRole::labelLarge, chips);
        label->setObjectName(name);
        if (strong) label->setStyleSheet(QStringLiteral("font-weight: 600;"));
        flow->addWidget(label);
    };
    chip(head.loadedCount, QStringLiteral("LoadedCount"));
    chip(head.loadedTons, QStringLiteral("LoadedTons"));
    chip(head.loadedValue, QStringLiteral("LoadedValue"), true);
    chip(head.pending, QStringLiteral("Pending"));
    body->addWidget(chips);

    if (!head.warning.isEmpty()) {
        QLabel* warning = Styling::label(head.warning, TextRole::bodySmall, card);
        warning->setObjectName(QStringLiteral("StatementWarning"));
        warning->setProperty("tone", QStringLiteral("danger"));
        warning->setWordWrap(true);
        body->addWidget(warning);
    }
    body->addWidget(Styling::divider(Qt::Horizontal, card));
}

void _fillLine(const StatementRow& row, Card* card) {
    const StatementLine& entry = row.line;
    auto* line = new ListRow({.title = _lineTitle(row), .subtitle = _lineSubtitle(entry), .compact = true}, card);
    line->setObjectName(QStringLiteral("StatementLine"));
    line->setLeading(_badge(entry.number, row.swatch, line));
    // The amount needs both the right to see prices and a price on this truck. It is tons times
    // price: 20 tons at 150 come to 3000 before formatting.
    if (row.prices && entry.price) {
        QLabel* amount = Styling::label(Fmt::amount(entry.tons * *entry.price), TextRole::labelLarge, line);
        amount->setObjectName(QStringLiteral("LineAmount"));
        // A truck not loaded yet still shows its amount, but faded to 38% opacity.
        if (!entry.loaded) {
            QColor grey = Styling::theme(card).scheme().onSurface;
            grey.setAlphaF(0.38);
            // The HexArgb form keeps the alpha; the default name of a colour drops it, and the
            // text would come out solid.
            amount->setStyleSheet(QStringLiteral("color: %1;").arg(grey.name(QColor::HexArgb)));
        }
        line->setTrailing(amount);
    }
    card->body()->addWidget(line);
}

// A row's widget: its piece of the card, in the room the list leaves around the cards.
QWidget* _rowWidget(const StatementRow& row, QWidget* parent) {
    auto* slot = new QWidget(parent);
    auto* room = new QVBoxLayout(slot);
    room->setContentsMargins(kRoomSides, row.listStart ? kRoomTop : 0, kRoomSides,
                             row.cardEnd ? (row.listEnd ? kRoomBottom : kRoomBetweenCards) : 0);
    const bool head = row.kind == StatementRow::Kind::head;
    auto* card = new Card(slot, 0);
    card->setObjectName(head ? QStringLiteral("StatementCard") : QStringLiteral("StatementCardPart"));
    // A slice stays open towards its neighbours in the same card. For a head and two trucks the
    // pairs are (false, true), (true, true) and (true, false), so only the outer ends are closed.
    card->setOpenEdges(!head, !row.cardEnd);
    // The top padding depends on the kind of row and so belongs to the height measured for its
    // shape. The bottom padding depends on the place, which is why _roomOf counts it.
    card->body()->setContentsMargins(kCardInset, head ? kCardInset : kCardSpacing, kCardInset, row.cardEnd ? kCardInset : 0);
    card->body()->setSpacing(kCardSpacing);
    if (head) {
        _fillHead(row.head, card);
    } else {
        _fillLine(row, card);
    }
    room->addWidget(card);
    return slot;
}

}  // namespace

QList<StatementRow> StatementRow::of(const QList<PlanStatement>& statements, const StatusBook& statuses,
                                     bool canSeePrices) {
    QList<StatementRow> rows;
    // One head plus the lines of each statement: statements with 3 and 0 trucks give 4 + 1 = 5
    // rows, so the list is allocated once.
    qsizetype count = 0;
    for (const PlanStatement& statement : statements) count += 1 + statement.lines().size();
    rows.reserve(count);
    QHash<QString, std::pair<QString, QColor>> looks;  // by status id: its name and colour
    for (const PlanStatement& statement : statements) {
        StatementRow& top = rows.emplace_back();
        top.kind = Kind::head;
        // The period's first day keeps the key the same when the figures change, so the list can
        // recognise the row after an update.
        top.key = u"p:"_s + statement.progress().period.start.toString(Qt::ISODate);
        top.head = _headOf(statement, canSeePrices);
        top.cardEnd = statement.lines().isEmpty();
        for (const StatementLine& entry : statement.lines()) {
            // Each status id is looked up in the book once, and later trucks reuse the result. An
            // id the book lacks gets an empty name and grey, which is remembered as well.
            auto look = looks.constFind(entry.truck.statusId);
            if (look == looks.cend()) {
                const std::optional<DeliveryStatus> status = statuses[entry.truck.statusId];
                look = looks.insert(entry.truck.statusId,
                                    {status ? status->nameAr : QString(),
                                     status ? DeliveryStatusVisuals::swatch(*status) : QColor(0x9E, 0x9E, 0x9E)});
            }
            StatementRow& row = rows.emplace_back();
            row.kind = Kind::line;
            row.key = entry.truck.id;  // a truck's id, never a period's "p:" key
            row.line = entry;
            row.statusName = look->first;
            row.swatch = look->second;
            row.prices = canSeePrices;
        }
        // This is the statement's last truck, or its head when it has none; either way the card
        // gets closed.
        rows.last().cardEnd = true;
    }
    // With a single row both flags land on it. The test is needed because first() and last()
    // require a list that is not empty.
    if (!rows.isEmpty()) {
        rows.first().listStart = true;
        rows.last().listEnd = true;
    }
    return rows;
}

// The callbacks use model_ and heights_, which are constructed only after the base class, so the
// base must not run them from its own constructor.
PlanStatementList::PlanStatementList(QWidget* parent)
    : VisibleRowsView([this](int row) { return make(row); }, [](QWidget*, int) { return false; },
                      [this](int row, int width) { return heightOf(row, width); }, parent),
      model_(new KeyedListModel<StatementRow>([](const StatementRow& row) { return row.key; },
                                              [](const StatementRow& row) {
                                                  return row.kind == StatementRow::Kind::head
                                                             ? row.head.period
                                                             : _lineTitle(row) + u'\n' + _lineSubtitle(row.line);
                                              },
                                              this)) {
    setObjectName(QStringLiteral("StatementList"));
    setModel(model_);
}

// The top row is recognised by its key, so a key that changed for the same truck or period would
// lose the reader's place.
void PlanStatementList::setRows(const QList<StatementRow>& rows) {
    // A new truck in a newer period leaves the rows in view where they are.
    keepingTopRow([this](int row) { return model_->record(row).key; }, [&] { model_->setRecords(rows); });
}

void PlanStatementList::resizeEvent(QResizeEvent* event) {
    VisibleRowsView::resizeEvent(event);
    // A change of height alone wraps no text, so it asks for no new measuring.
    if (event->size().width() != event->oldSize().width()) heights_.measureSoon();  // the rows wrap anew at the width
}

// Registers the widget under the same key and shape that heightOf asks with, so its real height
// can take the place of the guess.
QWidget* PlanStatementList::make(int row) {
    const StatementRow& record = model_->record(row);
    QWidget* made = _rowWidget(record, viewport());
    heights_.made(made, record.key, _shapeOf(record), _roomOf(record));
    return made;
}

// For a truck row with nothing measured yet the guess is 54: inside a card it takes 0 + 54 = 54,
// and as the last row of the list 30 + 54 = 84.
int PlanStatementList::heightOf(int row, int width) const {
    const StatementRow& record = model_->record(row);
    // Measured without the room of its place, so that a row of the same shape elsewhere is a good guess.
    return _roomOf(record) + heights_.heightOf(record.key, _shapeOf(record), width,
                                               record.kind == StatementRow::Kind::head ? kGuessedHead : kGuessedLine);
}


}  // namespace tarvesk
