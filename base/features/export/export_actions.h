#pragma once

#include "base/core/state/provider.h"
#include "base/core/models/delivery_result.h"
#include "base/core/models/export_table.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/export/table_picture.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarvesk {

class MessageBarHost;
class ProviderContainer;

// Paints one table as PNG bytes; tests put a capture of their own here.
using TableImageCapturer = std::function<QCoro::Task<QByteArray>(ExportTable)>;
inline const auto tableImageCapturerProvider = Provider<TableImageCapturer>(
    "tableImageCapturer",
    [](Ref&) -> TableImageCapturer { return [](ExportTable t) { return TablePicture::pngAsync(std::move(t)); }; });

// The tables as one workbook, one sheet each: encoded on a worker behind the progress dialog, then saved
// under the cleaned base name with ".xlsx" unless the screen was closed meanwhile. Every failure ends in
// the message bar; nothing escapes.
QCoro::Task<void> exportTablesAsExcel(QWidget* screen, ProviderContainer& container, QString baseName,
                                      QList<ExportTable> tables);

// One table as a PNG picture, saved under the cleaned base name with ".png". Nothing escapes.
QCoro::Task<void> exportTableAsImage(QWidget* screen, ProviderContainer& container, QString baseName,
                                     ExportTable table);

// The Excel and picture entries of a screen's export menu: the workbook of those tables and the picture
// of one, each run without waiting and only while the screen lives.
ExportMenuActions tableExportActions(QWidget* screen, ProviderContainer& container, const QString& baseName,
                                     const QList<ExportTable>& workbook, const ExportTable& picture);

// After a save: "تم الحفظ في: " and the path in place of the bar showing; a cancel or no result leaves
// the bar as it was.
void reportDelivery(MessageBarHost* host, const std::optional<DeliveryResult>& result);

}  // namespace tarvesk
