/*
 * Picks the background of an exported cell; a fill wins over the tone even when both are set.
 */
#include "base/core/models/export_table.h"

namespace tarvesk {

std::optional<std::uint32_t> ExportCell::background() const {
    if (fill) return tint(*fill);
    switch (tone) {
    case CellTone::late: return 0xFFFFCDD2u;
    case CellTone::running: return 0xFFFFE0B2u;
    case CellTone::none: break;
    }
    return std::nullopt;
}

std::uint32_t ExportCell::tint(std::uint32_t argb) {
    // The division rounds down: 0 gives 255 - 89 = 166, while 255 stays 255.
    auto lighten = [](std::uint32_t c) { return 255 - ((255 - c) * 35 / 100); };
    const std::uint32_t r = lighten((argb >> 16) & 0xFF);
    const std::uint32_t g = lighten((argb >> 8) & 0xFF);
    const std::uint32_t b = lighten(argb & 0xFF);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}  // namespace tarvesk
