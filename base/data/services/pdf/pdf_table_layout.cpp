#include "base/data/services/pdf/pdf_table_layout.h"

#include <QChar>
#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

namespace tarvesk {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Word {
    double left = 0;
    double right = 0;
    bool rightToLeft = false;
    QString text;
};

struct Line {
    double top = 0;
    double bottom = 0;
    QList<PdfGlyph> glyphs;  // by left
    QList<Word> words;
};

struct Span {
    double start = 0;
    double end = 0;
};

bool isArabicLetter(char16_t c) {
    return (c >= 0x0621 && c <= 0x064A) || (c >= 0x066E && c <= 0x06D3) || (c >= 0xFB50 && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFC);
}

bool hasArabic(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isArabicLetter(c.unicode()); });
}

const QHash<char16_t, QString>& presentationForms() {
    static const QHash<char16_t, QString> table = [] {
        QHash<char16_t, QString> forms;
        for (char16_t c = 0xFE80; c <= 0xFEFC; ++c) {
            const QString decomposed = QChar(c).decomposition();
            if (!decomposed.isEmpty()) forms.insert(c, decomposed);
        }
        // Ligatures of other letter pairs (such as sheen-reh) are left by some producers as their
        // presentation form; they read as their letters too. Forms that decompose with a space
        // (vowel marks shown alone) stay as they are.
        for (char16_t c = 0xFB50; c <= 0xFDFF; ++c) {
            const QString decomposed = QChar(c).decomposition();
            if (!decomposed.isEmpty() && !decomposed.contains(u' ')) forms.insert(c, decomposed);
        }
        for (char16_t c = 0xFBFC; c <= 0xFBFF; ++c) forms.insert(c, QStringLiteral(u"ي"));
        for (char16_t c = 0xFB8E; c <= 0xFB91; ++c) forms.insert(c, QStringLiteral(u"ك"));
        for (char16_t c = 0xFBA6; c <= 0xFBAD; ++c) forms.insert(c, QStringLiteral(u"ه"));
        forms.insert(0x0640, QString());
        return forms;
    }();
    return table;
}

bool isArabicIndicDigit(char16_t c) { return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9); }

// Arabic-Indic numbers joined by a hyphen or a plus are laid out right to left, as bidi orders them:
// "٠٨-٠٣" is drawn "٠٣-٠٨". Numbers joined by "/", "." or ":" stay one number and keep their order.
QString numbersInWrittenOrder(const QString& drawn) {
    // Most words hold no such number: a scan for its two kinds of character spares them the expression.
    const bool digit =
        std::any_of(drawn.cbegin(), drawn.cend(), [](QChar c) { return isArabicIndicDigit(c.unicode()); });
    if (!digit || !(drawn.contains(u'-') || drawn.contains(u'+'))) return drawn;
    static const QRegularExpression joined(QStringLiteral(
        u"[٠-٩۰-۹](?:[/.,:،٫٬]?[٠-٩۰-۹])*(?:[-+][٠-٩۰-۹](?:[/.,:،٫٬]?[٠-٩۰-۹])*)+"));
    static const QRegularExpression pieces(QStringLiteral(u"[-+]|[^-+]+"));
    if (!drawn.contains(joined)) return drawn;
    QString out;
    qsizetype done = 0;
    for (auto it = joined.globalMatch(drawn); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += drawn.mid(done, m.capturedStart() - done);
        QStringList parts;
        for (auto p = pieces.globalMatch(m.captured()); p.hasNext();) parts.prepend(p.next().captured());
        out += parts.join(QString());
        done = m.capturedEnd();
    }
    return out + drawn.mid(done);
}

bool hasVisibleCode(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x1F && c.unicode() != 0xFFFE; });
}

bool sameBox(const PdfGlyph& a, const PdfGlyph& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Normalised, visible glyphs; glyphs drawn in the very same box (ligature parts) become one.
QList<PdfGlyph> clean(const QList<PdfGlyph>& glyphs, QList<PdfGlyph>* spaces = nullptr) {
    static const QStringList alefs{QStringLiteral(u"ا"), QStringLiteral(u"أ"), QStringLiteral(u"إ"),
                                   QStringLiteral(u"آ")};
    QList<PdfGlyph> kept;
    kept.reserve(glyphs.size());
    for (const PdfGlyph& glyph : glyphs) {
        const QString t = PdfTableLayout::normalizeArabic(glyph.text).trimmed();
        if (t.isEmpty()) {
            if (spaces && !glyph.text.isEmpty() && glyph.text.trimmed().isEmpty()) spaces->append(glyph);
            continue;
        }
        if (!hasVisibleCode(t)) continue;
        if (!(glyph.right > glyph.left) || !(glyph.bottom > glyph.top)) continue;
        if (!kept.isEmpty() && sameBox(kept.last(), glyph)) {
            PdfGlyph& last = kept.last();
            last.text = (t == u"ل" && alefs.contains(last.text)) ? t + last.text : last.text + t;
            continue;
        }
        kept.append(PdfGlyph{t, glyph.left, glyph.top, glyph.right, glyph.bottom});
    }
    return kept;
}

// The glyphs in lines from the top, each line's glyphs sorted by left.
QList<Line> lines(QList<PdfGlyph> glyphs) {
    // Positions are sorted rather than the glyphs, and each line takes its glyphs once it is known
    // how many it has.
    PdfGlyph* const at = glyphs.data();
    QList<qsizetype> order(glyphs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [at](qsizetype a, qsizetype b) { return at[a].top < at[b].top; });
    QList<Line> result;
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const PdfGlyph& glyph = at[order[i]];
        if (result.isEmpty() || !((glyph.top + glyph.bottom) / 2 < result.last().bottom)) {
            result.append(Line{glyph.top, glyph.bottom, {}, {}});
            starts.append(i);
        }
        result.last().bottom = std::max(result.last().bottom, glyph.bottom);
    }
    starts.append(order.size());
    for (qsizetype l = 0; l < result.size(); ++l) {
        std::stable_sort(order.begin() + starts[l], order.begin() + starts[l + 1],
                         [at](qsizetype a, qsizetype b) { return at[a].left < at[b].left; });
        QList<PdfGlyph>& lineGlyphs = result[l].glyphs;
        lineGlyphs.reserve(starts[l + 1] - starts[l]);
        for (qsizetype i = starts[l]; i < starts[l + 1]; ++i) lineGlyphs.append(std::move(at[order[i]]));
    }
    return result;
}

// A word of the glyphs, sorted by left; there is at least one.
Word makeWord(std::span<const PdfGlyph> glyphs) {
    Word word{glyphs.front().left, -kInfinity, false, {}};
    qsizetype length = 0;
    for (const PdfGlyph& g : glyphs) {
        word.right = std::max(word.right, g.right);
        word.rightToLeft = word.rightToLeft || hasArabic(g.text);
        length += g.text.size();
    }
    // The glyphs' texts copied into place, Arabic from the right.
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    const auto put = [&out](const PdfGlyph& g) { out = std::copy(g.text.cbegin(), g.text.cend(), out); };
    if (word.rightToLeft) {
        std::for_each(glyphs.rbegin(), glyphs.rend(), put);
        word.text = std::move(text);
    } else {
        std::for_each(glyphs.begin(), glyphs.end(), put);
        word.text = numbersInWrittenOrder(text);
    }
    return word;
}

// Words of a line: a glyph starts a new word after a gap wider than `gap`, or when one of the
// `edges` (ruling lines) lies between it and the glyphs before it.
void buildWords(Line& line, double gap, const QList<double>& edges = {}) {
    line.words.clear();
    const std::span<const PdfGlyph> glyphs(line.glyphs.constData(), std::size_t(line.glyphs.size()));
    double farthest = -kInfinity;
    std::size_t start = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const PdfGlyph& g = glyphs[i];
        const bool ruled = std::any_of(edges.cbegin(), edges.cend(),
                                       [&](double x) { return farthest <= x + 0.5 && x - 0.5 <= g.left; });
        if (i > start && (g.left - farthest > gap || ruled)) {
            line.words.append(makeWord(glyphs.subspan(start, i - start)));
            start = i;
        }
        farthest = std::max(farthest, g.right);
    }
    if (start < glyphs.size()) line.words.append(makeWord(glyphs.subspan(start)));
}

double lineHeight(const QList<Line>& all) {
    QList<double> heights;
    heights.reserve(all.size());
    for (const Line& line : all) heights.append(line.bottom - line.top);
    std::sort(heights.begin(), heights.end());
    return heights[(3 * heights.size()) / 4];
}

bool touches(const Line& line, const Span& span) {
    return std::any_of(line.words.cbegin(), line.words.cend(),
                       [&](const Word& w) { return w.right > span.start && w.left < span.end; });
}

QList<Span> spacedColumns(const QList<const Line*>& tableLines, double g, double G) {
    QList<Span> spans;
    for (const Line* line : tableLines)
        for (const Word& w : line->words) spans.append(Span{w.left, w.right});
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    QList<Span> coverage;
    for (const Span& s : spans) {
        if (!coverage.isEmpty() && s.start < coverage.last().end + g) {
            coverage.last().end = std::max(coverage.last().end, s.end);
        } else {
            coverage.append(s);
        }
    }
    qsizetype i = 0;
    while (i + 1 < coverage.size()) {
        const Span& a = coverage[i];
        const Span& b = coverage[i + 1];
        bool apart = b.start - a.end >= G;
        if (!apart) {
            apart = std::all_of(tableLines.cbegin(), tableLines.cend(),
                                [&](const Line* line) { return touches(*line, a) == touches(*line, b); });
        }
        if (apart) {
            ++i;
        } else {
            coverage[i].end = b.end;
            coverage.removeAt(i + 1);
        }
    }
    return coverage;
}

double linePitch(const QList<const Line*>& table) {
    if (table.size() < 2) return kInfinity;
    QList<double> steps;
    for (qsizetype i = 1; i < table.size(); ++i) steps.append(table[i]->top - table[i - 1]->top);
    std::sort(steps.begin(), steps.end());
    return steps[steps.size() / 2];
}

// The vertical extent of a frame drawn around the table (two or more long vertical rules that are
// too few for columns), if there is one.
std::optional<Span> frameExtent(const QList<PdfRule>& rules, double h) {
    QList<double> xs;
    Span extent{kInfinity, -kInfinity};
    for (const PdfRule& rule : rules) {
        if (rule.bottom - rule.top < h) continue;
        if (std::none_of(xs.cbegin(), xs.cend(), [&](double x) { return std::abs(x - rule.x) <= 1.5; }))
            xs.append(rule.x);
        extent = Span{std::min(extent.start, rule.top), std::max(extent.end, rule.bottom)};
    }
    if (xs.size() < 2) return std::nullopt;
    return extent;
}

// Lines such as a centred title that span several columns are taken out while that reveals more
// columns. Only a line set apart above or below all the others (further than the others' line pitch)
// and outside the table's frame can be a title: a row of the table is never taken out, however few
// columns it fills. The search is quadratic, so very long pages keep all their lines.
QList<const Line*> tableLines(const QList<Line>& all, double g, double G, const std::optional<Span>& frame) {
    constexpr qsizetype kSearchLimit = 300;
    QList<const Line*> remaining;
    for (const Line& line : all) remaining.append(&line);
    if (remaining.size() > kSearchLimit) return remaining;
    auto mayBeTitle = [&](const QList<const Line*>& lines, qsizetype j) {
        const Line* line = lines[j];
        const double centre = (line->top + line->bottom) / 2;
        if (frame && centre >= frame->start && centre <= frame->end) return false;
        if (j > 0 && j < lines.size() - 1) return false;
        QList<const Line*> others = lines;
        others.removeAt(j);
        const double apart = j == 0 ? lines[1]->top - line->top : line->top - lines[j - 1]->top;
        return apart > 1.25 * linePitch(others);
    };
    for (int round = 0; round < 8 && remaining.size() > 2; ++round) {
        int best = int(spacedColumns(remaining, g, G).size());
        qsizetype bestIndex = -1;
        for (qsizetype j = 0; j < remaining.size(); ++j) {
            if (!mayBeTitle(remaining, j)) continue;
            QList<const Line*> others = remaining;
            others.removeAt(j);
            const QList<Span> columns = spacedColumns(others, g, G);
            const int count = int(columns.size());
            const int touched = int(std::count_if(columns.cbegin(), columns.cend(),
                                                  [&](const Span& s) { return touches(*remaining[j], s); }));
            if (count > best && count >= 2 * touched) {
                best = count;
                bestIndex = j;
            }
        }
        if (bestIndex < 0) break;
        remaining.removeAt(bestIndex);
    }
    return remaining;
}

struct Columns {
    QList<Span> spans;
    QList<const Line*> lines;
    QList<double> edges;  // the ruling lines, when the columns come from them
};

std::optional<Columns> ruledColumns(const QList<PdfRule>& rules, const QList<Line>& all, double h) {
    if (rules.isEmpty()) return std::nullopt;
    QList<PdfRule> sorted = rules;
    std::sort(sorted.begin(), sorted.end(), [](const PdfRule& a, const PdfRule& b) { return a.x < b.x; });
    struct Cluster {
        double x;
        double length;
    };
    QList<Cluster> clusters;
    double top = kInfinity;
    double bottom = -kInfinity;
    for (const PdfRule& rule : sorted) {
        top = std::min(top, rule.top);
        bottom = std::max(bottom, rule.bottom);
        if (!clusters.isEmpty() && rule.x <= clusters.last().x + 1.5) {
            clusters.last().length += rule.bottom - rule.top;
        } else {
            clusters.append(Cluster{rule.x, rule.bottom - rule.top});
        }
    }
    QList<double> positions;
    for (const Cluster& c : clusters)
        if (c.length >= h) positions.append(c.x);
    if (positions.size() < 3) return std::nullopt;
    Columns columns;
    columns.edges = positions;
    for (qsizetype i = 1; i < positions.size(); ++i) columns.spans.append(Span{positions[i - 1], positions[i]});
    for (const Line& line : all) {
        const double centre = (line.top + line.bottom) / 2;
        if (centre >= top && centre <= bottom) columns.lines.append(&line);
    }
    return columns;
}

bool isMostlyArabic(const QList<Line>& all) {
    int arabic = 0;
    int other = 0;
    for (const Line& line : all) {
        for (const Word& w : line.words) {
            if (w.rightToLeft) {
                ++arabic;
            } else if (std::any_of(w.text.cbegin(), w.text.cend(), [](QChar c) { return c.unicode() > 0x40; })) {
                ++other;
            }
        }
    }
    return arabic > other;
}

// The usual white space between one table line and the next: the space between rows when most rows
// hold one line.
double rowSpacing(const QList<const Line*>& table) {
    if (table.size() < 2) return 0;
    QList<double> gaps;
    for (qsizetype i = 1; i < table.size(); ++i) gaps.append(table[i]->top - table[i - 1]->bottom);
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}


// Arabic runs right to left; a run of other words between them keeps its own left-to-right order.
template <typename Items, typename IsRtl, typename TextOf>
QStringList readRightToLeft(const Items& itemsByLeft, IsRtl isRtl, TextOf textOf) {
    QStringList out;
    QStringList pending;
    auto flush = [&] {
        for (auto it = pending.crbegin(); it != pending.crend(); ++it) out.append(*it);
        pending.clear();
    };
    for (auto it = std::crbegin(itemsByLeft); it != std::crend(itemsByLeft); ++it) {
        if (isRtl(*it)) {
            flush();
            out.append(textOf(*it));
        } else {
            pending.append(textOf(*it));
        }
    }
    flush();
    return out;
}

// The words of a cell in the line's order, which is by left.
QString readCell(std::span<const Word* const> words) {
    if (words.empty()) return {};
    const bool anyRtl = std::any_of(words.begin(), words.end(), [](const Word* w) { return w->rightToLeft; });
    if (!anyRtl) {
        QStringList texts;
        texts.reserve(qsizetype(words.size()));
        for (const Word* w : words) texts.append(w->text);
        return texts.join(u' ');
    }
    return readRightToLeft(
               words, [](const Word* w) { return w->rightToLeft; }, [](const Word* w) { return w->text; })
        .join(u' ');
}

QString glyphText(const QList<PdfGlyph>& glyphs) {
    QString text;
    for (const PdfGlyph& g : glyphs) text += g.text;
    return numbersInWrittenOrder(text);
}

QString readWord(const QList<PdfGlyph>& glyphsByLeft) {
    return readRightToLeft(
               glyphsByLeft, [](const PdfGlyph& g) { return hasArabic(g.text); },
               [](const PdfGlyph& g) { return g.text; })
        .join(QString());
}

QString textLine(const Line& line, const QList<PdfGlyph>& spaces) {
    QList<PdfGlyph> glyphs;
    for (const PdfGlyph& g : line.glyphs) {
        // A bold word drawn twice with a small offset is read once.
        if (!glyphs.isEmpty()) {
            const PdfGlyph& last = glyphs.last();
            if (last.text == g.text && g.left - last.left < 0.4 * (last.right - last.left)) continue;
        }
        glyphs.append(g);
    }
    QList<double> spaceAt;
    for (const PdfGlyph& s : spaces) {
        const double centre = (s.top + s.bottom) / 2;
        if (centre >= line.top && centre <= line.bottom) spaceAt.append(s.left);
    }
    const double gap = std::max(0.1 * (line.bottom - line.top), 0.8);
    QList<QList<PdfGlyph>> words;
    double farthest = -kInfinity;
    for (const PdfGlyph& g : glyphs) {
        const bool spaced = std::any_of(spaceAt.cbegin(), spaceAt.cend(), [&](double x) {
            return farthest - 0.5 <= x && x <= g.left + 0.5 && g.left > farthest - 0.5;
        });
        if (words.isEmpty() || g.left - farthest > gap || spaced) words.append(QList<PdfGlyph>());
        words.last().append(g);
        farthest = std::max(farthest, g.right);
    }
    const bool anyArabic =
        std::any_of(glyphs.cbegin(), glyphs.cend(), [](const PdfGlyph& g) { return hasArabic(g.text); });
    if (!anyArabic) {
        QStringList texts;
        for (const auto& w : words) texts.append(glyphText(w));
        return texts.join(u' ');
    }
    auto wordHasArabic = [](const QList<PdfGlyph>& w) {
        return std::any_of(w.cbegin(), w.cend(), [](const PdfGlyph& g) { return hasArabic(g.text); });
    };
    auto wordText = [&](const QList<PdfGlyph>& w) { return wordHasArabic(w) ? readWord(w) : glyphText(w); };
    return readRightToLeft(words, wordHasArabic, wordText).join(u' ');
}

}  // namespace

QString PdfTableLayout::normalizeArabic(const QString& text) {
    const auto& forms = presentationForms();
    // Most texts are one character: its form is the whole answer, shared rather than copied.
    if (text.size() == 1) {
        const auto found = forms.constFind(text[0].unicode());
        return found == forms.cend() ? text : *found;
    }
    qsizetype first = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (forms.contains(text[i].unicode())) {
            first = i;
            break;
        }
    }
    if (first < 0) return text;
    QString out = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const auto found = forms.constFind(text[i].unicode());
        if (found != forms.cend()) {
            out += *found;
        } else {
            out += text[i];
        }
    }
    return out;
}

QList<QStringList> PdfTableLayout::grid(const PdfPage& page) {
    QList<Line> all = lines(clean(page.glyphs));
    if (all.isEmpty()) return {};
    const double h = lineHeight(all);
    const double g = 0.15 * h;

    // The ruled columns ask only where the lines lie, so the words are built once, after them.
    Columns columns;
    if (auto ruled = ruledColumns(page.rules, all, h)) {
        columns = std::move(*ruled);
        // Text set close to both sides of a cell border is two words, one in each cell.
        for (Line& line : all) buildWords(line, g, columns.edges);
    } else {
        for (Line& line : all) buildWords(line, g);
        const double G = 0.38 * h;
        columns.lines = tableLines(all, g, G, frameExtent(page.rules, h));
        columns.spans = spacedColumns(columns.lines, g, G);
    }
    const bool arabic = isMostlyArabic(all);
    const double pitch = linePitch(columns.lines);
    const double spacing = rowSpacing(columns.lines);
    const qsizetype n = columns.spans.size();

    QList<QStringList> rows;
    const Line* previous = nullptr;
    QVarLengthArray<const Word*, 16> inside;
    for (const Line* line : columns.lines) {
        QStringList row(n);
        for (qsizetype c = 0; c < n; ++c) {
            const Span& span = columns.spans[c];
            inside.clear();
            for (const Word& w : line->words) {
                const double centre = (w.left + w.right) / 2;
                if (centre >= span.start && centre <= span.end) inside.append(&w);
            }
            row[arabic ? n - 1 - c : c] = readCell({inside.constData(), std::size_t(inside.size())});
        }
        const qsizetype filled = std::count_if(row.cbegin(), row.cend(), [](const QString& t) { return !t.isEmpty(); });
        const bool continues =
            previous && !rows.isEmpty() && filled == 1 && row[0].isEmpty() && line->top - previous->top <= 1.6 * pitch;
        // A first cell that wraps (a long client name) sets its second line closer under the first
        // than rows stand apart; where rows stand tight that cannot be told and it stays a row.
        const bool firstCellWraps = previous && !rows.isEmpty() && filled == 1 && !row[0].isEmpty() &&
                                    !rows.last()[0].isEmpty() && spacing > 0.2 * h &&
                                    line->top - previous->bottom < 0.75 * spacing;
        previous = line;
        if (firstCellWraps) {
            rows.last()[0] += u'\n' + row[0];
            continue;
        }
        if (continues) {
            const qsizetype cell =
                std::find_if(row.cbegin(), row.cend(), [](const QString& t) { return !t.isEmpty(); }) - row.cbegin();
            QString& target = rows.last()[cell];
            target = target.isEmpty() ? row[cell] : target + u'\n' + row[cell];
            continue;
        }
        rows.append(row);
    }
    return rows;
}

QStringList PdfTableLayout::textLines(const PdfPage& page) {
    QList<PdfGlyph> spaces;
    const QList<Line> all = lines(clean(page.glyphs, &spaces));
    QStringList out;
    out.reserve(all.size());
    for (const Line& line : all) out.append(textLine(line, spaces));
    return out;
}

}  // namespace tarvesk
