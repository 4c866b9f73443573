/*
 * Estimates how far the device clock lies from the server's and keeps that offset in memory and in
 * local state. A stored offset is parsed back at load, while a refresh times one server call with
 * the device clock, replaces the offset in memory and then stores it under the same key.
 */
#include "base/data/session/server_clock.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/data/database/local_state.h"
#include "base/data/services/backend_client.h"

#include <chrono>
#include <exception>

namespace tarvesk {

namespace {

const QString kOffsetKey = QStringLiteral("clock_offset_ms");

}  // namespace

ServerClock::ServerClock(DeviceClock deviceClock)
    : deviceClock_(std::move(deviceClock)) {}

ServerClock::DeviceClock ServerClock::systemClock() {
    return [] {
        using namespace std::chrono;
        // Integer division cuts towards zero: -1 microsecond would become 0, whereas (-1 - 999) /
        // 1000 gives -1.
        const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
        // Rounded down, also before 1970.
        return qint64(micros >= 0 ? micros / 1000 : (micros - 999) / 1000);
    };
}

ServerTimeFunction ServerClock::backendTime(BackendClient& backend) {
    // The returned function holds a reference, so the backend must outlive it.
    return [&backend]() -> QCoro::Task<qint64> {
        const QJsonValue answer = co_await backend.invokeFunction(QStringLiteral("server-time"));
        const QJsonValue now = answer.toObject().value(QStringLiteral("now_ms"));
        if (!now.isDouble()) throw FormatError(QStringLiteral("The server-time answer holds no now_ms."));
        co_return qint64(now.toDouble());
    };
}

QCoro::Task<void> ServerClock::load(AppDatabase db) {
    const std::optional<QString> stored = co_await LocalState::read(db, kOffsetKey);
    bool ok = false;
    const qint64 offset = stored ? stored->toLongLong(&ok) : 0;
    offsetMs_ = ok ? offset : 0;
}

QCoro::Task<bool> ServerClock::refresh(AppDatabase db, ServerTimeFunction serverTime) {
    const qint64 start = deviceNowMs();
    qint64 server = 0;
    try {
        server = co_await serverTime();
    } catch (const std::exception&) {
        logExpected(lcData, "Measuring the server clock", std::current_exception());
        co_return false;
    }
    const qint64 end = deviceNowMs();
    const qint64 roundTrip = end - start;
    // A negative round trip means the device clock was set back during the call.
    if (roundTrip < 0 || roundTrip > kMaxRoundTripMs) co_return false;
    // The server is assumed to read its clock midway: start 1000, end 1200 and server 6100 give
    // 6100 - 1000 - 100 = 5000.
    const qint64 offset = server - start - roundTrip / 2;
    offsetMs_ = offset;
    co_await LocalState::write(db, kOffsetKey, QString::number(offset));
    co_return true;
}

}  // namespace tarvesk
