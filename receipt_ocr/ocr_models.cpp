/*
 * Runs two ONNX networks through OpenCV's dnn module and turns their raw floats into text boxes
 * and readings. Both networks go through run(), which hands back the output flattened together
 * with its shape; callers take the sizes they need from the end of that shape. Strips are sorted
 * into groups of similar aspect, read one group at a time and put back in the caller's order. Each
 * strip's scores are used twice, for the greedy text and for a possible mended date.
 */
#include "receipt_ocr/ocr_models.h"

#include "base/core/errors/app_errors.h"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <numeric>

namespace tarvesk {
namespace {

// A cv::Exception and an empty net both end in the same FormatError, so callers have one failure
// to handle.
cv::dnn::Net netFrom(const QByteArray& bytes) {
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.constData(), size_t(bytes.size()));
        if (!net.empty()) return net;
    } catch (const cv::Exception&) {
    }
    throw FormatError(QStringLiteral(u"تعذر تحميل نموذج القراءة على الجهاز."));
}

struct Output {
    std::vector<float> values;
    std::vector<int> shape;
};

// The Mat wraps input.data without copying it, so the input must hold batch * 3 * height * width
// floats and stay alive until the run is over.
Output run(cv::dnn::Net& net, ModelInput& input) {
    const int dims[] = {input.batch, 3, input.height, input.width};
    const cv::Mat blob(4, dims, CV_32F, input.data.data());
    net.setInput(blob);
    const cv::Mat out = net.forward();
    Output result;
    result.shape.assign(out.size.p, out.size.p + out.dims);
    // Reading total() floats from one pointer needs unbroken memory; a clone provides that when
    // the output has gaps between rows.
    const cv::Mat flat = out.isContinuous() ? out : out.clone();
    result.values.assign(flat.ptr<float>(), flat.ptr<float>() + flat.total());
    return result;
}

}  // namespace

struct OcrModels::Nets {
    cv::dnn::Net detector;
    cv::dnn::Net recogniser;
};

// Members are initialised in declaration order, so dates_ is built from the member dictionary_;
// the parameter has already been moved from by then.
OcrModels::OcrModels(const QByteArray& detector, const QByteArray& recogniser, QStringList dictionary)
    : nets_(std::make_unique<Nets>(Nets{netFrom(detector), netFrom(recogniser)})),
      dictionary_(std::move(dictionary)),
      dates_(dictionary_) {}

// Defined here because unique_ptr can destroy Nets only where the struct is complete.
OcrModels::~OcrModels() = default;

std::vector<TextBox> OcrModels::detectAsIs(const RgbImage& photo) const {
    ModelInput input = TextDetection::input(photo);
    const Output out = run(nets_->detector, input);
    const int mapHeight = out.shape[out.shape.size() - 2];
    const int mapWidth = out.shape.back();
    return TextDetection::boxes(out.values, photo.height, photo.width, mapHeight, mapWidth);
}

std::vector<TextBox> OcrModels::detect(const RgbImage& photo) const {
    std::vector<TextBox> boxes = detectAsIs(photo);
    // The detector knows dark text on light ground: on a largely dark photo (a dark phone screen) the
    // light text is found on the inverted photo, and what it adds is kept.
    if (TextDetection::darkShare(photo) >= kDarkPage)
        boxes = TextDetection::merged(std::move(boxes), detectAsIs(photo.inverted()));
    return boxes;
}

std::vector<RecognizedText> OcrModels::recogniseBatch(std::span<const RgbImage* const> strips, double stretch) const {
    ModelInput input = TextRecognition::input(strips, stretch);
    const Output out = run(nets_->recogniser, input);
    const int steps = out.shape[out.shape.size() - 2];
    const int classes = out.shape.back();
    std::vector<RecognizedText> texts;
    for (size_t j = 0; j < strips.size(); ++j) {
        // Strips lie one after another: with 40 steps and 100 classes, strip 2 covers the 4000
        // floats from index 8000.
        const std::span<const float> strip =
            std::span(out.values).subspan(j * steps * classes, size_t(steps) * classes);
        const std::vector<GreedyRun> runs = TextRecognition::greedyRuns(strip, classes, 0, steps);
        RecognizedText text = TextRecognition::decode(runs, dictionary_);
        // A mended date replaces the text alone; the confidence stays that of the greedy reading.
        if (std::optional<QString> date = dates_.mend(strip, classes, runs)) text.text = *date;
        texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<RecognizedText> OcrModels::recognise(const std::vector<RgbImage>& strips, double stretch) const {
    std::vector<RecognizedText> results(strips.size());
    for (const std::vector<size_t>& group : batches(strips)) {
        std::vector<const RgbImage*> items;
        for (const size_t i : group) items.push_back(&strips[i]);
        const std::vector<RecognizedText> texts = recogniseBatch(items, stretch);
        // texts follows the group's order, and group[j] is the strip's index in the caller's list.
        for (size_t j = 0; j < group.size(); ++j) results[group[j]] = texts[j];
    }
    return results;
}

std::vector<std::vector<size_t>> OcrModels::batches(const std::vector<RgbImage>& strips) {
    std::vector<size_t> order(strips.size());
    std::iota(order.begin(), order.end(), 0);
    const auto aspect = [&](size_t i) { return double(strips[i].width) / strips[i].height; };
    // Indexes are sorted, not images: at equal heights, widths 300, 100 and 200 give the order 1,
    // 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return aspect(a) < aspect(b); });
    std::vector<std::vector<size_t>> groups;
    // The min keeps the last group inside the list: 14 strips make groups of 6, 6 and 2, and no
    // strips make no groups.
    for (size_t first = 0; first < order.size(); first += kBatch)
        groups.emplace_back(order.begin() + first, order.begin() + std::min(order.size(), first + kBatch));
    return groups;
}

}  // namespace tarvesk
