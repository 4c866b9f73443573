#include "base/features/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace tarvesk {

// Qt keeps the joining form of an Arabic letter before the ellipsis with a zero-width joiner, which can
// make its elided text a pixel or two wider than asked: narrow the request until it really fits.
QString elidedLine(const QFontMetrics& metrics, const QString& text, int width) {
    QString elided = metrics.elidedText(text, Qt::ElideRight, width);
    for (int room = width - 1; room > 0 && metrics.horizontalAdvance(elided) > width; --room) {
        elided = metrics.elidedText(text, Qt::ElideRight, room);
    }
    return elided;
}

namespace {

// A text of one paragraph narrower than the width stands whole, on one line: no need to shape it again to
// cut it. (At exactly the width, the rounding of its advance could hide a cut.)
bool _fitsWhole(const QString& text, int advance, int width) {
    const bool oneParagraph = !text.contains(u'\n') && !text.contains(QChar::LineSeparator) && !text.contains(u'\x9c');
    return oneParagraph && advance < width;
}

QString _fit(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetrics metrics(font);
    if (maxLines <= 1 || width <= 0) return elidedLine(metrics, text, std::max(width, 0));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        if (i == maxLines - 1 && end < text.length()) {
            lines << elidedLine(metrics, text.mid(line.textStart()), width);
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines.join(u'\n');
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent, int maxLines)
    : QLabel(parent),
      maxLines_(std::max(1, maxLines)) {
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    setToolTip({});
    // The same text again fits as it did: no new fit, and no new layout of the whole page above it.
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    forgetFit();
    refit();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int lines = std::min(maxLines_, std::max(1, static_cast<int>(full_.count(u'\n')) + 1));
    return {fullAdvance() + margins.left() + margins.right() + 4,
            metrics.height() * lines + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.height() + margins.top() + margins.bottom()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forgetFit();
        refit();
        updateGeometry();
    }
}

int ElidedLabel::fullAdvance() const {
    if (!advance_) advance_ = QFontMetrics(font()).horizontalAdvance(full_);
    return *advance_;
}

void ElidedLabel::forgetFit() {
    advance_.reset();
    fittedWidth_.reset();
}

void ElidedLabel::refit() {
    // Fitted once it has a width of its own (a label made for a row is fitted when the row is laid out, not
    // first at the default size), and once for each width: it is resized a few times to the same one.
    if (!testAttribute(Qt::WA_Resized)) return;
    const int width = contentsRect().width();
    if (fittedWidth_ == width) return;
    fittedWidth_ = width;
    const bool whole = _fitsWhole(full_, fullAdvance(), width);
    const QString fitted = whole ? (maxLines_ > 1 ? full_.trimmed() : full_) : _fit(full_, font(), width, maxLines_);
    if (fitted != text()) setText(fitted);
    const int lines = static_cast<int>(fitted.count(u'\n')) + 1;
    setMinimumHeight(QFontMetrics(font()).height() * lines + contentsMargins().top() + contentsMargins().bottom());
}

}  // namespace tarvesk
