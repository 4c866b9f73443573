/*
 * Turns a photo file into the receipt's text. recognize() queues each reading behind the one
 * before; read() then gets the models, finds boxes, votes on the page's rotation, reads the crops,
 * rereads those with digits and lays out the lines. The members models_, loading_ and queue_ are
 * touched outside the worker lambdas, which work on captured values and shared pointers. A reading
 * holds its own pointer to the models, so close() does not take them away from it.
 */
#include "receipt_ocr/paddle_ocr_service.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/run_off_main_thread.h"
#include "receipt_ocr/text_layout.h"

#include <QFile>

#include <algorithm>
#include <numeric>

namespace tarvesk {

namespace {

constexpr double kTall = 1.5;
constexpr double kReadingStart = 0.2;
constexpr double kReadingEnd = 0.7;
constexpr std::array<double, 2> kDigitStretches{1.25, 1.75};

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UserMessage(QStringLiteral(u"تعذر فتح الملف: ") + path);
    return file.readAll();
}

struct Detected {
    RgbImage image;
    std::vector<TextBox> boxes;
};

// With the factor 1.5, a box 20 wide counts as tall from a height of 30.
bool isTall(const TextBox& box) { return box.height() >= kTall * box.width(); }

double confidenceSum(const std::vector<RecognizedText>& texts) {
    return std::accumulate(texts.begin(), texts.end(), 0.0,
                           [](double sum, const RecognizedText& t) { return sum + t.confidence; });
}

void report(const OcrProgressCallback& onProgress, OcrProgress progress) {
    if (onProgress) onProgress(progress);
}

}  // namespace

PaddleOcrService::PaddleOcrService()
    : PaddleOcrService(Assets{}) {}

PaddleOcrService::PaddleOcrService(Assets assets)
    : assets_(std::move(assets)) {}

PaddleOcrService::~PaddleOcrService() = default;

// "a\nb\n" splits into "a", "b" and an empty piece, and only that last one goes. An empty line
// further up stays, because a symbol's place in the list decides which class it belongs to.
QStringList PaddleOcrService::parseDictionary(const QString& text) {
    QStringList symbols = text.split(u'\n');
    if (!symbols.isEmpty() && symbols.last().isEmpty()) symbols.removeLast();
    return symbols;
}

QCoro::Task<QString> PaddleOcrService::recognize(QString path, OcrProgressCallback onProgress) {
    // Tasks start at once, so the queue is taken in call order.
    const std::shared_ptr<OcrTicket> previous = queue_;
    const auto mine = std::make_shared<OcrTicket>();
    // Set before the first co_await: a call made while this one waits finds this ticket and lines
    // up behind it, so readings form a chain.
    queue_ = mine;
    if (previous) co_await previous->wait();
    try {
        QString text = co_await read(std::move(path), std::move(onProgress));
        mine->finish();
        co_return text;
    } catch (...) {
        mine->finish();  // a failed reading does not hold up the next one
        throw;
    }
}

// Takes no place in the queue; a reading that starts meanwhile joins the same loading through
// loading_.
QCoro::Task<void> PaddleOcrService::warmUp() { co_await load(); }

// Drops the service's own holds only. Clearing loading_ also tells a loading under way that its
// result is no longer to be kept.
QCoro::Task<void> PaddleOcrService::close() {
    models_.reset();
    loading_.reset();
    co_return;
}

// Three cases: the models are there and are returned, a loading is under way and is waited for, or
// this call starts one itself.
QCoro::Task<std::shared_ptr<const OcrModels>> PaddleOcrService::load() {
    // Local copies: `co_return models_` would move the models out of the member (README, coroutines
    // under GCC 12), so every reading would load them again.
    if (std::shared_ptr<const OcrModels> loaded = models_) co_return loaded;
    if (loading_) {
        // The local pointer keeps the ticket alive over the wait, since loading_ is cleared before
        // the ticket finishes.
        const std::shared_ptr<OcrTicket> loading = loading_;
        co_await loading->wait();
        // Waiters fail with the same exception as the call that did the loading.
        if (loading->error()) std::rethrow_exception(loading->error());
        if (std::shared_ptr<const OcrModels> loaded = models_) co_return loaded;
        // Closed while it loaded: load again below.
    }
    const auto loading = std::make_shared<OcrTicket>();
    loading_ = loading;
    const Assets assets = assets_;
    try {
        auto loadModels = [assets] {
            return std::make_shared<const OcrModels>(readAll(assets.detector), readAll(assets.recogniser),
                                                     parseDictionary(QString::fromUtf8(readAll(assets.dictionary))));
        };
        std::shared_ptr<const OcrModels> models = co_await runOffMainThread(std::move(loadModels));
        // After a close(), loading_ is null or holds a newer call's ticket. The models then go to
        // this caller but are not stored, so a closed service does not fill up again.
        if (loading_ == loading) {
            models_ = models;
            loading_.reset();
        }
        // Comes after models_ is set: woken waiters look there, and would start a second loading
        // if it were still empty.
        loading->finish();
        co_return models;
    } catch (...) {
        // Cleared, so that the next reading or warm-up tries again.
        if (loading_ == loading) loading_.reset();
        loading->finish(std::current_exception());
        throw;
    }
}

// Each group is a worker task of its own, so onRead can be called between groups with the running
// total: 14 strips report 6, 12 and 14.
QCoro::Task<std::vector<RecognizedText>> PaddleOcrService::readStrips(
    std::shared_ptr<const OcrModels> models, std::shared_ptr<const std::vector<RgbImage>> strips,
    std::function<void(int)> onRead, double stretch) {
    std::vector<RecognizedText> results(strips->size());
    size_t done = 0;
    const std::vector<std::vector<size_t>> groups = OcrModels::batches(*strips);
    for (const std::vector<size_t>& group : groups) {
        auto readGroup = [models, strips, group, stretch] {
            std::vector<const RgbImage*> items;
            // These pointers lead into *strips, which the lambda's captured shared pointer keeps
            // alive while the worker runs.
            for (const size_t i : group) items.push_back(&(*strips)[i]);
            return models->recogniseBatch(items, stretch);
        };
        const std::vector<RecognizedText> texts = co_await runOffMainThread(std::move(readGroup));
        for (size_t j = 0; j < group.size(); ++j) results[group[j]] = texts[j];
        done += group.size();
        if (onRead) onRead(int(done));
    }
    co_return results;
}

QCoro::Task<QString> PaddleOcrService::read(QString path, OcrProgressCallback onProgress) {
    if (!models_) report(onProgress, {OcrStage::loading, 0.0, 0, 0});
    const std::shared_ptr<const OcrModels> models = co_await load();
    report(onProgress, {OcrStage::findingText, 0.02, 0, 0});

    auto detect = [models, path] {
        Detected found{RgbImage::decode(readAll(path)), {}};
        found.boxes = models->detect(found.image);
        return found;
    };
    Detected found = co_await runOffMainThread(std::move(detect));
    auto detected = std::make_shared<const Detected>(std::move(found));
    // A reference into *detected, so it must not be used once detected has been moved into the
    // layout step.
    const std::vector<TextBox>& boxes = detected->boxes;
    // Past this point there is at least one box, so n below, by which the progress is divided, is
    // above zero.
    if (boxes.empty()) co_return QString();

    // Orientation vote: a page photographed sideways shows mostly tall boxes.
    PageRotation rotation = PageRotation::upright;
    const auto tallCount = std::count_if(boxes.begin(), boxes.end(), isTall);
    // A strict majority is needed: 5 tall boxes of 10 leave the page upright, 6 of 10 start the
    // vote.
    if (2 * tallCount > qsizetype(boxes.size())) {
        std::vector<size_t> tall;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (isTall(boxes[i])) tall.push_back(i);
        std::stable_sort(tall.begin(), tall.end(),
                         [&](size_t a, size_t b) { return boxes[a].height() > boxes[b].height(); });
        // At most the three tallest boxes vote, which limits the extra work to six strip readings.
        tall.resize(std::min<size_t>(tall.size(), 3));
        auto turnBoth = [detected, tall] {
            std::pair<std::vector<RgbImage>, std::vector<RgbImage>> turned;
            for (const size_t i : tall) {
                const RgbImage crop =
                    TextRecognition::darkOnLight(TextRecognition::crop(detected->image, detected->boxes[i]));
                turned.first.push_back(crop.rotatedCcw());
                turned.second.push_back(crop.rotatedCw());
            }
            return turned;
        };
        auto turned = co_await runOffMainThread(std::move(turnBoth));
        // Arguments named before each co_await: GCC 12 may destroy temporaries of the expression twice.
        const auto ccw = std::make_shared<const std::vector<RgbImage>>(std::move(turned.first));
        const auto cw = std::make_shared<const std::vector<RgbImage>>(std::move(turned.second));
        const std::function<void(int)> none;
        const std::vector<RecognizedText> ccwRead = co_await readStrips(models, ccw, none, kDefaultStretch);
        const std::vector<RecognizedText> cwRead = co_await readStrips(models, cw, none, kDefaultStretch);
        const double ccwSum = confidenceSum(ccwRead);
        const double cwSum = confidenceSum(cwRead);
        // The direction read with more total confidence wins, so 2.7 clockwise against 1.4 gives
        // clockwise; a tie goes to counter-clockwise.
        rotation = cwSum > ccwSum ? PageRotation::clockwise : PageRotation::counterClockwise;
    }

    auto cropAll = [detected, rotation] {
        std::vector<RgbImage> crops;
        for (const TextBox& box : detected->boxes) {
            RgbImage crop = TextRecognition::darkOnLight(TextRecognition::crop(detected->image, box));
            if (rotation == PageRotation::upright) {
                // On an upright page only clearly tall boxes are turned, so one 20 wide and 25
                // high stays as it is. On a sideways page the same box is turned, in the direction
                // that won the vote.
                if (isTall(box)) crop = crop.rotatedCcw();
            } else if (box.height() > box.width()) {
                crop = rotation == PageRotation::clockwise ? crop.rotatedCw() : crop.rotatedCcw();
            }
            crops.push_back(std::move(crop));
        }
        return crops;
    };
    std::vector<RgbImage> cropped = co_await runOffMainThread(std::move(cropAll));
    auto crops = std::make_shared<const std::vector<RgbImage>>(std::move(cropped));
    // There is one crop per box in the same order, so an index means the same box in boxes, crops
    // and readings.
    const int n = int(crops->size());
    report(onProgress, {OcrStage::reading, kReadingStart, 0, n});
    // onProgress is captured by reference, which holds because it lives in this coroutine's frame
    // and the callback is used only while read() waits. With n = 20 and 6 done the progress is 0.2
    // + 6 * 0.5 / 20 = 0.35.
    const std::function<void(int)> onRead = [&onProgress, n](int done) {
        report(onProgress, {OcrStage::reading, kReadingStart + done * (kReadingEnd - kReadingStart) / n, done, n});
    };
    std::vector<RecognizedText> readings = co_await readStrips(models, crops, onRead, kDefaultStretch);

    // Numbers matter most on a receipt: boxes holding digits are read again at two other stretches.
    std::vector<size_t> digits;
    // A reading with a single digit is not worth two more passes and keeps its first result.
    for (size_t i = 0; i < readings.size(); ++i)
        if (TextRecognition::digitCount(readings[i].text) > 1) digits.push_back(i);
    if (!digits.empty()) {
        std::vector<RgbImage> again;
        for (const size_t i : digits) again.push_back((*crops)[i]);
        const auto againShared = std::make_shared<const std::vector<RgbImage>>(std::move(again));
        for (size_t p = 0; p < kDigitStretches.size(); ++p) {
            // The two passes start at 0.7 and 0.85; the divisor 2 matches the number of entries in
            // kDigitStretches and has to change with it.
            report(onProgress, {OcrStage::checkingNumbers, kReadingEnd + p * (1.0 - kReadingEnd) / 2, 0, 0});
            const std::function<void(int)> none;
            const std::vector<RecognizedText> reread =
                co_await readStrips(models, againShared, none, kDigitStretches[p]);
            // reread[k] belongs to box digits[k]. The winner is written back, so the second pass
            // competes with the better of the first two readings.
            for (size_t k = 0; k < digits.size(); ++k)
                readings[digits[k]] = TextRecognition::bestDigitReading(readings[digits[k]], reread[k]);
        }
    }

    // The layout on a worker as well, which takes the last hold of the photo and its crops: freeing them
    // here would hold this thread for several milliseconds.
    auto layOut = [detected = std::move(detected), crops = std::move(crops), readings = std::move(readings), rotation] {
        std::vector<TextPiece> pieces;
        for (size_t i = 0; i < detected->boxes.size(); ++i) {
            const RecognizedText& r = readings[i];
            // Blank readings and those under 0.5 are left out of the layout; exactly 0.5 stays.
            if (r.text.trimmed().isEmpty() || r.confidence < kMinConfidence) continue;
            pieces.push_back({detected->boxes[i],
                              TextRecognition::hasArabic(r.text) ? TextRecognition::visualToLogical(r.text) : r.text});
        }
        return TextLayout::lines(pieces, detected->image.height, detected->image.width, rotation).join(u'\n');
    };
    co_return co_await runOffMainThread(std::move(layOut));
}

}  // namespace tarvesk
