/*
 * Checks how a failed photo reading becomes a ReceiptReadException with an error code, an Arabic
 * message and an optional detail. The first test hands fromRefusal a status and a body directly,
 * with no server involved. The second reads through a signed-in client from a local backend, first
 * while it runs and then after it has stopped, so its two halves depend on their order.
 */
#include "receipts/data/receipt_read.h"

#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(ReceiptReadApiTest, RefusalsOfTheFunctionBecomeReadingFailures) {
    struct Case {
        int status;
        QByteArray body;
        QString code;
        QString message;
        std::optional<QString> detail;
    };
    // Two cases share the status 404, so the body decides: a "code" of NOT_FOUND gives
    // not_deployed, while an "error" is taken over as the code. A body that is not JSON falls back
    // to http_ plus the status, and an empty detail counts as none.
    const QList<Case> cases{
        {404, R"({"code":"NOT_FOUND","message":"Requested function was not found"})", u"not_deployed"_s,
         u"خدمة القراءة غير مفعّلة على الخادم بعد."_s, std::nullopt},
        {404, R"({"error":"image_not_found","detail":"no such photo"})", u"image_not_found"_s,
         u"الصورة لم تصل إلى الخادم بعد. ستُعاد المحاولة تلقائياً."_s, u"no such photo"_s},
        {500, "<html>oops</html>", u"http_500"_s, u"تعذرت قراءة الصورة على الخادم."_s, std::nullopt},
        {409, R"({"error":"already_reading","detail":""})", u"already_reading"_s, u"الصورة تُقرأ الآن. انتظر قليلاً."_s,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const ReceiptReadException e = ReceiptReadApi::fromRefusal(c.status, c.body);
        EXPECT_EQ(e.error(), c.code) << c.body.toStdString();
        EXPECT_EQ(e.message(), c.message) << c.body.toStdString();
        EXPECT_EQ(e.detail(), c.detail) << c.body.toStdString();
    }
}

class ReceiptReadApiServerTest : public test::TempDirTest {};

TEST_F(ReceiptReadApiServerTest, AsksTheRealBackendAndKnowsWhenItIsGone) {
    test::LocalBackend server;
    ASSERT_TRUE(server.start(path("server.sqlite"))) << server.output().toStdString();
    test::SignedInClient manager(server.url(), "manager", "s", 3000);
    const ReceiptReadApi api(manager.client);
    try {
        test::await(api.read("0b6c1d2e-3f40-4a51-8b62-7c83d94ea5f6"));
        // Reached only if read returns; what it records is not a ReceiptReadException, so the
        // catch below cannot swallow it.
        ADD_FAILURE() << "read a photo that does not exist";
    } catch (const ReceiptReadException& e) {
        EXPECT_EQ(e.error(), u"image_not_found"_s);
    }
    server.stop();
    try {
        test::await(api.read("0b6c1d2e-3f40-4a51-8b62-7c83d94ea5f6"));
        ADD_FAILURE() << "an answer from a stopped server";
    } catch (const ReceiptReadException& e) {
        EXPECT_EQ(e.error(), u"offline"_s);
        EXPECT_EQ(e.message(), u"لا يوجد اتصال بالخادم. ستُقرأ الصورة عند عودة الاتصال."_s);
    }
}

}  // namespace
}  // namespace tarvesk
