#pragma once

#include "base/core/state/provider.h"
#include "base/data/services/pdf/pdf_page.h"
#include "base/data/services/pdf/pdf_service.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>

#include <functional>

namespace tarvesk {

// Draws the pages of a PDF file on a worker: the first pages, at the PDF service's usual width.
using PdfPageRenderer = std::function<QCoro::Task<QList<PdfPageImage>>(QByteArray)>;

inline const auto pdfPageRendererProvider = Provider<PdfPageRenderer>("pdfPageRenderer", [](Ref&) {
    return PdfPageRenderer([](QByteArray bytes) { return PdfService::renderPages(std::move(bytes)); });
});

}  // namespace tarvesk
