/*
 * Pins how a refused user-management call turns into an AdminUsersException with an Arabic message
 * and an optional code. The table test passes a status and body straight to adminUsersRefusal,
 * with no server involved. The fixture test sends real calls through SupabaseAdminUsersApi to a
 * LocalBackend, first while it runs and then after it has stopped, so the order of its two halves
 * matters.
 */
#include "base/data/services/supabase_admin_users_api.h"

#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

struct RefusalCase {
    int status;
    QByteArray body;
    QString message;
    // Empty when the body yields no string under "error": not JSON, no such key, or a number such
    // as 42.
    std::optional<QString> code;
};

TEST(AdminUsersRefusalTest, MapsStatusAndBodyToTheArabicMessage) {
    const QString general = u"تعذر تنفيذ العملية على الخادم."_s;
    const QString incomplete = u"البيانات المرسلة غير مكتملة."_s;
    // The same 404 reads two ways: without a code the service itself is missing, with
    // user_not_found only the user is. An unlisted code falls back to the general message but is
    // still handed on, and the detail of a database_error follows on a second line.
    const std::vector<RefusalCase> cases{
        {404, "{}", u"خدمة إدارة المستخدمين غير مفعّلة على الخادم بعد."_s, std::nullopt},
        {404, "not json", u"خدمة إدارة المستخدمين غير مفعّلة على الخادم بعد."_s, std::nullopt},
        {404, R"({"error":"user_not_found"})", u"المستخدم غير موجود."_s, u"user_not_found"_s},
        {400, "not json", general, std::nullopt},
        {403, R"({"error":"forbidden"})", u"ليست لديك صلاحية إدارة المستخدمين."_s, u"forbidden"_s},
        {400, R"({"error":"unknown_action"})", incomplete, u"unknown_action"_s},
        {400, R"({"error":"invalid_body"})", incomplete, u"invalid_body"_s},
        {400, R"({"error":"missing_field"})", incomplete, u"missing_field"_s},
        {500, R"({"error":"database_error","detail":"disk full"})", general + u"\ndisk full"_s, u"database_error"_s},
        {400, R"({"error":"something_new"})", general, u"something_new"_s},
        {400, R"({"error":42})", general, std::nullopt},
    };
    for (const RefusalCase& c : cases) {
        const AdminUsersException refusal = adminUsersRefusal(c.status, c.body);
        EXPECT_EQ(refusal.message(), c.message) << c.body.toStdString();
        EXPECT_EQ(refusal.code(), c.code) << c.body.toStdString();
    }
}

class SupabaseAdminUsersApiTest : public test::TempDirTest {};

// A 404 with its code is the function's own answer; one without (a backend that lacks the function) is
// in the table above.
TEST_F(SupabaseAdminUsersApiTest, AnUnknownUserOnTheRealBackendAndNoBackendAtAll) {
    test::LocalBackend server;
    ASSERT_TRUE(server.start(path(u"server.sqlite"_s))) << server.output().toStdString();
    test::SignedInClient manager(server.url(), u"manager"_s, u"session"_s, 3000);
    SupabaseAdminUsersApi api(manager.client);

    try {
        test::await(api.setActive(u"00000000-0000-4000-8000-000000000000"_s, false));
        // FAIL returns from the test, so a call that wrongly succeeds also skips the half below.
        FAIL() << "no such user";
    } catch (const AdminUsersException& refusal) {
        EXPECT_EQ(refusal.message(), u"المستخدم غير موجود."_s);
        EXPECT_EQ(refusal.code(), u"user_not_found"_s);
    }

    // The client keeps the same address, so the next call gets no reply to read a code from.
    server.stop();
    try {
        test::await(api.resetPassword(u"someone"_s, u"a new password"_s));
        FAIL() << "no server answers";
    } catch (const AdminUsersException& refusal) {
        EXPECT_EQ(refusal.message(), u"تعذر الاتصال بالخادم. إدارة المستخدمين تحتاج إنترنت."_s);
        EXPECT_FALSE(refusal.code().has_value());
    }
}

}  // namespace
}  // namespace tarvesk
