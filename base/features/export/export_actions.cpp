/*
 * Turns tables into an Excel file or a picture and hands the bytes to the delivery service. Both
 * exports read what they need from the container before their first wait, produce the bytes, save
 * under a guarded run and end in reportDelivery. tableExportActions wraps them as menu callbacks
 * that hold the screen weakly and start the work detached.
 */
#include "base/features/export/export_actions.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/file_names.h"
#include "base/core/utils/run_detached.h"
#include "base/data/services/excel/excel_service.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"

#include <QPointer>

namespace tarvesk {

namespace {

// False when the screen was destroyed and also when it is merely hidden, for example behind
// another tab.
bool stillShown(const QPointer<QWidget>& screen) { return screen && screen->isVisible(); }

}  // namespace

void reportDelivery(MessageBarHost* host, const std::optional<DeliveryResult>& result) {
    // Leaves before the current bar is hidden, so a missing host, a failed run or a cancelled save
    // changes nothing on screen.
    if (!host || !result || !result->saved()) return;
    host->hideCurrent();
    // The path reads left to right inside the Arabic sentence (isolated, so its slashes and dots stay put).
    host->showMessage(QStringLiteral(u"تم الحفظ في: ") + QChar(0x2066) + result->path + QChar(0x2069));
}

QCoro::Task<void> exportTablesAsExcel(QWidget* screen, ProviderContainer& container, QString baseName,
                                      QList<ExportTable> tables) {
    // The screen can be destroyed while the coroutine waits, so after the first wait it is reached
    // through this guard.
    const QPointer<QWidget> guard(screen);
    const QPointer<MessageBarHost> host = MessageBarHost::of(screen);
    const std::shared_ptr<FileDeliveryService> delivery = container.read(fileDeliveryServiceProvider);
    const QString fileName = safeFileName(baseName) + QStringLiteral(".xlsx");

    auto encode = [tables = std::move(tables)]() { return ExcelService::encodeAsync(tables); };
    const QString progressText = QStringLiteral(u"جاري إنشاء ملف Excel…");
    const std::optional<QByteArray> bytes = co_await runWithProgress(screen, progressText, std::move(encode));
    // No bytes means there is nothing to save. The screen is checked again here so that no save
    // starts for a screen the user has left.
    if (!bytes || !stillShown(guard)) co_return;

    auto save = [delivery, bytes = *bytes, fileName]() { return delivery->deliver(bytes, fileName); };
    const std::optional<DeliveryResult> result = co_await runGuarded(guard.data(), std::move(save));
    reportDelivery(host.data(), result);
}

QCoro::Task<void> exportTableAsImage(QWidget* screen, ProviderContainer& container, QString baseName,
                                     ExportTable table) {
    const QPointer<MessageBarHost> host = MessageBarHost::of(screen);
    const std::shared_ptr<FileDeliveryService> delivery = container.read(fileDeliveryServiceProvider);
    const TableImageCapturer capture = container.read(tableImageCapturerProvider);
    const QString fileName = safeFileName(baseName) + QStringLiteral(".png");

    // The capture starts at once; the save waits for it inside the guarded run.
    auto picture = std::make_shared<QCoro::Task<QByteArray>>(capture(std::move(table)));
    // A task cannot be copied, so it sits behind a shared pointer to keep the lambda copyable.
    // Awaiting moves it out, so save can run once. The coroutine reads its captures after the
    // wait, so the lambda must live until it ends.
    auto save = [delivery, picture, fileName]() -> QCoro::Task<DeliveryResult> {
        const QByteArray png = co_await std::move(*picture);
        co_return co_await delivery->deliver(png, fileName);
    };
    const std::optional<DeliveryResult> result = co_await runGuarded(screen, std::move(save));
    reportDelivery(host.data(), result);
}

// Tables and name are captured by value, so the entries export the data as it was when the actions
// were made. The container is held by plain pointer and must outlive them.
ExportMenuActions tableExportActions(QWidget* screen, ProviderContainer& container, const QString& baseName,
                                     const QList<ExportTable>& workbook, const ExportTable& picture) {
    ProviderContainer* shared = &container;
    const QPointer<QWidget> self(screen);
    ExportMenuActions actions;
    actions.onExcel = [self, shared, baseName, workbook] {
        if (!self) return;
        runDetached(
            [self, shared, baseName, workbook]() -> QCoro::Task<void> {
                // The screen is tested a second time because the task has its own start, separate
                // from the click.
                if (self) co_await exportTablesAsExcel(self.data(), *shared, baseName, workbook);
            },
            "Workbook export");
    };
    actions.onImage = [self, shared, baseName, picture] {
        if (!self) return;
        runDetached(
            [self, shared, baseName, picture]() -> QCoro::Task<void> {
                if (self) co_await exportTableAsImage(self.data(), *shared, baseName, picture);
            },
            "Picture export");
    };
    return actions;
}

}  // namespace tarvesk
