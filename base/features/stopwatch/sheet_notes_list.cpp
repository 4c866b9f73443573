/*
 * Turns a list of texts into keyed records and answers the row view when it asks to make a label,
 * show another text in it or tell a row's height. Exact heights come from one hidden label, the
 * ruler, and are paid for only by notes that have a widget; the other rows get a guess learned
 * from those. When a made note turns out taller or shorter than its guess, the view is told to lay
 * out again. The ruler, its room and both height stores hold for one width at a time or carry the
 * width with them, so fitRuler comes before any measuring.
 */
#include "base/features/stopwatch/sheet_notes_list.h"

#include "base/features/widgets/row_height.h"
#include "base/features/widgets/styling.h"

#include <QLabel>

namespace tarvesk {

namespace {

// Rows and ruler are both made here: a measured height holds for a shown note only while the two
// are styled alike.
QLabel* sheetNoteLabel(const QString& text, QWidget* parent) {
    auto* label = Styling::label(text, TextRole::bodyMedium, parent);
    label->setObjectName(QStringLiteral("SheetNote"));
    label->setWordWrap(true);
    return label;
}

}  // namespace

SheetNotesList::SheetNotesList(QWidget* parent)
    : VisibleRowsView([this](int row) { return makeNote(row); },
                      [this](QWidget* widget, int row) { return showNote(widget, row); },
                      [this](int row, int width) { return noteHeight(row, width); }, parent),
      model_(new KeyedListModel<SheetNote>([](const SheetNote& note) { return note.key; },
                                           [](const SheetNote& note) { return note.text; }, this)) {
    setObjectName(QStringLiteral("SheetNotes"));
    setFocusPolicy(Qt::NoFocus);  // lines of text, as the labels they are
    setRowGap(kGap);
    setModel(model_);
}

SheetNotesList::~SheetNotesList() = default;

void SheetNotesList::setNotes(const QStringList& notes) {
    QList<SheetNote> records;
    records.reserve(notes.size());
    // The key is the place, so a changed text at place 3 is still record "3" with new contents,
    // not one note removed and another added.
    for (qsizetype i = 0; i < notes.size(); ++i) records << SheetNote{QString::number(i), notes.at(i)};
    model_->setRecords(records);
}

QWidget* SheetNotesList::makeNote(int row) {
    const QString& text = model_->record(row).text;
    noteMade(text);
    return sheetNoteLabel(text, viewport());
}

bool SheetNotesList::showNote(QWidget* widget, int row) {
    auto* label = static_cast<QLabel*>(widget);
    const QString& text = model_->record(row).text;
    if (label->text() != text) {
        label->setText(text);
        noteMade(text);
    }
    return true;
}

namespace {

// Notes of about the same length mostly take as many lines.
QString shapeOf(const QString& text) { return QString::number(text.size() / 16); }

}  // namespace

int SheetNotesList::noteHeight(int row, int width) {
    // Thousands of pauses a day: only the made notes are measured, the others take a guess.
    fitRuler(width);
    if (width != guessWidth_) {
        // A new width: the made notes are measured at it.
        guessWidth_ = width;
        for (QWidget* made : madeWidgets()) {
            const QString text = static_cast<QLabel*>(made)->text();
            guesses_.note(text, shapeOf(text), width, measuredHeight(text, width));
        }
    }
    const QString& text = model_->record(row).text;
    // Texts of 40 and 47 characters share the shape "2", one of 48 has "3"; with nothing to go by,
    // the guess falls back on one line.
    return guesses_.heightOf(text, shapeOf(text), width, oneLineHeight_);
}

void SheetNotesList::noteMade(const QString& text) {
    const int width = viewport()->width();
    fitRuler(width);
    // Read before the measured height is noted below, or the comparison at the end could meet the
    // new height instead of the guess the layout used.
    const int guessed = guesses_.heightOf(text, shapeOf(text), width, oneLineHeight_);
    const int height = measuredHeight(text, width);
    if (guesses_.size() > kMaxKeptHeights) guesses_ = MeasuredHeights();
    guesses_.note(text, shapeOf(text), width, height);
    // Laid out again only when the guess was wrong.
    if (height != guessed) heightsChanged();
}

void SheetNotesList::fitRuler(int width) {
    if (!ruler_) {
        ruler_.reset(sheetNoteLabel(QStringLiteral("x"), nullptr));
        ruler_->setAttribute(Qt::WA_DontShowOnScreen);
        ruler_->setLayoutDirection(layoutDirection());
        // The style sets the font on polishing, so this comes before the font is taken for the
        // fit.
        ruler_->ensurePolished();
        fit_.emplace(ruler_->font());
    }
    if (width != rulerWidth_) {
        // The last long note measured may still be in the ruler, and would give a one-line height
        // of several lines.
        ruler_->setText(QStringLiteral("x"));
        oneLineHeight_ = rowHeightAt(ruler_.get(), width);
        ruler_->resize(width, oneLineHeight_);
        room_ = ruler_->contentsRect().width() - 1;
        rulerWidth_ = width;
    }
}

int SheetNotesList::measuredHeight(const QString& text, int width) {
    fitRuler(width);
    // The line break keeps width and text apart: without it, width 12 with "05" and width 120 with
    // "5" would share a key.
    const QString key = QString::number(width) + u'\n' + text;
    const auto known = heights_.constFind(key);
    if (known != heights_.constEnd()) return *known;
    if (heights_.size() > kMaxKeptHeights) heights_.clear();
    // Most notes fit on one line: measured then, not laid out.
    int height = oneLineHeight_;
    // The cheap test goes first, the true text width second, and only a text failing both is laid
    // out in the ruler.
    if (!fit_->surelyFits(text, room_) && ruler_->fontMetrics().horizontalAdvance(text) > room_) {
        ruler_->setText(text);
        height = rowHeightAt(ruler_.get(), width);
    }
    heights_.insert(key, height);
    return height;
}

}  // namespace tarvesk
