/*
 * Checks a value that is either loading, data or a failure, and the reload step that can combine
 * loading with earlier data. Asking for a value that is not there throws, and the exception type
 * tells loading apart from failure.
 */
#include "base/core/state/async_value.h"
#include "base/core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <QString>

#include <stdexcept>

namespace tarvesk {
namespace {

TEST(AsyncValueTest, EachStateAnswersItsQuestions) {
    const auto loading = AsyncValue<int>::loading();
    EXPECT_TRUE(loading.isLoading());
    EXPECT_FALSE(loading.hasValue());
    EXPECT_FALSE(loading.hasError());
    EXPECT_EQ(loading.valueOrNull(), std::nullopt);
    EXPECT_THROW(loading.value(), ProviderStateError);

    const auto data = AsyncValue<int>::data(7);
    EXPECT_FALSE(data.isLoading());
    EXPECT_EQ(data.value(), 7);
    EXPECT_FALSE(data.isRefreshing());

    const auto error = AsyncValue<int>::failure(std::make_exception_ptr(std::runtime_error("disk full")));
    EXPECT_FALSE(error.isLoading());
    EXPECT_TRUE(error.hasError());
    EXPECT_FALSE(error.hasValue());
    EXPECT_EQ(error.errorMessage(), "disk full");
    // The stored exception is rethrown with its own type, so callers can catch the original error.
    EXPECT_THROW(error.value(), std::runtime_error);
}

TEST(AsyncValueTest, ReloadingKeepsTheDataAndDropsAnError) {
    const auto refreshing = AsyncValue<QString>::data(QStringLiteral("old")).reloading();
    EXPECT_TRUE(refreshing.isLoading());
    EXPECT_TRUE(refreshing.isRefreshing());
    EXPECT_EQ(refreshing.value(), "old");

    // Refreshing means loading while data is still held. A failure has no data to keep, so its
    // reload is plain loading.
    const auto retry = AsyncValue<int>::failure(std::make_exception_ptr(std::runtime_error("x"))).reloading();
    EXPECT_TRUE(retry.isLoading());
    EXPECT_FALSE(retry.hasError());
    EXPECT_FALSE(retry.isRefreshing());
}

TEST(AsyncValueTest, AnErrorMessageCanBeGivenAndArabicTextSurvives) {
    // Both the escaped bytes and toStdString() are UTF-8, so the message must be read back from
    // what() as UTF-8.
    const QString arabic = QString::fromUtf8("\xD8\xAA\xD8\xB9\xD8\xB0\xD8\xB1");
    const auto fromWhat = AsyncValue<int>::failure(std::make_exception_ptr(std::runtime_error(arabic.toStdString())));
    EXPECT_EQ(fromWhat.errorMessage(), arabic);
    // A thrown int has no what() text, so the message is the one given or, without one, a fixed
    // fallback.
    const auto given = AsyncValue<int>::failure(std::make_exception_ptr(42), QStringLiteral("custom"));
    EXPECT_EQ(given.errorMessage(), "custom");
    EXPECT_EQ(AsyncValue<int>::failure(std::make_exception_ptr(42)).errorMessage(), "unknown error");
}

}  // namespace
}  // namespace tarvesk
