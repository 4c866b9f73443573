/*
 * Feeds a row of photo keys to one ReceiptPhotoLoads and checks that a load is due for the first
 * key and then only when a key differs from the one before it.
 */
#include "receipts/features/receipts/receipt_photo_key.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(ReceiptPhotoLoads, LoadsOnlyWhenTheKeyChanges) {
    const ReceiptPhotoKey waiting{QStringLiteral("img"), QString(), false, UploadStatus::local};
    const struct {
        ReceiptPhotoKey key;
        bool due;
    } builds[] = {
        {waiting, true},
        {waiting, false},  // a rebuild alone
        {{QStringLiteral("img"), QString(), false, UploadStatus::uploading}, true},
        {{QStringLiteral("img"), QString(), false, std::nullopt}, true},  // the upload finished
        {{QStringLiteral("img"), QString(), false, std::nullopt}, false},
        {{QStringLiteral("img"), QString(), true, std::nullopt}, true},  // thumbnail to full size
        {{QStringLiteral("other"), QString(), true, std::nullopt}, true},
        {{QStringLiteral("other"), QStringLiteral("/tmp/a.jpg"), true, std::nullopt}, true},
    };
    // One object takes all the rows, because each answer depends on the key before; moving a row
    // changes what its neighbours should expect.
    ReceiptPhotoLoads loads;
    int step = 0;
    for (const auto& build : builds) EXPECT_EQ(loads.due(build.key), build.due) << step++;
}

}  // namespace
}  // namespace tarvesk
