#pragma once

#include "base/core/models/receipt_draft.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarvesk {

// The receipt text parser of the on-device reader package, which the screens reach without linking it:
// set once by the entry point with the readers, empty in a build without them.
namespace ReceiptTextParsing {

using Parse = std::function<ReceiptDraft(const QString& text, const std::optional<QString>& imagePath)>;

void registerParser(Parse parse);

// The draft of a printed reading of the text, the photo attached by path. Without a registered parser
// only the raw text is kept (no amount), so the form opens with the text to copy from.
ReceiptDraft parse(const QString& text, const std::optional<QString>& imagePath);

}  // namespace ReceiptTextParsing

}  // namespace tarvesk
