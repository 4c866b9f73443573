/*
 * Checks how a caught failure becomes the text shown to the user. The type of the exception
 * decides first: ready messages pass through, and connection, backend, sign-in and format failures
 * each get a fixed text. What is left is judged by its message, which is shown only when it holds
 * Arabic and is otherwise replaced by a general text. The last tests cover passing an exception
 * without a pointer and the accessors of the error classes.
 */
#include "base/core/errors/friendly_error.h"
#include "base/core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvesk {
namespace {

// Stands for any message in Arabic. It equals none of the fixed texts, so a row that expects it
// proves the message itself came through.
const QString kArabic = QStringLiteral(u"هذا الملف غير موجود على هذا الجهاز. يُعرض فقط على الجهاز الذي استُورد منه.");
const QString kNoConnection = QStringLiteral(u"لا يوجد اتصال بالإنترنت. التغيير محفوظ على الهاتف وسيُرسل لاحقاً.");
const QString kRefused = QStringLiteral(u"رفض الخادم هذا الطلب. حاول مرة أخرى، وإن تكرر أخبر الإدارة.");
const QString kUnexpected = QStringLiteral(u"حدث خطأ غير متوقع. حاول مرة أخرى.");

// A std::runtime_error holds bytes, so the text is stored as UTF-8 and has to be decoded as UTF-8
// to find the Arabic letters again.
std::exception_ptr runtime(const QString& text) {
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

struct Case {
    const char* name;
    // A pointer can carry a type that is not a std::exception, such as an int, or no exception at
    // all; both occur in the rows.
    std::exception_ptr error;
    QString expected;
};

class FriendlyErrorTest : public ::testing::TestWithParam<Case> {};

TEST_P(FriendlyErrorTest, MapsFailureToText) { EXPECT_EQ(friendlyError(GetParam().error), GetParam().expected); }

// Messages of untyped failures lose one known prefix, and only at the start, before the check for
// Arabic. "Exception: Exception: " plus Arabic text therefore keeps its second "Exception: ",
// while "Bad state: Machine busy" has no Arabic left and gives the general text. Backend codes
// must match exactly: " 42501" with its leading space counts as any other code. The empty pointer
// needs its own handling, because rethrowing it is undefined. GoogleTest builds test names from
// the first field, so each must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, FriendlyErrorTest,
    ::testing::Values(
        Case{"UserMessageArabic", std::make_exception_ptr(UserMessage(kArabic)), kArabic},
        // A ready message is shown as it is, even when it holds no Arabic.
        Case{"UserMessageEnglish", std::make_exception_ptr(UserMessage(QStringLiteral("Read the manual"))),
             QStringLiteral("Read the manual")},
        Case{"Socket", std::make_exception_ptr(NetworkError(QStringLiteral("Connection refused"))), kNoConnection},
        Case{"Timeout", std::make_exception_ptr(TimeoutError(QStringLiteral("Timed out after 15s"))), kNoConnection},
        Case{"Privilege",
             std::make_exception_ptr(BackendError(QStringLiteral("42501"), QStringLiteral("permission denied"))),
             QStringLiteral(u"ليست لديك صلاحية لهذا الإجراء.")},
        // The backend's code decides even when its message holds Arabic.
        Case{"Unique", std::make_exception_ptr(BackendError(QStringLiteral("23505"), kArabic)),
             QStringLiteral(u"هذا السجل موجود بالفعل.")},
        Case{"ForeignKey", std::make_exception_ptr(BackendError(QStringLiteral("23503"), {})),
             QStringLiteral(u"هذا السجل مرتبط ببيانات أخرى.")},
        Case{"OtherCode", std::make_exception_ptr(BackendError(QStringLiteral("P0001"), QStringLiteral("x"))),
             kRefused},
        Case{"CodeComparedExactly", std::make_exception_ptr(BackendError(QStringLiteral(" 42501"), {})), kRefused},
        Case{"NoCode", std::make_exception_ptr(BackendError({}, QStringLiteral("refused"))), kRefused},
        Case{"AuthExpired",
             std::make_exception_ptr(AuthError(QStringLiteral("JWT expired"), QStringLiteral("bad_jwt"),
                                               QStringLiteral("401"))),
             QStringLiteral(u"انتهت الجلسة. سجّل الدخول من جديد.")},
        Case{"AuthRetryableFetch", std::make_exception_ptr(AuthTransportError(QStringLiteral("fetch failed"))),
             QStringLiteral(u"انتهت الجلسة. سجّل الدخول من جديد.")},
        Case{"Format", std::make_exception_ptr(FormatError(QStringLiteral("Invalid ISO date: x"))),
             QStringLiteral(u"القيمة المدخلة غير صحيحة.")},
        // The format row runs before the Arabic pass-through.
        Case{"FormatArabic", std::make_exception_ptr(FormatError(kArabic)),
             QStringLiteral(u"القيمة المدخلة غير صحيحة.")},
        Case{"StateArabic", std::make_exception_ptr(StateError(kArabic)), kArabic},
        Case{"StateEnglish", std::make_exception_ptr(StateError(QStringLiteral("Account changed"))), kUnexpected},
        Case{"BadStatePrefix", runtime(QStringLiteral("Bad state: ") + kArabic), kArabic},
        Case{"ExceptionPrefixMixed", runtime(QStringLiteral(u"Exception: Machine مارس busy")),
             QStringLiteral(u"Machine مارس busy")},
        Case{"InvalidArgumentPrefix",
             std::make_exception_ptr(
                 std::invalid_argument((QStringLiteral("Invalid argument(s): ") + kArabic).toStdString())),
             kArabic},
        Case{"PrefixInTheMiddleKept", runtime(QStringLiteral(u"مارس Bad state: x")),
             QStringLiteral(u"مارس Bad state: x")},
        Case{"PrefixRemovedOnce", runtime(QStringLiteral("Exception: Exception: ") + kArabic),
             QStringLiteral("Exception: ") + kArabic},
        Case{"PrefixAloneIsNotArabic", runtime(QStringLiteral("Bad state: Machine busy")), kUnexpected},
        Case{"EnglishDiagnostic", runtime(QStringLiteral("SQLITE_BUSY: database is locked")), kUnexpected},
        Case{"NotAStdException", std::make_exception_ptr(42), kUnexpected},
        Case{"NoFailureAtAll", std::exception_ptr(), kUnexpected}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FriendlyError, TakesAStandardExceptionDirectly) {
    // The concrete type still decides when the exception is passed directly, so a timeout gives
    // the connection text.
    EXPECT_EQ(friendlyError(TimeoutError(QStringLiteral("slow"))), kNoConnection);
    // No row exists for this type, so the Arabic message itself is shown.
    EXPECT_EQ(friendlyError(std::logic_error(kArabic.toStdString())), kArabic);
}

TEST(AppErrors, WhatIsTheMessageInUtf8) {
    const StateError error(kArabic);
    // The message survives the trip through what() only if both sides use UTF-8.
    EXPECT_EQ(QString::fromUtf8(error.what()), kArabic);
    const AuthError auth(QStringLiteral("m"), QStringLiteral("user_banned"));
    EXPECT_EQ(auth.code(), QStringLiteral("user_banned"));
    // Leaving out the status gives a null string, which isNull tells apart from an empty one.
    EXPECT_TRUE(auth.status().isNull());
}

}  // namespace
}  // namespace tarvesk
