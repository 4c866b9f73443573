#pragma once

#include "base/features/widgets/keyed_list_model.h"
#include "base/features/widgets/line_fit.h"
#include "base/features/widgets/row_height.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLabel;

namespace tarvesk {

struct SheetNote {
    QString key;  // its place: the notes follow the sessions, so a tick changes a note where it is
    QString text;
    bool operator==(const SheetNote&) const = default;
};

// The sheet's notes under its grid (the count, then a line a pause), each a wrapped label
// ("SheetNote"), 12 pixels apart, made only for the notes in the page's view.
class SheetNotesList : public VisibleRowsView {
    Q_OBJECT

public:
    explicit SheetNotesList(QWidget* parent);
    ~SheetNotesList() override;

    void setNotes(const QStringList& notes);
    int noteCount() const { return model_->rowCount(); }
    QString noteText(int row) const { return model_->record(row).text; }

private:
    static constexpr int kGap = 12;
    // The heights kept before they are measured afresh (an open pause's minutes move on).
    static constexpr qsizetype kMaxKeptHeights = 50'000;

    QWidget* makeNote(int row);
    bool showNote(QWidget* widget, int row);
    // A note's height: measured when it is made, else guessed from a made note of its text or its length.
    int noteHeight(int row, int width);
    void noteMade(const QString& text);
    // Sets the ruler to the width: the room of the text and a one-line note's height.
    void fitRuler(int width);
    int measuredHeight(const QString& text, int width);

    KeyedListModel<SheetNote>* model_;
    // Measures what a note would take; never shown.
    std::unique_ptr<QLabel> ruler_;
    std::optional<LineFit> fit_;  // in the ruler's font
    int rulerWidth_ = -1;
    int room_ = 0;
    int oneLineHeight_ = 0;
    QHash<QString, int> heights_;  // by width and text
    MeasuredHeights guesses_;      // of the made notes, by text and by length
    int guessWidth_ = -1;          // the width the made notes were measured at
};

}  // namespace tarvesk
