/*
 * The tests build recogniser scores by hand, turn them into greedy runs, and check whether the
 * date mender finds a better reading in the runner-up scores. A case is written as text plus a few
 * doubtful frames, which scoresOf flattens into one row of class scores per step. The result is
 * either the whole mended text or no value, which means the greedy reading stands. The class
 * numbering here has to match the one the mender derives from the same dictionary.
 */
#include "receipt_ocr/date_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tarvesk {
namespace {

// One frame of the recogniser's scores: the winning symbol ("" is the blank) and, under it, a runner-up
// with its share.
struct Frame {
    QString top;
    // Null means no runner-up at all; an empty but non-null string would name the blank.
    QString runner = {};
    float share = 0;
};

const QStringList kDictionary = [] {
    QStringList symbols;
    for (const QChar c : QStringLiteral(u"0123456789٠١٢٣٤٥٦٧٨٩/-.sOoCcTtREFDae:")) symbols << QString(c);
    return symbols;
}();
// Relies on kDictionary being defined above it, since globals in one source file are initialised
// in order.
const int kClasses = int(kDictionary.size()) + 2;  // the blank, the dictionary, a space

// The blank is 0, the space is last, and a dictionary symbol is its index plus one, so "0" is 1
// and "9" is 10. A symbol missing from the dictionary also comes out as 0, so the cases must use
// only symbols listed there.
int classOf(const QString& symbol) {
    if (symbol.isEmpty()) return 0;
    if (symbol == QStringLiteral(" ")) return kClasses - 1;
    return int(kDictionary.indexOf(symbol)) + 1;
}

// Every written frame is followed by a clear blank, so that repeated symbols stay apart.
std::vector<float> scoresOf(const std::vector<Frame>& frames) {
    std::vector<float> scores;
    const auto add = [&](const Frame& f) {
        std::vector<float> one(kClasses, 0.0005f);
        // The runner-up's share is taken from the winner: 0.35 leaves 0.60, so the greedy reading
        // still picks the top symbol.
        one[classOf(f.top)] = 0.95f - f.share;
        if (!f.runner.isNull()) one[classOf(f.runner)] = f.share;
        scores.insert(scores.end(), one.begin(), one.end());
    };
    for (const Frame& f : frames) {
        add(f);
        add({});
    }
    return scores;
}

std::optional<QString> mendedBy(const DatePaths& dates, const std::vector<float>& scores, int classes) {
    // Each step holds one score per class, so "08" with its two blanks is 4 steps.
    const int steps = int(scores.size()) / classes;
    return dates.mend(scores, classes, TextRecognition::greedyRuns(scores, classes, 0, steps));
}

std::vector<Frame> plain(const QString& text) {
    std::vector<Frame> frames;
    for (const QChar c : text) frames.push_back({QString(c)});
    return frames;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DatePaths, MendsDatesTheScoresHoldAndLeavesTheRest) {
    const DatePaths dates(kDictionary);
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        std::optional<QString> mended;
    };
    // In the first case the greedy reading is "0801-2025", and the "-" at 0.35 under the blank
    // restores "08-01-2025". The hardly held separator has 0.001, barely above the 0.0005 every
    // class gets. With 40 and 13, neither number can be the day while the other is the month. A
    // date that already reads well gives no value, not a copy of itself.
    const std::vector<Case> cases{
        {"a separator scored under the blank", plain("08") + std::vector<Frame>{{"", "-", 0.35f}} + plain("01-2025"),
         QStringLiteral("08-01-2025")},
        {"a letter for the year's last digit", plain("26/06/202") + std::vector<Frame>{{"s", "5", 0.3f}},
         QStringLiteral("26/06/2025")},
        {"separators read as Arabic-Indic zeros",
         plain(QStringLiteral(u"٢٠٢٥")) + std::vector<Frame>{{QStringLiteral(u"٠"), "-", 0.3f}} +
             plain(QStringLiteral(u"٠٥")) + std::vector<Frame>{{QStringLiteral(u"٠"), "-", 0.3f}} +
             plain(QStringLiteral(u"٠١")),
         QStringLiteral(u"٢٠٢٥-٠٥-٠١")},
        {"a month's first letter read as a zero",
         plain("14 ") + std::vector<Frame>{{"0", "O", 0.3f}} + plain("ct 2024"), QStringLiteral("14 Oct 2024")},
        {"the label before the date is kept",
         plain("Date: 06") + std::vector<Frame>{{"T", "/", 0.3f}} + plain("08/2025"),
         QStringLiteral("Date: 06/08/2025")},
        {"a separator the scores hardly hold", plain("08") + std::vector<Frame>{{"", "-", 0.001f}} + plain("01-2025"),
         std::nullopt},
        {"a date already read", plain("08/01/2025") + std::vector<Frame>{{"", "1", 0.4f}}, std::nullopt},
        {"a reference", plain("REF56665883"), std::nullopt},
        {"a phone number", plain("01083178462"), std::nullopt},
        {"no day and month in either order", plain("40") + std::vector<Frame>{{"", "/", 0.35f}} + plain("13/2025"),
         std::nullopt},
        {"too few digits", plain("12") + std::vector<Frame>{{"", "/", 0.35f}} + plain("05"), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<float> scores = scoresOf(c.frames);
        EXPECT_EQ(mendedBy(dates, scores, kClasses), c.mended) << c.what;
    }
}

TEST(DatePaths, NothingToMendWithoutTheSymbolsOrTheScores) {
    const DatePaths letters(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    // Four classes fit the blank, two letters and the space, and 16 scores make 4 steps, but this
    // dictionary has no digits or separators to build a date from.
    EXPECT_EQ(mendedBy(letters, std::vector<float>(16, 0.1f), 4), std::nullopt);
    const DatePaths dates(kDictionary);
    EXPECT_EQ(mendedBy(dates, {}, kClasses), std::nullopt);
    // A reading whose runs reach past the scores given.
    std::vector<float> scores = scoresOf(plain("08") + std::vector<Frame>{{"", "-", 0.35f}} + plain("01-2025"));
    const std::vector<GreedyRun> runs = TextRecognition::greedyRuns(scores, kClasses, 0, int(scores.size()) / kClasses);
    // The reading has 10 written frames and 10 blanks, so the runs span 20 steps while the halved
    // scores cover only 10.
    scores.resize(scores.size() / 2);
    EXPECT_EQ(dates.mend(scores, kClasses, runs), std::nullopt);
}

}  // namespace
}  // namespace tarvesk
