#pragma once

#include <QHashSeed>
#include <QStringView>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvesk {

// Texts to non-negative numbers, for hot loops over tens of thousands of ids: the table holds 8 bytes
// a key (part of the hash and a place in the key list), so that it stays in the processor's cache.
// Keys are views: the texts they look at must outlive the index and stay where they are (the
// characters of a QString held by the owner do, even when the QString object itself moves).
// A null and an empty text are the same key, as they are for QString's ==.
class TextIndex {
public:
    explicit TextIndex(qsizetype expected = 0) { reserve(expected); }

    qsizetype size() const { return qsizetype(keys_.size()); }

    // Room for `expected` keys without growing.
    void reserve(qsizetype expected) {
        size_t capacity = 16;
        while (capacity * 3 / 4 < size_t(expected)) capacity *= 2;
        keys_.reserve(size_t(expected));
        hashes_.reserve(size_t(expected));
        values_.reserve(size_t(expected));
        if (capacity > table_.size()) rehash(capacity);
    }

    // The number stored under the key, or -1.
    qsizetype value(QStringView key) const {
        if (table_.empty()) return -1;  // moved from
        const uint64_t hash = hashOf(key);
        const auto tag = uint32_t(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Entry entry = table_[i];
            if (entry.key < 0) return -1;
            if (entry.tag == tag && same(keys_[size_t(entry.key)], key)) return values_[size_t(entry.key)];
        }
    }

    // The number stored under the key; a new key gets `value`. The reference holds until the next insert.
    qsizetype& insert(QStringView key, qsizetype value) {
        if ((keys_.size() + 1) * 4 > table_.size() * 3) rehash(table_.empty() ? 16 : table_.size() * 2);
        const uint64_t hash = hashOf(key);
        const auto tag = uint32_t(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Entry& entry = table_[i];
            if (entry.key < 0) {
                entry = Entry{tag, int32_t(keys_.size())};
                keys_.push_back(key);
                hashes_.push_back(hash);
                values_.push_back(value);
                return values_.back();
            }
            if (entry.tag == tag && same(keys_[size_t(entry.key)], key)) return values_[size_t(entry.key)];
        }
    }

private:
    struct Entry {
        uint32_t tag = 0;  // the hash's high half
        int32_t key = -1;  // place in keys_; -1: a free entry
    };

    // Word by word like the hash, inline: a call to memcmp costs more than comparing a short id.
    static bool same(QStringView stored, QStringView key) {
        if (stored.size() != key.size()) return false;
        const auto* a = reinterpret_cast<const unsigned char*>(stored.data());
        const auto* b = reinterpret_cast<const unsigned char*>(key.data());
        const size_t length = size_t(key.size()) * sizeof(QChar);
        if (length >= 8) {
            for (size_t at = 0; at + 8 < length; at += 8) {
                if (load<uint64_t>(a + at) != load<uint64_t>(b + at)) return false;
            }
            return load<uint64_t>(a + length - 8) == load<uint64_t>(b + length - 8);
        }
        if (length >= 4) {
            return load<uint32_t>(a) == load<uint32_t>(b) &&
                   load<uint32_t>(a + length - 4) == load<uint32_t>(b + length - 4);
        }
        return length == 0 || load<uint16_t>(a) == load<uint16_t>(b);
    }

    // Eight bytes at a time, a multiply and a shift each: ids are short and many. The last word
    // overlaps the one before (the length is mixed in first), so no byte is copied one at a time.
    // Seeded per process like Qt's own hashes, so crafted ids cannot pile up in one run.
    uint64_t hashOf(QStringView key) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
        const size_t length = size_t(key.size()) * sizeof(QChar);
        uint64_t hash = (seed_ ^ length) * 0x9E3779B97F4A7C15ull;
        if (length >= 8) {
            size_t at = 0;
            for (; at + 8 < length; at += 8) hash = mix(hash ^ load<uint64_t>(bytes + at));
            return finish(mix(hash ^ load<uint64_t>(bytes + length - 8)));
        }
        uint64_t word = 0;
        if (length >= 4) {
            word = load<uint32_t>(bytes) | uint64_t(load<uint32_t>(bytes + length - 4)) << 32;
        } else if (length == 2) {
            word = load<uint16_t>(bytes);
        }
        return finish(mix(hash ^ word));
    }

    template <typename Word>
    static Word load(const unsigned char* bytes) {
        Word word;
        std::memcpy(&word, bytes, sizeof(Word));
        return word;
    }

    // Every bit of the key reaches the low bits the table is indexed by: ids that differ only in
    // their last characters ("truck-101", "truck-102") would otherwise crowd into a few places.
    static uint64_t finish(uint64_t hash) {
        hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ull;
        hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBull;
        return hash ^ (hash >> 31);
    }

    static uint64_t mix(uint64_t value) {
        value *= 0xBF58476D1CE4E5B9ull;
        return value ^ (value >> 29);
    }

    void rehash(size_t capacity) {
        table_.assign(capacity, Entry{});
        mask_ = capacity - 1;
        for (size_t k = 0; k < keys_.size(); ++k) {
            size_t i = hashes_[k] & mask_;
            while (table_[i].key >= 0) i = (i + 1) & mask_;
            table_[i] = Entry{uint32_t(hashes_[k] >> 32), int32_t(k)};
        }
    }

    // Read once: asking Qt for it is a call into the library on every key.
    uint64_t seed_ = uint64_t(QHashSeed::globalSeed());
    std::vector<Entry> table_;
    size_t mask_ = 0;
    std::vector<QStringView> keys_;
    std::vector<uint64_t> hashes_;  // of keys_, for growing without reading the texts again
    std::vector<qsizetype> values_;
};

}  // namespace tarvesk
