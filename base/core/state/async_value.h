#pragma once
#include "base/core/errors/app_errors.h"

#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tarvesk {

// The state of an asynchronous provider: loading, data or error. A reload keeps the data it had, so a
// screen can go on showing it while the new value comes (isRefreshing).
template <typename T>
class AsyncValue {
public:
    // A value that is loading and has no data yet.
    AsyncValue() = default;

    static AsyncValue loading() { return AsyncValue(); }

    static AsyncValue data(T value) {
        AsyncValue result;
        result.value_ = std::move(value);
        result.loading_ = false;
        return result;
    }

    // An error; the message defaults to the exception's what() (read as UTF-8).
    static AsyncValue failure(std::exception_ptr error, QString message = {}) {
        AsyncValue result;
        result.loading_ = false;
        result.message_ = message.isEmpty() ? describe(error) : std::move(message);
        result.error_ = std::move(error);
        return result;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }
    // Loading again while still holding the data of the previous build.
    bool isRefreshing() const { return loading_ && value_.has_value(); }

    // The data (also while refreshing). Without data it rethrows the error, or throws ProviderStateError
    // while loading.
    const T& value() const {
        if (value_) return *value_;
        if (error_) std::rethrow_exception(error_);
        throw ProviderStateError("AsyncValue has no value yet");
    }

    std::optional<T> valueOrNull() const { return value_; }
    std::exception_ptr error() const { return error_; }
    const QString& errorMessage() const { return message_; }

    // The same data, marked as loading again; an error is dropped.
    AsyncValue reloading() const {
        AsyncValue result;
        result.value_ = value_;
        return result;
    }

    bool operator==(const AsyncValue& other) const requires std::equality_comparable<T> {
        return loading_ == other.loading_ && value_ == other.value_ && error_ == other.error_ &&
               message_ == other.message_;
    }

private:
    static QString describe(const std::exception_ptr& error) {
        if (!error) return QStringLiteral("unknown error");
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    }

    std::optional<T> value_;
    std::exception_ptr error_;
    QString message_;
    bool loading_ = true;
};

}  // namespace tarvesk
