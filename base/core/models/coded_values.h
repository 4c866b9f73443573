#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace tarvesk {

// One value of an enumeration stored as a fixed text code, with the Arabic label shown for it.
template <typename E>
struct CodedValue {
    E value;
    QStringView db;
    QStringView label;
};

// The table of an enumeration lists its values in declaration order, one entry per value.
template <typename E, std::size_t N>
using CodedValues = std::array<CodedValue<E>, N>;

template <typename E, std::size_t N>
std::optional<E> findByDb(const CodedValues<E, N>& table, QStringView db) {
    for (const CodedValue<E>& entry : table) {
        if (entry.db == db) return entry.value;
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
const CodedValue<E>& entryOf(const CodedValues<E, N>& table, E value) {
    return table[static_cast<std::size_t>(value)];
}

// Compile-time check that a table lists every value at its own position.
template <typename E, std::size_t N>
constexpr bool inDeclarationOrder(const CodedValues<E, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(table[i].value) != i) return false;
    }
    return true;
}

}  // namespace tarvesk
