#pragma once

#include "base/core/ocr/text_ocr_service.h"
#include "receipt_ocr/ocr_models.h"
#include "receipt_ocr/ocr_ticket.h"
#include "receipt_ocr/text_recognition.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace tarvesk {

// The on-device Arabic reader: a detector finds text boxes, a recogniser reads each box with the
// character dictionary, and the line layout joins the pieces into the receipt's lines. Readings run
// one after another in call order; the model runs, the decoding and the cropping happen on worker
// threads, never on the calling (UI) thread.
class PaddleOcrService : public TextOcrService, public ClosableOcr {
public:
    struct Assets {
        QString detector = QStringLiteral(":/packages/tarvesk_receipts_ocr/assets/ocr/text_det.onnx");
        QString recogniser = QStringLiteral(":/packages/tarvesk_receipts_ocr/assets/ocr/arabic_rec.onnx");
        QString dictionary = QStringLiteral(":/packages/tarvesk_receipts_ocr/assets/ocr/arabic_dict.txt");
    };

    PaddleOcrService();
    explicit PaddleOcrService(Assets assets);
    ~PaddleOcrService() override;

    QCoro::Task<QString> recognize(QString path, OcrProgressCallback onProgress = {}) override;
    QCoro::Task<void> warmUp() override;
    bool isAvailable() const override { return true; }
    QCoro::Task<void> close() override;

    // One symbol per line; a single trailing line break adds no empty symbol.
    static QStringList parseDictionary(const QString& text);

    static constexpr double kDefaultStretch = 1.5;
    static constexpr double kMinConfidence = 0.5;

private:
    QCoro::Task<QString> read(QString path, OcrProgressCallback onProgress);
    QCoro::Task<std::shared_ptr<const OcrModels>> load();
    QCoro::Task<std::vector<RecognizedText>> readStrips(std::shared_ptr<const OcrModels> models,
                                                        std::shared_ptr<const std::vector<RgbImage>> strips,
                                                        std::function<void(int)> onRead, double stretch);

    Assets assets_;
    std::shared_ptr<const OcrModels> models_;
    std::shared_ptr<OcrTicket> loading_;  // the loading under way, if any
    std::shared_ptr<OcrTicket> queue_;    // end of the last reading started
};

}  // namespace tarvesk
