#pragma once

#include <QString>

namespace tarvesk {

// The Arabic label of a currency code, compared without regard to case; other codes as they are.
QString currencyLabel(const QString& code);

}  // namespace tarvesk
