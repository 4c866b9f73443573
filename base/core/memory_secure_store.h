#pragma once

#include "base/core/secure_store.h"

#include <QHash>

namespace tarvesk {

// A secure store held in memory, for tests; it can be told to fail its reads or writes.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void setFailReads(bool fail) { failReads_ = fail; }
    void setFailWrites(bool fail) { failWrites_ = fail; }
    bool contains(const QString& key) const { return values_.contains(key); }
    QString value(const QString& key) const { return values_.value(key); }

private:
    QHash<QString, QString> values_;
    bool failReads_ = false;
    bool failWrites_ = false;
};

}  // namespace tarvesk
