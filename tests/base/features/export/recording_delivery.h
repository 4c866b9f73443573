#pragma once

// A file delivery service of the tests' own: it stands for the save and open dialogs, records what it was handed
// and saves under a fixed folder or cancels, as the test says.

#include "base/data/services/file_delivery_service.h"

namespace tarvesk::test {

class RecordingDelivery final : public FileDeliveryService {
public:
    explicit RecordingDelivery(QString folder = QStringLiteral("/home/plant/"))
        : folder_(std::move(folder)) {}

    bool cancel = false;
    int calls = 0;
    QString name;
    QByteArray bytes;
    QList<PickedImportFile> picked;  // what the open dialog hands back

    QCoro::Task<DeliveryResult> deliver(QByteArray b, QString suggested) override {
        ++calls;
        name = suggested;
        bytes = b;
        if (cancel) co_return DeliveryResult{};
        co_return DeliveryResult{DeliveryOutcome::saved, folder_ + suggested};
    }
    QCoro::Task<std::optional<PickedImportFile>> pickImportFile() override { co_return std::nullopt; }
    QCoro::Task<QList<PickedImportFile>> pickImportFiles() override {
        const QList<PickedImportFile> files = picked;
        co_return files;
    }

private:
    QString folder_;
};

}  // namespace tarvesk::test
