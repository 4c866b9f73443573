#include "base/features/widgets/line_fit.h"

#include <QStringView>

namespace tarvesk {

LineFit::LineFit(const QFont& font)
    : metrics_(font),
      space_(metrics_.horizontalAdvance(u' ')) {}

bool LineFit::surelyFits(const QString& text, int room) {
    // The sum can miss what joins across a space (kerning, a mark); a margin covers it.
    const int sure = room - 4 - room / 50;
    int width = 0;
    for (const QStringView word : QStringView(text).tokenize(u' ')) {
        if (word.isEmpty()) {
            width += space_;
            continue;
        }
        auto known = words_.constFind(word.toString());
        if (known == words_.constEnd()) {
            if (words_.size() > kMaxKeptWords) words_.clear();
            known = words_.insert(word.toString(), metrics_.horizontalAdvance(word.toString()));
        }
        width += *known + space_;
        if (width > sure) return false;
    }
    return width - space_ <= sure;
}

}  // namespace tarvesk
