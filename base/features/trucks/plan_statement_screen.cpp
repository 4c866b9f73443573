#include "base/features/trucks/plan_statement_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/theme/app_theme.h"
#include "base/core/trucks/plan_period_text.h"
#include "base/core/utils/fmt.h"
#include "base/data/services/tables/truck_tables.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/styling.h"
#include "base/providers/session/session_values.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {
namespace {

// A small round badge with the line's number in white on the status colour.
QLabel* _badge(int number, const QColor& colour, QWidget* parent) {
    constexpr int size = 26;
    auto* badge = new QLabel(parent);
    badge->setObjectName(QStringLiteral("LineBadge"));
    badge->setFixedSize(size, size);
    const qreal dpr = badge->devicePixelRatioF();
    QPixmap picture(QSize(size, size) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.setPen(Qt::white);
    painter.setFont(figureFont(12, true));
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(number));
    painter.end();
    badge->setPixmap(picture);
    return badge;
}

QLabel* _centredText(const QString& text, QWidget* parent, const QString& name) {
    QLabel* label = Styling::label(text, TextRole::bodyLarge, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

PlanStatementScreen::PlanStatementScreen(Client client, ClientPlan plan, QWidget* parent)
    : QWidget(parent),
      scope_(ContainerAnchor::of(parent), this),
      client_(std::move(client)),
      plan_(std::move(plan)) {
    setObjectName(QStringLiteral("PlanStatementScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral(u"كشف ") + client_.nameAr, this);
    if (PageStack::of(parent) != nullptr) bar->showBackButton();
    // Disabled until there are statements to export.
    exportMenu_ = new ExportMenuButton(scope_.container(), {}, bar);
    bar->addAction(exportMenu_);
    column->addWidget(bar);
    body_ = new QVBoxLayout();
    column->addLayout(body_, 1);
    scope_.watch(canSeePricesProvider, [this](bool) { refresh(); });
    scope_.watch(planBookProvider, [this](const AsyncValue<PlanBook>&) { refresh(); });
}

QList<PlanStatement> PlanStatementScreen::statements(const PlanBook& book, const ClientPlan& plan, bool canSeePrices) {
    QList<PlanStatement> list;
    const QList<PlanSlot> periods = book.ledger.slotsOf(plan);
    std::optional<double> planPrice;
    if (canSeePrices && plan.id && book.planPrices.contains(*plan.id)) planPrice = book.planPrices.value(*plan.id);
    const QHash<QString, double> truckPrices = canSeePrices ? book.truckPrices : QHash<QString, double>();
    for (auto slot = periods.crbegin(); slot != periods.crend(); ++slot) {
        list << PlanStatement::of(book.ledger, *slot, book.statuses, planPrice, truckPrices);
    }
    return list;
}

QString PlanStatementScreen::baseName(const Client& client, const PlanStatement& statement) {
    return QStringLiteral(u"كشف ") + client.nameAr + u' ' + statement.progress().period.start.toString(Qt::ISODate);
}

QString PlanStatementScreen::sheetName(int position, int count) {
    if (count == 1) return QStringLiteral(u"كشف الخطة");
    return QStringLiteral(u"الفترة ") + QString::number(count - position);
}

void PlanStatementScreen::refresh() {
    const AsyncValue<PlanBook> book = scope_.container().read(planBookProvider);
    const bool canSeePrices = scope_.container().read(canSeePricesProvider);
    // While the book reloads the cards it showed stay.
    if (book.isRefreshing() && content_ != nullptr && canSeePrices == pricesShown_) return;
    // The status book gives the lines their names and colours, on screen and in the exports.
    if (book.hasValue() && content_ != nullptr && canSeePrices == pricesShown_ && !shown_.isEmpty() &&
        book.value().statuses.statuses() == statusesShown_) {
        const QList<PlanStatement> next = statements(book.value(), plan_, canSeePrices);
        const auto same = [](const PlanStatement& a, const PlanStatement& b) {
            return a.progress() == b.progress() && a.lines() == b.lines() && a.planPrice() == b.planPrice();
        };
        if (std::equal(next.begin(), next.end(), shown_.begin(), shown_.end(), same)) return;  // nothing to redraw
    }
    pricesShown_ = canSeePrices;
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    shown_.clear();
    statusesShown_.clear();
    if (!book.hasValue()) {
        refreshExportMenu(StatusBook{});
        if (book.hasError()) {
            content_ = _centredText(QStringLiteral(u"تعذر تحميل الكشف: ") + friendlyError(book.error()), this,
                                    QStringLiteral("StatementError"));
        } else {
            auto* busy = new QProgressBar(this);
            busy->setObjectName(QStringLiteral("StatementLoading"));
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setMaximumWidth(160);
            content_ = busy;
        }
        body_->addWidget(content_, 1, Qt::AlignCenter);
        return;
    }
    shown_ = statements(book.value(), plan_, canSeePrices);
    statusesShown_ = book.value().statuses.statuses();
    refreshExportMenu(book.value().statuses);
    if (shown_.isEmpty()) {
        content_ = _centredText(QStringLiteral(u"لا توجد عربيات محسوبة على هذه الخطة بعد."), this,
                                QStringLiteral("StatementEmpty"));
        body_->addWidget(content_, 1);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("StatementList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(16, 12, 16, 16);
    cards->setSpacing(12);
    for (const PlanStatement& statement : std::as_const(shown_))
        cards->addWidget(card(statement, book.value(), canSeePrices));
    cards->addStretch();
    scroll->setWidget(list);
    content_ = scroll;
    body_->addWidget(content_, 1);
}

// One sheet per period, newest first; the picture is the newest period alone.
void PlanStatementScreen::refreshExportMenu(const StatusBook& statuses) {
    ExportMenuActions actions;
    if (!shown_.isEmpty()) {
        QList<ExportTable> tables;
        const int count = int(shown_.size());
        for (int i = 0; i < count; ++i) {
            tables << TruckTables::planStatementTable(shown_[i], client_, statuses, pricesShown_, sheetName(i, count));
        }
        const ExportTable newest = TruckTables::planStatementTable(shown_.first(), client_, statuses, pricesShown_);
        actions = tableExportActions(this, scope_.container(), baseName(client_, shown_.first()), tables, newest);
    }
    exportMenu_->setActions(std::move(actions));
}

QWidget* PlanStatementScreen::card(const PlanStatement& statement, const PlanBook& book, bool canSeePrices) {
    const AppTheme theme = Styling::theme(this);
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("StatementCard"));
    QVBoxLayout* body = card->body();
    body->setSpacing(6);
    const PlanProgress& progress = statement.progress();
    QLabel* period = Styling::label(planPeriodText(progress), TextRole::titleSmall, card);
    period->setObjectName(QStringLiteral("StatementPeriod"));
    body->addWidget(period);
    QString figures = progress.label() + QStringLiteral(" · ") + progress.equivalent();
    if (canSeePrices && statement.planPrice())
        figures += QStringLiteral(u" · سعر الطن ") + Fmt::amount(*statement.planPrice());
    QLabel* line = Styling::label(figures, TextRole::bodyMedium, card);
    line->setObjectName(QStringLiteral("StatementFigures"));
    line->setWordWrap(true);
    body->addWidget(line);

    auto* chips = new QWidget(card);
    auto* flow = new FlowLayout(chips, 16, 4);
    const auto chip = [&](const QString& text, const QString& name, bool strong = false) {
        QLabel* label = Styling::label(text, TextRole::labelLarge, chips);
        label->setObjectName(name);
        if (strong) label->setStyleSheet(QStringLiteral("font-weight: 600;"));
        flow->addWidget(label);
    };
    chip(QStringLiteral(u"محمّل: ") + QString::number(statement.loaded().size()) + QStringLiteral(u" عربية"),
         QStringLiteral("LoadedCount"));
    chip(Fmt::amount(statement.loadedTons()) + QStringLiteral(u" طن"), QStringLiteral("LoadedTons"));
    if (canSeePrices) {
        chip(QStringLiteral(u"القيمة: ") + Fmt::amount(statement.loadedValue()) + QStringLiteral(u" جنيه"),
             QStringLiteral("LoadedValue"), true);
    }
    if (statement.pending() > 0)
        chip(QStringLiteral(u"لم تُحمّل: ") + QString::number(statement.pending()), QStringLiteral("Pending"));
    body->addWidget(chips);

    QStringList warnings;
    if (statement.estimated() > 0) {
        warnings << QString::number(statement.estimated()) + QStringLiteral(u" بدون وزن (محسوبة ") +
                        Fmt::amount(statement.defaultTons()) + QStringLiteral(u" طن)");
    }
    if (canSeePrices && statement.unpriced() > 0) {
        warnings << QString::number(statement.unpriced()) + QStringLiteral(u" بدون سعر (خارج القيمة)");
    }
    if (!warnings.isEmpty()) {
        QLabel* warning = Styling::label(warnings.join(QStringLiteral(" · ")), TextRole::bodySmall, card);
        warning->setObjectName(QStringLiteral("StatementWarning"));
        warning->setProperty("tone", QStringLiteral("danger"));
        warning->setWordWrap(true);
        body->addWidget(warning);
    }
    body->addWidget(Styling::divider(Qt::Horizontal, card));

    for (const StatementLine& entry : statement.lines()) {
        const std::optional<DeliveryStatus> status = book.statuses[entry.truck.statusId];
        const QString title = Fmt::dayAr(entry.truck.scheduledDate) + u' ' + Fmt::date(entry.truck.scheduledDate) +
                              QStringLiteral(" · ") + (status ? status->nameAr : QString());
        QStringList parts{Fmt::amount(entry.tons) +
                          (entry.estimated ? QStringLiteral(u" طن (تقديري)") : QStringLiteral(u" طن"))};
        if (!entry.truck.truckPlate.isEmpty()) parts << entry.truck.truckPlate;
        if (!entry.truck.driverName.isEmpty()) parts << entry.truck.driverName;
        auto* row = new ListRow({.title = title, .subtitle = parts.join(QStringLiteral(" · ")), .compact = true}, card);
        row->setObjectName(QStringLiteral("StatementLine"));
        row->setLeading(
            _badge(entry.number, status ? DeliveryStatusVisuals::swatch(*status) : QColor(0x9E, 0x9E, 0x9E), row));
        if (canSeePrices && entry.price) {
            QLabel* amount = Styling::label(Fmt::amount(entry.tons * *entry.price), TextRole::labelLarge, row);
            amount->setObjectName(QStringLiteral("LineAmount"));
            if (!entry.loaded) {
                QColor grey = theme.scheme().onSurface;
                grey.setAlphaF(0.38);
                amount->setStyleSheet(QStringLiteral("color: %1;").arg(grey.name(QColor::HexArgb)));
            }
            row->setTrailing(amount);
        }
        body->addWidget(row);
    }
    return card;
}

}  // namespace tarvesk
