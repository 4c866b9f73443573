#pragma once

#include <QFont>
#include <QList>
#include <QObject>

namespace tarvesk {

class AppTheme;

// Loads the theme's fonts on the UI thread, one font a turn once the event loop runs, so that the first
// screen to use a weight or a size does not pay for opening its face in the middle of a tap. Qt keeps
// font engines per thread, which is why this cannot be done on a worker. The fonts loaded are held, so
// that their faces stay open.
class FontWarmup : public QObject {
    Q_OBJECT

public:
    FontWarmup(const AppTheme& theme, QObject* parent);

    bool done() const { return pending_.isEmpty(); }

private:
    void loadNext();

    QList<QFont> pending_;
    QList<QFont> loaded_;
};

}  // namespace tarvesk
