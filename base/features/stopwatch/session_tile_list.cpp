/*
 * Shows a day's sessions as clickable tiles and tells the view how tall each row is, whether or
 * not its widget exists yet. setTiles passes the looks to the model, and the base view calls back
 * through the three functions given at construction: make a widget for a row, show a row in an
 * existing widget, or give a row's height. Making and re-showing both end in noteHeight, which
 * records the real height. The measuring is done on one hidden ruler tile, and fitRuler has to set
 * it to a width before the one-line height and text room can be used for that width.
 */
#include "base/features/stopwatch/session_tile_list.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace tarvesk {

// Everything that makeTile fixes at creation is compared here, so a true result means only the
// subtitle may need changing. A net going from "12:04" to "12:05" still gives true, while a
// changed title or a different id gives false. A new field that makeTile uses must be added here
// too, or reused tiles would keep its old value.
bool SessionTileLook::sameShape(const SessionTileLook& other) const {
    return id == other.id && title == other.title && rest == other.rest && icon == other.icon &&
           iconColor == other.iconColor && excluded == other.excluded;
}

namespace {

// A tile that keeps the look it shows.
class SessionTile : public ListRow {
public:
    SessionTile(const SessionTileLook& look, QWidget* parent)
        : ListRow({.title = look.title, .subtitle = look.subtitle(), .icon = look.icon, .iconColor = look.iconColor},
                  parent),
          look_(look) {}
    const SessionTileLook& look() const { return look_; }
    // The new look is kept along with the subtitle, so the next sameShape check compares against
    // what is on screen.
    void showNet(const SessionTileLook& look) {
        look_ = look;
        setSubtitle(look.subtitle());
    }

private:
    SessionTileLook look_;
};

}  // namespace

// The callbacks reach the base class before model_ exists, and they read model_ when called. The
// model is therefore attached only in the body, once it has been built. It is a child of this
// list, which deletes it.
SessionTileList::SessionTileList(Open open, QWidget* parent)
    : VisibleRowsView([this](int row) { return makeSlot(row); },
                      [this](QWidget* slot, int row) { return showIn(slot, row); },
                      [this](int row, int width) { return heightOf(row, width); }, parent),
      open_(std::move(open)),
      model_(new KeyedListModel<SessionTileLook>([](const SessionTileLook& look) { return look.id; },
                                                 [](const SessionTileLook& look) { return look.title; }, this)) {
    setObjectName(QStringLiteral("SessionTiles"));
    setRowGap(kGap);
    setModel(model_);
}

// Defined here because the header only forward declares ListRow, and destroying the ruler's
// unique_ptr needs the complete type.
SessionTileList::~SessionTileList() = default;

void SessionTileList::setTiles(const QList<SessionTileLook>& tiles) { model_->setRecords(tiles); }

QWidget* SessionTileList::makeSlot(int row) {
    const SessionTileLook& look = model_->record(row);
    noteHeight(look);
    return makeTile(look, viewport());
}

// Reuses a made tile if only the net differs, and returns false otherwise, leaving the tile
// untouched. The cast holds because makeSlot creates nothing but SessionTile widgets. The height
// is noted again since a longer net can wrap the subtitle.
bool SessionTileList::showIn(QWidget* widget, int row) {
    auto* tile = static_cast<SessionTile*>(widget);
    const SessionTileLook& look = model_->record(row);
    if (!tile->look().sameShape(look)) return false;
    tile->showNet(look);
    noteHeight(look);
    return true;
}

// Builds both the visible tiles and the ruler, so the two are measured and shown with the same
// parts.
ListRow* SessionTileList::makeTile(const SessionTileLook& look, QWidget* parent) const {
    auto* tile = new SessionTile(look, parent);
    tile->setObjectName(QStringLiteral("SessionTile_") + look.id);
    tile->setProperty("excluded", look.excluded);
    tile->setClickable(true);
    if (look.excluded) {
        // Struck through in the outline colour.
        QLabel* title = tile->findChild<QLabel*>(QStringLiteral("ListRowTitle"));
        title->setStyleSheet(QStringLiteral("color: %1; text-decoration: line-through;")
                                 .arg(Styling::theme(this).scheme().outline.name()));
    }
    auto* chevron = new QLabel(tile);
    chevron->setPixmap(
        AppIcons::pixmap(AppIcon::chevronForward, 20, SignalColors::of(this).inkMuted, devicePixelRatioF()));
    tile->setTrailing(chevron);
    if (open_) {
        // The handler holds its own copies of the id and the callback, because look refers to a
        // model record that may be gone by the time of the click. With the tile as context, the
        // connection ends when the tile is destroyed.
        const QString id = look.id;
        const Open open = open_;
        connect(tile, &ListRow::clicked, tile, [open, id] { open(id); });
    }
    return tile;
}

namespace {

// Tiles with as many parts after the net mostly take the same height.
QString shapeOf(const SessionTileLook& look) { return QString::number(look.rest.size()); }

}  // namespace

int SessionTileList::heightOf(int row, int width) {
    // Thousands of tiles a day: only the made ones are measured, the others take a guess.
    fitRuler(width);
    const SessionTileLook& look = model_->record(row);
    return measured_.heightOf(look.id, shapeOf(look), width, oneLineHeight_);
}

// The height the view was working with is read before the new one is recorded, as the comparison
// at the end needs it. For example, a guess of 64 against a measured 84 calls heightsChanged,
// while 64 against 64 does nothing.
void SessionTileList::noteHeight(const SessionTileLook& look) {
    const int width = viewport()->width();
    fitRuler(width);
    const QString shape = shapeOf(look);
    const int laidOut = measured_.heightOf(look.id, shape, width, oneLineHeight_);
    const int height = tileHeight(look, width);
    // Days of sessions browsed one after another: the kept heights are let go of past a bound.
    if (measured_.size() > kMaxKeptHeights) measured_ = MeasuredHeights();
    measured_.note(look.id, shape, width, height);
    // Laid out again only when the guess was wrong: a row made as guessed costs no second layout.
    if (height != laidOut) heightsChanged();
}

void SessionTileList::fitRuler(int width) {
    // Called for each height query, so it returns at once while the width stays the same.
    if (ruler_ && width == rulerWidth_) return;
    if (!ruler_) {
        SessionTileLook sample;
        sample.title = sample.net = QStringLiteral("x");
        ruler_.reset(makeTile(sample, nullptr));
        ruler_->setAttribute(Qt::WA_DontShowOnScreen);
        // The ruler has no parent to inherit a direction from, so it takes the list's. It is
        // polished before its label fonts are read below, so that style rules have been applied to
        // them.
        ruler_->setLayoutDirection(layoutDirection());
        ruler_->ensurePolished();
    }
    auto* title = ruler_->findChild<QLabel*>(QStringLiteral("ListRowTitle"));
    auto* subtitle = ruler_->findChild<QLabel*>(QStringLiteral("ListRowSubtitle"));
    if (!titleFit_) {
        titleFit_.emplace(title->font());
        subtitleFit_.emplace(subtitle->font());
    }
    const auto heightAt = [&](int w) {
        return std::max(ruler_->minimumHeight(), ruler_->hasHeightForWidth() ? ruler_->heightForWidth(w)
                                                                              : ruler_->sizeHint().height());
    };
    if (width != rulerWidth_) {
        // The room the texts have at this width, and a tile's height when neither wraps.
        title->setText(QStringLiteral("x"));
        ruler_->setSubtitle(QStringLiteral("x"));
        oneLineHeight_ = heightAt(width);
        ruler_->resize(width, oneLineHeight_);
        // Forces the layout to run now, as the title's width would otherwise still be the one from
        // before the resize.
        ruler_->layout()->activate();
        textWidth_ = title->contentsRect().width();
        rulerWidth_ = width;
    }
}

int SessionTileList::tileHeight(const SessionTileLook& look, int width) {
    fitRuler(width);
    auto* title = ruler_->findChild<QLabel*>(QStringLiteral("ListRowTitle"));
    auto* subtitle = ruler_->findChild<QLabel*>(QStringLiteral("ListRowSubtitle"));
    const auto heightAt = [&](int w) {
        return std::max(ruler_->minimumHeight(), ruler_->hasHeightForWidth() ? ruler_->heightForWidth(w)
                                                                              : ruler_->sizeHint().height());
    };
    // The key holds all that the measurement varies with, so sessions with equal texts at one
    // width share an entry. Each new net makes a new key, which is why the table is emptied once
    // it passes its bound.
    const QString key = QString::number(width) + u'\n' + look.title + u'\n' + look.subtitle();
    const auto known = heights_.constFind(key);
    if (known != heights_.constEnd()) return *known;
    if (heights_.size() > kMaxKeptHeights) heights_.clear();
    // Most tiles fit on one line each: the text is measured then, not laid out.
    const int room = textWidth_ - 1;
    const QString shownSubtitle = look.subtitle();
    // The exact text width is measured only when surelyFits can't settle it. With textWidth_ at
    // 300 the room is 299, so a text measured at 300 is laid out rather than taken as fitting.
    const auto fits = [room](LineFit& fit, const QLabel* label, const QString& text) {
        return fit.surelyFits(text, room) || label->fontMetrics().horizontalAdvance(text) <= room;
    };
    if (fits(*titleFit_, title, look.title) && fits(*subtitleFit_, subtitle, shownSubtitle)) {
        heights_.insert(key, oneLineHeight_);
        return oneLineHeight_;
    }
    // At least one text may wrap, so both are put into the ruler and its layout gives the height.
    // They can stay there, since fitRuler puts its own "x" back before measuring a new width.
    title->setText(look.title);
    ruler_->setSubtitle(look.subtitle());
    const int height = heightAt(width);
    heights_.insert(key, height);
    return height;
}

}  // namespace tarvesk
