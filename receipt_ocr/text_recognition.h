#pragma once

#include "receipt_ocr/rgb_image.h"
#include "receipt_ocr/text_detection.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace tarvesk {

struct RecognizedText {
    QString text;
    double confidence = 0;  // mean winning score of the emitted symbols, 0 when none
};

// One symbol of a greedy reading: the frames its run won and its winning score on the first of them.
struct GreedyRun {
    int symbol;  // the recogniser's class: 0 is the blank, k the dictionary's k-th entry
    int first;
    int last;
    float score;
};

// The recogniser's side: upright strips cut from the photo, batched at height 48, decoded greedily.
struct TextRecognition {
    static constexpr int kHeight = 48;
    static constexpr int kMinBatchWidth = 320;
    static constexpr int kMaxStripWidth = 2400;
    static constexpr int kMinContrast = 40;  // below it a strip holds no text to tell from its ground

    static RgbImage crop(const RgbImage& image, const TextBox& box);
    // The recogniser knows dark text on a light ground: a strip of light text on a dark ground (a dark
    // phone screen, a heading band) comes back inverted, any other as it is.
    static bool lightOnDark(const RgbImage& strip);
    static RgbImage darkOnLight(RgbImage strip);
    static int targetWidth(const RgbImage& strip, double stretch);
    static ModelInput input(std::span<const RgbImage* const> strips, double stretch);
    // Each frame's best class, repeats within a run and blanks dropped.
    static std::vector<GreedyRun> greedyRuns(std::span<const float> values, int classes, qsizetype offset, int steps);
    static RecognizedText decode(const std::vector<GreedyRun>& runs, const QStringList& dictionary);
    // A class's text: its dictionary entry, a space for the class past the dictionary.
    static QString symbolText(const QStringList& dictionary, int symbol);

    static int digitCount(const QString& text);
    static bool hasArabic(const QString& text);
    // The recogniser reads left to right across the photo; Arabic runs come out reversed. Reversing the
    // whole text and then each run of digits and Latin letters again restores the logical order. Applied
    // twice it gives the text back, so the training tool labels its strips with it too.
    static QString visualToLogical(const QString& text);
    // Of two readings of one strip: the one that holds a date, else the one with more digits, else the surer.
    static RecognizedText bestDigitReading(const RecognizedText& current, const RecognizedText& other);
};

}  // namespace tarvesk
