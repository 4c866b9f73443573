// Measures the receipt reader on rendered receipts it was never trained on:
//  - the recogniser's character error on the true text boxes (cut as the reader cuts them),
//  - the detector's recall and precision of text boxes (polygon IoU of at least 0.5),
//  - the share of receipts whose amount, date and reference come out right through the whole reader
//    and the receipt text parser (and, for comparison, through the parser alone on the true text).
//
//   ocr_eval --data DIR --models DIR [--threads N] [--limit N] [--dump FILE]

#include "receipt_ocr/ocr_models.h"
#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/receipt_parser.h"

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
};

Truth truthOf(const QString& name) {
    Truth t{name, QJsonDocument::fromJson(readFile(name + u".json"_qs)).object(), {}, {}};
    for (const QJsonValue& v : t.label["segments"].toArray()) {
        const QJsonArray q = v.toObject()["quad"].toArray();
        t.boxes.push_back({{q[0].toDouble(), q[1].toDouble()},
                           {q[2].toDouble(), q[3].toDouble()},
                           {q[4].toDouble(), q[5].toDouble()},
                           {q[6].toDouble(), q[7].toDouble()},
                           1});
        t.visual << v.toObject()["visual"].toString();
    }
    return t;
}

struct FieldScore {
    int amount = 0, date = 0, reference = 0, all = 0;
    void add(const ReceiptDraft& d, const QJsonObject& label) {
        const bool a = d.amount && std::abs(*d.amount - label["amount"].toDouble()) < 0.005;
        const bool dt = d.date && d.date->toString(Qt::ISODate) == label["date"].toString();
        const bool r = d.referenceNo == label["reference"].toString();
        amount += a, date += dt, reference += r, all += a && dt && r;
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOptions({{"data", "held-out receipts", "dir"},
                    {"models", "folder of the three assets", "dir"},
                    {"threads", "compute threads", "n", "2"},
                    {"limit", "receipts", "n", "100000"},
                    {"dump", "write every reading to this file", "file"}});
    cli.process(app);
    cv::setNumThreads(cli.value("threads").toInt());
    const QDir models(cli.value("models"));
    const QDir data(cli.value("data"));
    QStringList names;
    for (const QString& f : data.entryList({"*.json"}, QDir::Files, QDir::Name)) names << data.filePath(f.chopped(5));
    names = names.mid(0, cli.value("limit").toInt());

    const OcrModels direct(
        readFile(models.filePath("text_det.onnx")), readFile(models.filePath("arabic_rec.onnx")),
        PaddleOcrService::parseDictionary(QString::fromUtf8(readFile(models.filePath("arabic_dict.txt")))));
    PaddleOcrService service(
        {models.filePath("text_det.onnx"), models.filePath("arabic_rec.onnx"), models.filePath("arabic_dict.txt")});
    QCoro::waitFor(service.warmUp());

    long errors = 0, chars = 0, gtBoxes = 0, found = 0, matched = 0;
    FieldScore reader, parserAlone, readerTurned;
    int turned = 0;
    std::vector<double> times;
    QJsonArray dump;
    for (const QString& name : names) {
        const Truth t = truthOf(name);
        const RgbImage photo = RgbImage::decode(readFile(name + u".jpg"_qs));

        std::vector<RgbImage> strips;
        for (const TextBox& b : t.boxes) strips.push_back(TextRecognition::crop(photo, b));
        const std::vector<RecognizedText> read = direct.recognise(strips, PaddleOcrService::kDefaultStretch);
        for (size_t i = 0; i < read.size(); ++i) {
            errors += editDistance(read[i].text.toUcs4(), t.visual[i].toUcs4());
            chars += t.visual[i].toUcs4().size();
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
            if (best >= 0.5) used[at] = true, ++matched;
        }
        gtBoxes += qsizetype(t.boxes.size());
        found += qsizetype(boxes.size());

        QElapsedTimer timer;
        timer.start();
        const QString text = QCoro::waitFor(service.recognize(name + u".jpg"_qs));
        times.push_back(timer.elapsed() / 1000.0);
        const ReceiptDraft draft = ReceiptParser::parse(text);
        reader.add(draft, t.label);
        parserAlone.add(ReceiptParser::parse(t.label["text"].toString()), t.label);
        if (t.label["turn"].toInt() % 180 != 0) ++turned, readerTurned.add(draft, t.label);
        dump << QJsonObject{{"name", QFileInfo(name).fileName()},
                            {"text", text},
                            {"amount", draft.amount ? *draft.amount : -1.0},
                            {"date", draft.date ? draft.date->toString(Qt::ISODate) : QString()},
                            {"reference", draft.referenceNo}};
    }
    std::sort(times.begin(), times.end());
    const double n = double(names.size());
    std::printf("receipts %d (turned a quarter: %d)\n", int(names.size()), turned);
    std::printf("recogniser CER on true boxes: %.2f%% (%ld characters)\n", 100.0 * errors / std::max(chars, 1L), chars);
    std::printf("detection recall %.1f%%, precision %.1f%% (IoU >= 0.5; %ld true, %ld found)\n",
                100.0 * matched / std::max(gtBoxes, 1L), 100.0 * matched / std::max(found, 1L), gtBoxes, found);
    const auto line = [n](const char* what, const FieldScore& s, double count) {
        std::printf("%s: amount %.1f%%, date %.1f%%, reference %.1f%%, all three %.1f%%\n", what,
                    100 * s.amount / count, 100 * s.date / count, 100 * s.reference / count, 100 * s.all / count);
        (void)n;
    };
    line("whole reader + parser", reader, n);
    if (turned > 0) line("  of which turned photos", readerTurned, turned);
    line("parser alone on the true text", parserAlone, n);
    if (!times.empty())
        std::printf("reading time: median %.2f s, slowest %.2f s\n", times[times.size() / 2], times.back());
    if (cli.isSet("dump")) {
        QFile f(cli.value("dump"));
        if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(dump).toJson());
    }
    return 0;
}
