#pragma once

#include <QObject>

#include <memory>

namespace tarvesk {

// Hands a Qt object back to its event loop for deleting: what a reply, a job or a timer needs when the
// code that drops it may run inside one of that object's own signals.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

template <typename T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

}  // namespace tarvesk
