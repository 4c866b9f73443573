#include "receipt_ocr/jpeg_structure.h"

namespace tarvesk {

namespace {

constexpr uchar kMarker = 0xff;
constexpr uchar kStartOfScan = 0xda;
constexpr uchar kEndOfImage = 0xd9;

bool isRestart(uchar code) { return code >= 0xd0 && code <= 0xd7; }
// Markers without a length: the restarts, TEM and the image's start.
bool standsAlone(uchar code) { return isRestart(code) || code == 0x01 || code == 0xd8; }

}  // namespace

bool isWholeJpeg(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 4 || data[0] != kMarker || data[1] != 0xd8) return false;
    qsizetype at = 2;
    while (at + 1 < size) {
        if (data[at] != kMarker) return false;
        const uchar code = data[at + 1];
        if (code == kMarker) {  // fill byte before a marker
            ++at;
            continue;
        }
        at += 2;
        if (code == kEndOfImage) return true;
        if (standsAlone(code)) continue;
        if (at + 2 > size) return false;
        const qsizetype length = (qsizetype(data[at]) << 8) | data[at + 1];
        if (length < 2 || at + length > size) return false;
        at += length;
        if (code != kStartOfScan) continue;
        // The scan's coded data: a 0xff in it is followed by 0x00 (a stuffed byte) or a restart.
        while (at + 1 < size &&
               !(data[at] == kMarker && data[at + 1] != 0 && data[at + 1] != kMarker && !isRestart(data[at + 1])))
            ++at;
    }
    return false;
}

}  // namespace tarvesk
