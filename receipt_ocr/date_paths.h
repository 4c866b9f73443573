#pragma once

#include "receipt_ocr/text_recognition.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace tarvesk {

// A date the recogniser nearly read: a separator scored just under a blank or a digit ("13032026",
// "٢٠٢٥٠٠٥٠٠١"), a "5" just under an "s". Of the paths through one strip's scores that spell a
// well-formed date (day, month and year with one separator, year first or last, or a day, an English
// month and a year), the likeliest one is taken for the greedy reading's digits when it costs little
// against them. A strip that already holds a date, or too few or too many digits for one, is left as
// read.
class DatePaths {
public:
    // Log-likelihood the date's path may fall short of the greedy one, summed over the date's frames.
    static constexpr double kMaxCost = 6.0;

    explicit DatePaths(const QStringList& dictionary);

    // scores: the softmax outputs of one strip, a row of classes a frame (class 0 the blank, the class
    // after the dictionary a space); runs: its greedy reading. The mended reading, or none.
    std::optional<QString> mend(std::span<const float> scores, int classes, const std::vector<GreedyRun>& runs) const;

private:
    struct Position {
        std::vector<int> classes;
        bool optional = false;
    };
    using Pattern = std::vector<Position>;
    struct Node {
        int position;
        int symbol;
    };

    double bestPath(std::span<const float> scores, int classes, int from, int to, bool months, QString& spelt) const;
    bool isDigit(int symbol) const;

    QStringList dictionary_;
    int space_ = -1;
    std::vector<int> digits_;
    // The patterns flattened: for every position of every pattern its nodes (one per allowed symbol),
    // the positions that may come before it and whether a date may end there.
    std::vector<std::vector<int>> nodesAt_;
    std::vector<std::vector<int>> before_;  // -1 for the start
    std::vector<bool> final_;
    std::vector<Node> nodes_;
    int numericNodes_ = 0;  // the patterns without a month's name come first
    int numericPositions_ = 0;
};

}  // namespace tarvesk
