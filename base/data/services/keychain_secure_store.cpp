/*
 * Runs each keychain operation as one job: built for the service and key, started, awaited, then
 * judged by its error code. A read reports failure in its result, while write and remove throw
 * SecureStoreError.
 */
#include "base/data/services/keychain_secure_store.h"

#include "base/core/utils/delete_later.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tarvesk {
namespace {

// Jobs are owned here rather than deleting themselves, so that they outlive the awaited signal.
template <typename JobType>
LaterPtr<JobType> makeJob(const QString& service, const QString& key) {
    LaterPtr<JobType> job(new JobType(service));
    // The callers read error() and textData() after the finished signal, so the job must not
    // delete itself on it.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Takes the job by reference, so the caller must keep it alive across the wait. A failed job does
// not throw here: the caller checks error() afterwards.
QCoro::Task<void> finish(QKeychain::Job& job) {
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

QString describe(const QKeychain::Job& job) {
    return QStringLiteral("keychain error %1: %2").arg(static_cast<int>(job.error())).arg(job.errorString());
}

}  // namespace

QCoro::Task<SecureStore::ReadResult> KeychainSecureStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await finish(*job);
    ReadResult result;
    if (job->error() == QKeychain::NoError) {
        result.status = ReadResult::Status::Found;
        result.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        // A missing entry is an answer, not a failure, so callers can tell an empty store from an
        // unreachable one.
        result.status = ReadResult::Status::NotFound;
    } else {
        result.status = ReadResult::Status::Failed;
        result.error = describe(*job);
    }
    co_return result;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setTextData(value);
    co_await finish(*job);
    // No error code is excused here, unlike in remove, where a missing entry counts as done.
    if (job->error() != QKeychain::NoError)
        throw SecureStoreError(QStringLiteral("Could not store a value: ") + describe(*job));
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await finish(*job);
    // Removing what is not there leaves the store as asked.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreError(QStringLiteral("Could not remove a value: ") + describe(*job));
}

}  // namespace tarvesk
