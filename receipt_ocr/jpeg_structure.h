#pragma once

#include <QByteArray>

namespace tarvesk {

// Whether JPEG bytes run whole from the start-of-image marker through their segments and scans to the
// end-of-image marker (bytes after it are allowed). A file cut short lacks that end, and the codec
// would still decode it, filling the missing part with flat grey.
bool isWholeJpeg(const QByteArray& bytes);

}  // namespace tarvesk
