#pragma once

#include "base/core/models/picked_import_file.h"
#include "base/core/models/truck_import.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>

namespace tarvesk {

// The trucks of a picked truck table: read as PDF when its name ends in ".pdf" (any letter case) or
// its bytes are a PDF, else as an xlsx workbook; both on a worker. The readers' ImportFileException
// reaches the caller unchanged. `now` fixes the clock the dates are read against (tests).
QCoro::Task<TruckImport> readTruckFile(PickedImportFile file, ImportStatusNames statusNames = {}, QDateTime now = {});

}  // namespace tarvesk
