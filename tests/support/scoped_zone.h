#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace tarvesk::test {

// Sets the process's time zone for the life of the guard, then puts the old one back.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
        : old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone() {
        if (old_.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old_);
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    QByteArray old_;
};

}  // namespace tarvesk::test
