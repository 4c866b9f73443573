#include "receipt_ocr/date_paths.h"

#include "base/core/utils/text_parsing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvesk {
namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr int kMinDigits = 6;   // a day, a month and a year of two digits at the least
constexpr int kMaxDigits = 11;  // eight, and room for separators read as digits

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

double logOf(float p) { return std::log(std::max(double(p), 1e-30)); }

}  // namespace

DatePaths::DatePaths(const QStringList& dictionary)
    : dictionary_(dictionary) {
    space_ = int(dictionary.size()) + 1;
    const auto symbolsOf = [&](const QString& chars) {
        std::vector<int> symbols;
        for (const QChar c : chars) {
            const qsizetype at = dictionary.indexOf(QString(c));
            if (at >= 0) symbols.push_back(int(at) + 1);
        }
        return symbols;
    };
    digits_ = symbolsOf(QStringLiteral(u"0123456789٠١٢٣٤٥٦٧٨٩"));
    const Position digit{digits_};
    const Position optionalDigit{digits_, true};
    const Position two{symbolsOf(QStringLiteral(u"2٢"))};
    const Position zero{symbolsOf(QStringLiteral(u"0٠"))};
    const Position space{{space_}};

    std::vector<Pattern> patterns;
    for (const QChar separator : QStringLiteral(u"/-.")) {
        const Position s{symbolsOf(QString(separator))};
        if (s.classes.empty()) continue;
        patterns.push_back({digit, optionalDigit, s, digit, optionalDigit, s, two, zero, digit, digit});
        patterns.push_back({two, zero, digit, digit, s, digit, optionalDigit, s, digit, optionalDigit});
    }
    const size_t numeric = patterns.size();
    for (const char* month : kMonths) {
        Pattern p{digit, optionalDigit, space};
        for (const char* c = month; *c; ++c) p.push_back({symbolsOf(QString(QChar(*c)).toUpper() + QChar(*c))});
        p.insert(p.end(), {space, two, zero, digit, digit});
        patterns.push_back(std::move(p));
    }

    for (size_t k = 0; k < patterns.size(); ++k) {
        // The numeric patterns' nodes and positions come first, so that a search without month names
        // runs over a prefix of the tables.
        if (k == numeric) {
            numericNodes_ = int(nodes_.size());
            numericPositions_ = int(nodesAt_.size());
        }
        const Pattern& pattern = patterns[k];
        if (std::any_of(pattern.begin(), pattern.end(), [](const Position& p) { return p.classes.empty(); })) continue;
        const int base = int(nodesAt_.size());
        const int n = int(pattern.size());
        for (int i = 0; i < n; ++i) {
            std::vector<int> before;
            // The start, or the position before, or the one before that across an optional digit.
            for (int j = i - 1; j >= -1; --j) {
                before.push_back(j < 0 ? -1 : base + j);
                if (j < 0 || !pattern[j].optional) break;
            }
            before_.push_back(std::move(before));
            bool last = true;
            for (int j = i + 1; j < n; ++j) last = last && pattern[j].optional;
            final_.push_back(last);
            nodesAt_.emplace_back();
            for (const int symbol : pattern[i].classes) {
                nodesAt_.back().push_back(int(nodes_.size()));
                nodes_.push_back({base + i, symbol});
            }
        }
    }
}

bool DatePaths::isDigit(int symbol) const { return std::find(digits_.begin(), digits_.end(), symbol) != digits_.end(); }

// Viterbi through the patterns over frames [from, to], in the recogniser's own rules: a symbol's run of
// frames, a blank between two alike. States: one per node (its symbol showing), one per position (a
// blank after it) and the start.
double DatePaths::bestPath(std::span<const float> scores, int classes, int from, int to, bool months,
                           QString& spelt) const {
    const int nodes = months ? int(nodes_.size()) : numericNodes_;
    const int positions = months ? int(nodesAt_.size()) : numericPositions_;
    const int start = nodes + positions;
    const int states = start + 1;
    std::vector<double> now(states, kNone);
    std::vector<double> next(states, kNone);
    std::vector<double> logs(classes);
    now[start] = 0;
    const int frames = to - from + 1;
    std::vector<int> back(size_t(frames) * states, -1);
    // The best and second best node showing at each position, for entering a node of another symbol.
    std::vector<int> first(positions);
    std::vector<int> second(positions);

    for (int f = 0; f < frames; ++f) {
        const float* p = scores.data() + size_t(from + f) * classes;
        int* came = back.data() + size_t(f) * states;
        for (int k = 0; k < classes; ++k) logs[k] = logOf(p[k]);
        const double blank = logs[0];
        for (int q = 0; q < positions; ++q) {
            first[q] = second[q] = -1;
            for (const int n : nodesAt_[q]) {
                if (first[q] < 0 || now[n] > now[first[q]]) {
                    second[q] = first[q];
                    first[q] = n;
                } else if (second[q] < 0 || now[n] > now[second[q]]) {
                    second[q] = n;
                }
            }
        }
        next[start] = now[start] + blank;
        came[start] = start;
        for (int q = 0; q < positions; ++q) {
            const int self = nodes + q;
            int best = self;
            if (first[q] >= 0 && now[first[q]] > now[best]) best = first[q];
            next[self] = now[best] + blank;
            came[self] = best;
        }
        for (int n = 0; n < nodes; ++n) {
            const Node& node = nodes_[n];
            int best = n;
            const auto consider = [&](int s) {
                if (s >= 0 && now[s] > now[best]) best = s;
            };
            for (const int q : before_[node.position]) {
                if (q < 0) {
                    consider(start);
                    continue;
                }
                consider(nodes + q);
                // Straight from a node of the same symbol the two would merge into one.
                consider(first[q] >= 0 && nodes_[first[q]].symbol != node.symbol ? first[q] : second[q]);
            }
            next[n] = now[best] + (node.symbol < classes ? logs[node.symbol] : kNone);
            came[n] = best;
        }
        std::swap(now, next);
    }

    int best = -1;
    for (int q = 0; q < positions; ++q) {
        if (!final_[q]) continue;
        for (const int s : nodesAt_[q])
            if (best < 0 || now[s] > now[best]) best = s;
        if (best < 0 || now[nodes + q] > now[best]) best = nodes + q;
    }
    if (best < 0 || now[best] == kNone) return kNone;

    std::vector<int> path(frames);
    for (int f = frames - 1, s = best; f >= 0; --f) {
        path[f] = s;
        s = back[size_t(f) * states + s];
    }
    spelt.clear();
    for (int f = 0; f < frames; ++f) {
        if (path[f] < nodes && (f == 0 || path[f - 1] != path[f]))
            spelt += TextRecognition::symbolText(dictionary_, nodes_[path[f]].symbol);
    }
    return now[best];
}

std::optional<QString> DatePaths::mend(std::span<const float> scores, int classes,
                                       const std::vector<GreedyRun>& runs) const {
    if (nodes_.empty() || classes <= 0) return std::nullopt;
    const int steps = int(scores.size() / size_t(classes));
    const int n = int(runs.size());
    QString text;
    int count = 0;
    int firstDigit = -1;
    int lastDigit = -1;
    for (int i = 0; i < n; ++i) {
        if (runs[i].last >= steps) return std::nullopt;
        text += TextRecognition::symbolText(dictionary_, runs[i].symbol);
        if (!isDigit(runs[i].symbol)) continue;
        ++count;
        if (firstDigit < 0) firstDigit = i;
        lastDigit = i;
    }
    if (count < kMinDigits || count > kMaxDigits || TextParsing::extractDate(text)) return std::nullopt;

    // The date's frames: from its first digit to its last, or one symbol wider on a side where a letter
    // or a mark touches it ("202s"). The cheapest of the four spans wins.
    const auto touches = [&](int i) { return i >= 0 && i < n && runs[i].symbol != space_; };
    double cheapest = kMaxCost;
    std::optional<QString> mended;
    for (const int left : {firstDigit, firstDigit - 1}) {
        if (left != firstDigit && !touches(left)) continue;
        for (const int right : {lastDigit, lastDigit + 1}) {
            if (right != lastDigit && !touches(right)) continue;
            const int from = left > 0 ? runs[left - 1].last + 1 : 0;
            const int to = right + 1 < n ? runs[right + 1].first - 1 : steps - 1;
            // A month's name needs a space or a letter where the greedy reading has one.
            bool months = false;
            for (int i = left; i <= right; ++i) {
                const int symbol = runs[i].symbol;
                months =
                    months || symbol == space_ || TextRecognition::symbolText(dictionary_, symbol).front().isLetter();
            }
            QString spelt;
            const double path = bestPath(scores, classes, from, to, months, spelt);
            if (path == kNone) continue;
            // The greedy path's likelihood over the same frames: each frame's best score.
            double asRead = 0;
            for (int t = from; t <= to; ++t) {
                const float* p = scores.data() + size_t(t) * classes;
                asRead += logOf(*std::max_element(p, p + classes));
            }
            if (asRead - path > cheapest) continue;
            QString whole;
            for (int i = 0; i < left; ++i) whole += TextRecognition::symbolText(dictionary_, runs[i].symbol);
            whole += spelt;
            for (int i = right + 1; i < n; ++i) whole += TextRecognition::symbolText(dictionary_, runs[i].symbol);
            if (!TextParsing::extractDate(whole)) continue;
            cheapest = asRead - path;
            mended = whole;
        }
    }
    return mended;
}

}  // namespace tarvesk
