#pragma once

#include <QHash>
#include <QLayout>
#include <QString>
#include <QWidget>

#include <utility>

namespace tarvesk {

// The height a row's widget takes at that width, laid out as it is now: how the lists made on the kit
// measure a row (often on a hidden ruler row) before it is shown.
inline int rowHeightAt(QWidget* widget, int width) {
    widget->ensurePolished();
    if (QLayout* layout = widget->layout()) layout->activate();
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

// The heights the made rows of a list told, at the width they were measured: a row's own, else the last
// of its shape, else the guess.
class MeasuredHeights {
public:
    int heightOf(const QString& key, const QString& shape, int width, int guess) const {
        const auto own = byKey_.constFind(key);
        if (own != byKey_.cend() && own->first == width) return own->second;
        const auto typical = byShape_.constFind(shape);
        return typical != byShape_.cend() && typical->first == width ? typical->second : guess;
    }
    // Rows whose own height is kept.
    qsizetype size() const { return byKey_.size(); }
    // True when the row's height at the width is new.
    bool note(const QString& key, const QString& shape, int width, int height) {
        const std::pair<int, int> own{width, height};
        byShape_.insert(shape, own);
        if (byKey_.value(key) == own) return false;
        byKey_.insert(key, own);
        return true;
    }

private:
    QHash<QString, std::pair<int, int>> byKey_;
    QHash<QString, std::pair<int, int>> byShape_;
};

}  // namespace tarvesk
