#pragma once

#include "base/features/widgets/show_together.h"

#include <QHash>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>

namespace tarvesk {

// The widgets of a list kept one per key in a layout that holds nothing else, so that a new value of
// the list updates them in place: a key seen before keeps its widget (and whatever the user opened in
// it), a new key gets a new one, the widget of a key that went is taken away, and the layout follows the
// order of the keys. A key given twice gets a widget for each time.
template <typename W>
class KeyedWidgets {
public:
    explicit KeyedWidgets(QLayout* layout)
        : layout_(layout) {}

    // make(key) builds the widget of a new key, parented to the layout's widget; yields the widgets in
    // the order of the keys.
    template <typename Make>
    QList<W*> sync(const QStringList& keys, Make&& make) {
        // New widgets appear together, in one layout of the page.
        const bool makes = std::any_of(keys.cbegin(), keys.cend(), [this](const QString& key) {
            return !widgets_.contains(key);
        });
        const std::optional<ShowTogether> together =
            makes ? std::optional<ShowTogether>(std::in_place, box()) : std::nullopt;
        QHash<QString, QPointer<W>> kept;
        QList<W*> ordered;
        ordered.reserve(keys.size());
        for (const QString& given : keys) {
            QString key = given;
            for (int repeat = 2; kept.contains(key); ++repeat) key = given + QLatin1Char('#') + QString::number(repeat);
            W* widget = widgets_.take(key).data();
            if (!widget) widget = std::forward<Make>(make)(given);
            kept.insert(key, widget);
            ordered.append(widget);
        }
        for (const QPointer<W>& gone : std::as_const(widgets_)) {
            if (!gone) continue;
            layout_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();  // it may be the sender of what led here
        }
        widgets_ = std::move(kept);
        placeInOrder(ordered);
        return ordered;
    }

    // The widget the layout lays out, the parent of the widgets made.
    QWidget* box() const { return layout_->parentWidget(); }
    W* find(const QString& key) const { return widgets_.value(key).data(); }
    qsizetype size() const { return widgets_.size(); }

private:
    void placeInOrder(const QList<W*>& ordered) {
        bool inOrder = layout_->count() == ordered.size();
        for (int i = 0; inOrder && i < ordered.size(); ++i) inOrder = layout_->itemAt(i)->widget() == ordered[i];
        if (inOrder) return;
        for (W* widget : ordered) layout_->removeWidget(widget);
        for (W* widget : ordered) layout_->addWidget(widget);
    }

    QLayout* layout_;
    QHash<QString, QPointer<W>> widgets_;
};

}  // namespace tarvesk
