#pragma once

#include "receipt_ocr/date_paths.h"
#include "receipt_ocr/text_detection.h"
#include "receipt_ocr/text_recognition.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

namespace tarvesk {

// The loaded detector and recogniser with their dictionary. The calls are synchronous and costly: run
// them on a worker thread, one call at a time per instance (the nets are not reentrant).
class OcrModels {
public:
    static constexpr int kBatch = 6;
    static constexpr double kDarkPage = 0.35;  // share of dark pixels from which a photo is read inverted too

    // Throws FormatError when a model cannot be read.
    OcrModels(const QByteArray& detector, const QByteArray& recogniser, QStringList dictionary);
    ~OcrModels();

    // Text boxes on the photo; a largely dark one is read inverted as well.
    std::vector<TextBox> detect(const RgbImage& photo) const;
    // At most kBatch strips of similar shape.
    std::vector<RecognizedText> recogniseBatch(std::span<const RgbImage* const> strips, double stretch) const;
    // Any number of strips, in batches of similar aspect; results in the strips' order.
    std::vector<RecognizedText> recognise(const std::vector<RgbImage>& strips, double stretch) const;

    // Strip indexes grouped into batches: by aspect ratio, narrowest first, kBatch at a time.
    static std::vector<std::vector<size_t>> batches(const std::vector<RgbImage>& strips);

    const QStringList& dictionary() const { return dictionary_; }

private:
    std::vector<TextBox> detectAsIs(const RgbImage& photo) const;

    struct Nets;
    std::unique_ptr<Nets> nets_;
    QStringList dictionary_;
    DatePaths dates_;
};

}  // namespace tarvesk
