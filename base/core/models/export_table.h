#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <variant>

namespace tarvesk {

// The meaning colour of an exported cell.
enum class CellTone { none, running, late };

// One cell of an exported table. The text is always the complete display form; a value or date is
// there for readers that keep numbers and dates as such.
struct ExportCell {
    using Number = std::variant<qint64, double>;

    std::optional<Number> value;
    std::optional<QDate> date;
    QString text;
    CellTone tone = CellTone::none;
    bool bold = false;
    std::optional<std::uint32_t> fill;  // ARGB

    // The background the readers paint: the tinted fill, else the tone's colour, else none (ARGB).
    std::optional<std::uint32_t> background() const;

    // Keeps 35 % of each channel's distance from white; the result is always opaque.
    static std::uint32_t tint(std::uint32_t argb);

    bool operator==(const ExportCell&) const = default;
};

// A table as it leaves the application, as a workbook sheet or a picture.
struct ExportTable {
    QString sheetName;
    QString title;
    QString subtitle;  // empty: none
    QStringList headers;
    QList<QList<ExportCell>> rows;  // a row may be shorter than the headers, never longer
    QStringList notes;

    bool operator==(const ExportTable&) const = default;
};

}  // namespace tarvesk
