/*
 * Wakes coroutines waiting on done(); flag and error are set first, as waiters may read them at
 * once.
 */
#include "receipt_ocr/ocr_ticket.h"

#include <qcoro/qcorosignal.h>

namespace tarvesk {

void OcrTicket::finish(std::exception_ptr error) {
    finished_ = true;
    error_ = std::move(error);
    emit done();
}

QCoro::Task<void> OcrTicket::wait() {
    if (!finished_) co_await qCoro(this, &OcrTicket::done);
}

}  // namespace tarvesk
