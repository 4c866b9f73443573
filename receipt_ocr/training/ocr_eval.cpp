// Measures the receipt reader on rendered receipts it was never trained on:
//  - the recogniser's character error on the true text boxes (cut as the reader cuts them),
//  - the detector's recall and precision of text boxes (polygon IoU of at least 0.5),
//  - the share of receipts whose amount, date and reference come out right through the whole reader
//    and the receipt text parser, and that share among the receipts whose true text the parser alone
//    reads right (the reader's own part of the misses),
// for each set given and for each look within it (paper, screens, till rolls; photos turned a quarter).
//
//   ocr_eval --data DIR [--data DIR...] --models DIR [--threads N] [--limit N] [--dump FILE] [--stages]
//
// With --stages the dump also holds what the reader's steps give apart, to tell where a miss comes from:
// the true boxes read by the recogniser and laid out (the detector ruled out), and the detector's boxes read
// and laid out with the photo's true turn (the orientation vote ruled out).

#include "receipt_ocr/ocr_models.h"
#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/receipt_parser.h"
#include "receipt_ocr/text_layout.h"
#include "receipt_ocr/training/drawn_order.h"

#include <qcoro/qcorotask.h>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPolygonF>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

using namespace tarvesk;

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

int editDistance(const QList<uint>& a, const QList<uint>& b) {
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) prev[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

double area(const QPolygonF& p) {
    double s = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QPointF& a = p[i];
        const QPointF& b = p[(i + 1) % p.size()];
        s += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(s) / 2;
}

double iou(const QPolygonF& a, const QPolygonF& b) {
    const double inter = area(a.intersected(b));
    const double uni = area(a) + area(b) - inter;
    return uni > 0 ? inter / uni : 0;
}

QPolygonF polygon(const TextBox& box) {
    return QPolygonF({box.topLeft, box.topRight, box.bottomRight, box.bottomLeft});
}

struct Truth {
    QString name;
    QJsonObject label;
    std::vector<TextBox> boxes;
    QStringList visual;
    QStringList text;
};

Truth truthOf(const QString& name) {
    Truth t{name, QJsonDocument::fromJson(readFile(name + u".json"_qs)).object(), {}, {}, {}};
    for (const QJsonValue& v : t.label["segments"].toArray()) {
        const QJsonObject segment = v.toObject();
        const QJsonArray q = segment["quad"].toArray();
        t.boxes.push_back({{q[0].toDouble(), q[1].toDouble()},
                           {q[2].toDouble(), q[3].toDouble()},
                           {q[4].toDouble(), q[5].toDouble()},
                           {q[6].toDouble(), q[7].toDouble()},
                           1});
        // Sets drawn by other tools carry the logical text only: the visual order, what the recogniser
        // reads left to right, is the one the bidi algorithm lays the piece out in.
        const QString text = segment["text"].toString();
        t.text << text;
        t.visual << (segment.contains("visual") ? segment["visual"].toString()
                                                : drawnOrder(text, pieceDirection(text)));
    }
    return t;
}

struct Fields {
    bool amount = false, date = false, reference = false;
    Fields(const ReceiptDraft& d, const QJsonObject& label)
        : amount(d.amount && std::abs(*d.amount - label["amount"].toDouble()) < 0.005),
          date(d.date && d.date->toString(Qt::ISODate) == label["date"].toString()),
          reference(d.referenceNo == label["reference"].toString()) {}
};

// The figures of one group of receipts (a set, or one look within it).
struct Stats {
    int receipts = 0;
    long errors = 0, chars = 0, trueBoxes = 0, found = 0, matched = 0;
    std::array<int, 3> reader{};     // fields right through the whole reader
    std::array<int, 3> parser{};     // fields right through the parser alone on the true text
    std::array<int, 3> kept{};       // of those, right through the reader too
    std::array<int, 3> laidOut{};    // right through the line layout and the parser on the true pieces
    int all = 0;
    std::vector<double> times;

    void add(const Fields& r, const Fields& p, const Fields& l) {
        ++receipts;
        const std::array<bool, 3> rs{r.amount, r.date, r.reference}, ps{p.amount, p.date, p.reference};
        const std::array<bool, 3> ls{l.amount, l.date, l.reference};
        for (size_t k = 0; k < 3; ++k)
            reader[k] += rs[k], parser[k] += ps[k], kept[k] += rs[k] && ps[k], laidOut[k] += ls[k];
        all += r.amount && r.date && r.reference;
    }
    void merge(const Stats& o) {
        receipts += o.receipts, errors += o.errors, chars += o.chars, trueBoxes += o.trueBoxes, found += o.found,
            matched += o.matched, all += o.all;
        for (size_t k = 0; k < 3; ++k)
            reader[k] += o.reader[k], parser[k] += o.parser[k], kept[k] += o.kept[k], laidOut[k] += o.laidOut[k];
        times.insert(times.end(), o.times.begin(), o.times.end());
    }
};

QJsonArray corners(const TextBox& b) {
    return {b.topLeft.x(), b.topLeft.y(), b.topRight.x(), b.topRight.y(), b.bottomRight.x(), b.bottomRight.y(),
            b.bottomLeft.x(), b.bottomLeft.y()};
}

struct Stage {
    QJsonArray readings;  // one for each box, visual order
    QJsonArray inverted;  // whether the box's strip was read inverted
    QString text;         // laid out, as the parser gets it
};

// The boxes read as the reader reads them once it knows the page's turn: each strip made dark on light and
// stood upright, boxes holding digits read again at the other stretches, weak readings left out of the
// layout. Boxes already in reading order (the truths') are cut as they are.
Stage readAndLayOut(const OcrModels& models, const RgbImage& photo, const std::vector<TextBox>& boxes,
                    PageRotation rotation, bool readingOrder) {
    const auto tall = [](const TextBox& b) { return b.height() >= 1.5 * b.width(); };
    Stage stage;
    std::vector<RgbImage> crops;
    for (const TextBox& box : boxes) {
        const RgbImage cut = TextRecognition::crop(photo, box);
        stage.inverted << TextRecognition::lightOnDark(cut);
        RgbImage crop = TextRecognition::darkOnLight(cut);
        if (!readingOrder) {
            if (rotation == PageRotation::upright) {
                if (tall(box)) crop = crop.rotatedCcw();
            } else if (box.height() > box.width()) {
                crop = rotation == PageRotation::clockwise ? crop.rotatedCw() : crop.rotatedCcw();
            }
        }
        crops.push_back(std::move(crop));
    }
    std::vector<RecognizedText> read = models.recognise(crops, PaddleOcrService::kDefaultStretch);
    for (const double stretch : {1.25, 1.75}) {
        std::vector<size_t> digits;
        std::vector<RgbImage> again;
        for (size_t i = 0; i < read.size(); ++i)
            if (TextRecognition::digitCount(read[i].text) > 1) digits.push_back(i), again.push_back(crops[i]);
        const std::vector<RecognizedText> reread = models.recognise(again, stretch);
        for (size_t k = 0; k < digits.size(); ++k)
            read[digits[k]] = TextRecognition::bestDigitReading(read[digits[k]], reread[k]);
    }
    std::vector<TextPiece> pieces;
    for (size_t i = 0; i < boxes.size(); ++i) {
        stage.readings << read[i].text;
        if (read[i].text.trimmed().isEmpty() || read[i].confidence < PaddleOcrService::kMinConfidence) continue;
        pieces.push_back({boxes[i], TextRecognition::hasArabic(read[i].text) ? TextRecognition::visualToLogical(read[i].text)
                                                                              : read[i].text});
    }
    stage.text = TextLayout::lines(pieces, photo.height, photo.width, rotation).join(u'\n');
    return stage;
}

QJsonObject rightOf(const Fields& f) {
    return {{"amount", f.amount}, {"date", f.date}, {"reference", f.reference}};
}

double percent(long part, long whole) { return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0; }

void print(const QString& what, Stats s) {
    std::sort(s.times.begin(), s.times.end());
    std::printf("%-22s %4d | amount %5.1f%% date %5.1f%% ref %5.1f%% all %5.1f%% | where the parser reads the truth: "
                "amount %5.1f%% date %5.1f%% ref %5.1f%% | CER %5.2f%% | boxes found %5.1f%% precise %5.1f%% | "
                "true pieces laid out: amount %5.1f%% date %5.1f%% ref %5.1f%% | time median %.2f s slowest %.2f s\n",
                qPrintable(what), s.receipts, percent(s.reader[0], s.receipts), percent(s.reader[1], s.receipts),
                percent(s.reader[2], s.receipts), percent(s.all, s.receipts), percent(s.kept[0], s.parser[0]),
                percent(s.kept[1], s.parser[1]), percent(s.kept[2], s.parser[2]), percent(s.errors, s.chars),
                percent(s.matched, s.trueBoxes), percent(s.matched, s.found), percent(s.laidOut[0], s.receipts),
                percent(s.laidOut[1], s.receipts), percent(s.laidOut[2], s.receipts),
                s.times.empty() ? 0.0 : s.times[s.times.size() / 2], s.times.empty() ? 0.0 : s.times.back());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{"data", "a folder of receipts with their truths (repeatable: each set is reported apart)", "dir"},
                    {"models", "folder of the three assets", "dir"},
                    {"threads", "compute threads", "n", "2"},
                    {"limit", "receipts of each set", "n", "100000"},
                    {"dump", "write every reading to this file", "file"},
                    {"stages", "add the reader's steps apart to the dump"}});
    cli.process(app);
    cv::setNumThreads(cli.value("threads").toInt());
    const QDir models(cli.value("models"));

    const OcrModels direct(
        readFile(models.filePath("text_det.onnx")), readFile(models.filePath("arabic_rec.onnx")),
        PaddleOcrService::parseDictionary(QString::fromUtf8(readFile(models.filePath("arabic_dict.txt")))));
    PaddleOcrService service(
        {models.filePath("text_det.onnx"), models.filePath("arabic_rec.onnx"), models.filePath("arabic_dict.txt")});
    QCoro::waitFor(service.warmUp());

    std::printf("%-22s %4s | fields right through the whole reader and the parser\n", "set / look", "n");
    QJsonArray dump;
    for (const QString& folder : cli.values("data")) {
        const QDir data(folder);
        QStringList names;
        for (const QString& f : data.entryList({"*.json"}, QDir::Files, QDir::Name)) names << data.filePath(f.chopped(5));
        names = names.mid(0, cli.value("limit").toInt());
        std::map<QString, Stats> looks;
        for (const QString& name : names) {
            const Truth t = truthOf(name);
            const RgbImage photo = RgbImage::decode(readFile(name + u".jpg"_qs));
            QString look = t.label["look"].toString(u"paper"_qs);
            if (t.label["turn"].toInt() % 180 != 0) look += u" turned"_qs;
            Stats& s = looks[look];

            std::vector<RgbImage> strips;
            for (const TextBox& b : t.boxes)
                strips.push_back(TextRecognition::darkOnLight(TextRecognition::crop(photo, b)));
            const std::vector<RecognizedText> read = direct.recognise(strips, PaddleOcrService::kDefaultStretch);
            for (size_t i = 0; i < read.size(); ++i) {
                s.errors += editDistance(read[i].text.toUcs4(), t.visual[i].toUcs4());
                s.chars += t.visual[i].toUcs4().size();
            }

            // Detection is scored on the photo as it is; boxes of a turned photo are compared turned.
            const std::vector<TextBox> boxes = direct.detect(photo);
            std::vector<bool> used(boxes.size());
            for (const TextBox& g : t.boxes) {
                double best = 0;
                qsizetype at = -1;
                for (size_t k = 0; k < boxes.size(); ++k) {
                    if (used[k]) continue;
                    const double v = iou(polygon(g), polygon(boxes[k]));
                    if (v > best) best = v, at = qsizetype(k);
                }
                if (best >= 0.5) used[at] = true, ++s.matched;
            }
            s.trueBoxes += qsizetype(t.boxes.size());
            s.found += qsizetype(boxes.size());

            QElapsedTimer timer;
            timer.start();
            const QString text = QCoro::waitFor(service.recognize(name + u".jpg"_qs));
            s.times.push_back(timer.elapsed() / 1000.0);
            const ReceiptDraft draft = ReceiptParser::parse(text);
            // The true pieces through the line layout: what the reader would give with perfect models.
            std::vector<TextPiece> truePieces;
            for (size_t i = 0; i < t.boxes.size(); ++i) truePieces.push_back({t.boxes[i], t.text[i]});
            const int turn = t.label["turn"].toInt();
            // A photo the renderer turned a quarter clockwise is read turned back counter-clockwise.
            const PageRotation rotation = turn == 90    ? PageRotation::counterClockwise
                                          : turn == 270 ? PageRotation::clockwise
                                                        : PageRotation::upright;
            const QString laidOut =
                TextLayout::lines(truePieces, photo.height, photo.width, rotation).join(u'\n');
            s.add(Fields(draft, t.label), Fields(ReceiptParser::parse(t.label["text"].toString()), t.label),
                  Fields(ReceiptParser::parse(laidOut), t.label));
            QJsonObject reading{{"name", name},
                                {"text", text},
                                {"laidOut", laidOut},
                                {"amount", draft.amount ? *draft.amount : -1.0},
                                {"date", draft.date ? draft.date->toString(Qt::ISODate) : QString()},
                                {"reference", draft.referenceNo}};
            if (cli.isSet("stages")) {
                const auto right = [&](const QString& stageText) {
                    return rightOf(Fields(ReceiptParser::parse(stageText), t.label));
                };
                const Stage onTrue = readAndLayOut(direct, photo, t.boxes, rotation, true);
                const Stage onFound = readAndLayOut(direct, photo, boxes, rotation, false);
                // The detector's boxes given the text of the true boxes they hold (most of each true box
                // inside; several joined along the line), the recogniser ruled out: the true boxes lost,
                // split or cut off show here.
                std::vector<TextPiece> truthOnBoxes;
                const bool arabic = t.label["arabic"].toBool(true);
                for (const TextBox& b : boxes) {
                    std::vector<size_t> held;
                    for (size_t k = 0; k < t.boxes.size(); ++k)
                        if (area(polygon(b).intersected(polygon(t.boxes[k]))) >= 0.7 * area(polygon(t.boxes[k])))
                            held.push_back(k);
                    if (held.empty()) continue;
                    std::sort(held.begin(), held.end(), [&](size_t l, size_t r) {
                        const double xl = t.boxes[l].topLeft.x(), xr = t.boxes[r].topLeft.x();
                        return arabic ? xl > xr : xl < xr;
                    });
                    QStringList texts;
                    for (const size_t k : held) texts << t.text[k];
                    truthOnBoxes.push_back({b, texts.join(u"  "_qs)});
                }
                const QString onBoxesTrueText =
                    TextLayout::lines(truthOnBoxes, photo.height, photo.width, rotation).join(u'\n');
                reading["onBoxesTrueText"] = onBoxesTrueText;
                QJsonArray found;
                for (const TextBox& b : boxes) found << corners(b);
                reading["trueReadings"] = onTrue.readings;
                reading["trueInverted"] = onTrue.inverted;
                reading["onTrueBoxes"] = onTrue.text;
                reading["boxes"] = found;
                reading["boxReadings"] = onFound.readings;
                reading["boxInverted"] = onFound.inverted;
                reading["onBoxesTrueTurn"] = onFound.text;
                reading["right"] = QJsonObject{{"reader", rightOf(Fields(draft, t.label))},
                                               {"truth", right(t.label["text"].toString())},
                                               {"laidOut", right(laidOut)},
                                               {"onTrueBoxes", right(onTrue.text)},
                                               {"onBoxesTrueText", right(onBoxesTrueText)},
                                               {"onBoxesTrueTurn", right(onFound.text)}};
            }
            dump << reading;
        }
        Stats total;
        for (const auto& [look, s] : looks) total.merge(s);
        print(QFileInfo(folder).fileName(), total);
        for (const auto& [look, s] : looks) print(u"  "_qs + look, s);
    }
    if (cli.isSet("dump")) {
        QFile f(cli.value("dump"));
        if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(dump).toJson());
    }
    return 0;
}
