#pragma once

#include "base/core/errors/app_errors.h"

#include <qcoro/qcorotask.h>
#include <QString>

namespace tarvesk {

// A read or write of the secure store that failed (not the same as a value that is not there).
class SecureStoreError : public AppError {
public:
    using AppError::AppError;
};

// The operating system's secure key-value store. Values never go to logs or plain files.
class SecureStore {
public:
    // A read tells three answers apart: the value, no value under the key, or a store that could not be
    // read (locked, unavailable); only `NotFound` means the value does not exist.
    struct ReadResult {
        enum class Status { Found, NotFound, Failed };
        Status status = Status::NotFound;
        QString value;  // when found
        QString error;  // when failed

        bool found() const { return status == Status::Found; }
        bool notFound() const { return status == Status::NotFound; }
        bool failed() const { return status == Status::Failed; }
    };

    virtual ~SecureStore() = default;

    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // Throw SecureStoreError when the store refuses.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace tarvesk
