/*
 * Passes receipt text to the registered parser, or makes a bare draft when there is none.
 */
#include "base/core/ocr/receipt_text_parsing.h"

#include <utility>

namespace tarvesk::ReceiptTextParsing {

namespace {

// Created on first use, so it exists however early registerParser is called.
Parse& hook() {
    static Parse parse;
    return parse;
}

}  // namespace

void registerParser(Parse parse) { hook() = std::move(parse); }

ReceiptDraft parse(const QString& text, const std::optional<QString>& imagePath) {
    if (hook()) return hook()(text, imagePath);
    ReceiptDraft draft;
    draft.rawText = text;
    draft.source = ReceiptSource::printedOcr;
    draft.imagePath = imagePath;
    return draft;
}

}  // namespace tarvesk::ReceiptTextParsing
