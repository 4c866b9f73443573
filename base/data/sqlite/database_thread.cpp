#include "base/data/sqlite/database_thread.h"

#include <QMetaObject>

namespace tarvesk {

DatabaseThread::DatabaseThread(const QString& name)
    : worker_(std::make_unique<QObject>()) {
    thread_.setObjectName(name);
    worker_->moveToThread(&thread_);
    thread_.start();
}

DatabaseThread::~DatabaseThread() { stop(); }

void DatabaseThread::post(std::function<void()> job) {
    if (stopped_) throw StateError(QStringLiteral("The database is closed."));
    QMetaObject::invokeMethod(worker_.get(), std::move(job), Qt::QueuedConnection);
}

void DatabaseThread::resumeOwner(std::coroutine_handle<> waiter) {
    // Posted to owner_, so a resumption still queued when this object goes is dropped with it.
    QMetaObject::invokeMethod(
        &owner_, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

void DatabaseThread::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Queued behind every job posted before, so that each of them runs first.
    QThread* const thread = &thread_;
    QMetaObject::invokeMethod(
        worker_.get(), [thread] { thread->quit(); }, Qt::QueuedConnection);
    thread_.wait();
}

}  // namespace tarvesk
