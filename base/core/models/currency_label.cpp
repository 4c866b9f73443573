/*
 * Maps four currency codes to Arabic labels, comparing an upper-cased copy so that an unknown code
 * such as "gbp" comes back unchanged.
 */
#include "base/core/models/currency_label.h"

namespace tarvesk {

QString currencyLabel(const QString& code) {
    const QString upper = code.toUpper();
    if (upper == QLatin1StringView("EGP")) return QStringLiteral(u"ج.م");
    if (upper == QLatin1StringView("USD")) return QStringLiteral(u"دولار");
    if (upper == QLatin1StringView("EUR")) return QStringLiteral(u"يورو");
    if (upper == QLatin1StringView("SAR")) return QStringLiteral(u"ريال");
    return code;
}

}  // namespace tarvesk
