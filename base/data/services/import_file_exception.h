#pragma once

#include "base/core/errors/app_errors.h"

#include <QString>

namespace tarvesk {

// An import file that cannot be used. The message is one complete Arabic sentence and also the text
// form, so friendlyError shows it unchanged; it carries no other state and crosses workers as it is.
class ImportFileException : public UserMessage {
public:
    using UserMessage::UserMessage;

    static ImportFileException badPdf();
    static ImportFileException passwordProtected();
    static ImportFileException scannedPdf();
    static ImportFileException badSpreadsheet();
};

}  // namespace tarvesk
