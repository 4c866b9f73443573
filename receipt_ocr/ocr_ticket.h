#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <exception>

namespace tarvesk {

// The end of a piece of asynchronous work (a loading, a reading) that later work waits for.
class OcrTicket : public QObject {
    Q_OBJECT
public:
    bool finished() const { return finished_; }
    std::exception_ptr error() const { return error_; }
    void finish(std::exception_ptr error = {});
    // Completes at once when already finished.
    QCoro::Task<void> wait();

signals:
    void done();

private:
    bool finished_ = false;
    std::exception_ptr error_;
};

}  // namespace tarvesk
