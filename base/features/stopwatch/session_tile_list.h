#pragma once

#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/keyed_list_model.h"
#include "base/features/widgets/line_fit.h"
#include "base/features/widgets/row_height.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarvesk {

class ListRow;

// One session's tile as the day's list shows it.
struct SessionTileLook {
    QString id;
    QString title;
    QString net;
    QStringList rest;  // the subtitle's parts after the net
    AppIcon icon = AppIcon::timer;
    std::optional<QColor> iconColor;
    bool excluded = false;

    QString subtitle() const { return (QStringList{net} + rest).join(QStringLiteral(" · ")); }
    // All but the net, which moves every second.
    bool sameShape(const SessionTileLook& other) const;
    bool operator==(const SessionTileLook&) const = default;
};

// The day's sessions as tiles (ListRow "SessionTile_<id>", a chevron at the end), 12 pixels apart, made
// only for the tiles in the page's view. A tick that moves only the nets updates the tiles in place.
class SessionTileList : public VisibleRowsView {
    Q_OBJECT

public:
    using Open = std::function<void(const QString& sessionId)>;

    SessionTileList(Open open, QWidget* parent);
    ~SessionTileList() override;

    void setTiles(const QList<SessionTileLook>& tiles);
    int tileCount() const { return model_->rowCount(); }

private:
    static constexpr int kGap = 12;
    // The heights kept before they are measured afresh (the nets of running tiles move every minute).
    static constexpr qsizetype kMaxKeptHeights = 50'000;

    QWidget* makeSlot(int row);
    bool showIn(QWidget* slot, int row);
    ListRow* makeTile(const SessionTileLook& look, QWidget* parent) const;
    // A tile's height: measured once it is made, else guessed from a made tile of its shape.
    int heightOf(int row, int width);
    void noteHeight(const SessionTileLook& look);
    // Sets the ruler to the width: the room of the texts and a one-line tile's height.
    void fitRuler(int width);
    // The tile's height at the width, without the gap after it.
    int tileHeight(const SessionTileLook& look, int width);

    Open open_;
    KeyedListModel<SessionTileLook>* model_;
    // Measures what a tile would take; never shown.
    std::unique_ptr<ListRow> ruler_;
    std::optional<LineFit> titleFit_;  // in the fonts of the ruler's texts
    std::optional<LineFit> subtitleFit_;
    int rulerWidth_ = -1;
    int textWidth_ = 0;
    int oneLineHeight_ = 0;
    QHash<QString, int> heights_;  // by width, title and subtitle
    MeasuredHeights measured_;     // of the made tiles, by id and by shape
};

}  // namespace tarvesk
