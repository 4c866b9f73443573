/*
 * Pins how version texts are ordered and how release data from JSON is filtered before use. Two
 * comparers are exercised side by side and they treat a "-" suffix differently, so a case valid
 * for one can't simply be moved to the other. The JSON tests go from a single release up to the
 * manifest that holds one optional release per flavour. Unusable input is expected to give an
 * empty optional or a default manifest, not an exception.
 */
#include "base/core/updates/app_version.h"
#include "base/core/updates/app_release.h"
#include "base/core/updates/update_manifest.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk {
namespace {

// Text that fails to parse gives a null document, which is not an object, so it comes back as an
// empty array. A typo in a literal therefore shows up as a refused release, not as a parse error.
QJsonValue json(const char* text) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

struct VersionCase {
    const char* a;
    const char* b;
    int expected;
};

// A piece that is not wholly a number counts as 0. So "1.4.2-beta" reads as 1.4.0, which equals
// "1.4.0" and is below "1.4.1".
TEST(CompareVersions, ReadsPiecesAsNumbersAndDropsTheBuildSuffix) {
    const VersionCase cases[] = {
        {"1.4.10", "1.4.2", 1},                                // numbers, not text
        {"1.4", "1.4.0", 0},                                   // missing pieces count as 0
        {"1.5.0+7", "1.5.0", 0},                               // the build suffix is dropped
        {"1.4.2-beta", "1.4.0", 0},                            // "2-beta" is not a number
        {"1.4.2-beta", "1.4.1", -1}, {" 2 . 0 ", "1.9.9", 1},  // pieces are trimmed
        {"1.x.3", "1.0.3", 0},       {"", "0.0", 0},          {"1.0", "1.0.0.1", -1},
        {"10", "9.99", 1},           {"+5", "0", 0},  // nothing before the "+"
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign and leave 0 as it is, so each row also checks
        // the opposite order.
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

// Here the "-beta" is cut off before the split, so the last piece stays 2, where compareVersions
// reads it as 0. Empty and non-numeric pieces still become 0.
TEST(AppVersion, PartsCutEitherSuffixOff) {
    EXPECT_EQ(AppVersion::parts(" 1.4.2-beta "), (QList<qint64>{1, 4, 2}));
    EXPECT_EQ(AppVersion::parts("1.5.0+7"), (QList<qint64>{1, 5, 0}));
    EXPECT_EQ(AppVersion::parts("1..x"), (QList<qint64>{1, 0, 0}));
    // The result is the difference of the first unequal pieces, not just -1, 0 or 1: 10 - 2 gives
    // 8, and a missing piece against 3 gives -3.
    EXPECT_EQ(AppVersion::compare("1.10", "1.2"), 8);
    EXPECT_EQ(AppVersion::compare("1.2", "1.2.0"), 0);
    EXPECT_EQ(AppVersion::compare("1.2", "1.2.3"), -3);
}

// A blank text on either side means there is nothing to compare, so the answer is false.
// "1.3.0-rc" counts as 1.3.0 once its suffix is cut, hence not older, while "1.2.9" is older than
// "1.10" because 2 is below 10.
TEST(AppVersion, IsOlderNeedsTwoVersionsAndALowerOne) {
    const struct {
        const char* current;
        const char* minimum;
        bool older;
    } cases[] = {
        {"1.2.0", "", false},  // the setting's default never requires an update
        {"1.2.0", "   ", false}, {"", "1.0.0", false},      {"1.2.0", "1.2.1", true}, {"1.3.0-rc", "1.3.0", false},
        {"1.2.9", "1.10", true}, {"2.0", "1.99.99", false}, {"1.2", "1.2.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppVersion::isOlder(c.current, c.minimum), c.older) << c.current << " < " << c.minimum;
}

TEST(AppRelease, FromJsonKeepsOnlyUsableReleases) {
    EXPECT_FALSE(AppRelease::fromJson(QJsonValue()).has_value());
    EXPECT_FALSE(AppRelease::fromJson(QJsonValue("1.0")).has_value());
    EXPECT_FALSE(AppRelease::fromJson(json(R"({"notes":"x"})")).has_value());
    EXPECT_FALSE(AppRelease::fromJson(json(R"({"version":2})")).has_value());
    EXPECT_FALSE(AppRelease::fromJson(json(R"({"version":"  "})")).has_value());

    const auto full = AppRelease::fromJson(
        json(R"({"version":" 1.5.0 ","notes":"fixes","windows":"https://example.org/t.exe","extra":1})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, (AppRelease{"1.5.0", "fixes", QString("https://example.org/t.exe")}));

    // Only the version decides whether a release exists. Notes of the wrong type fall back to an
    // empty text, and an http address is dropped without losing the release.
    const auto plain =
        AppRelease::fromJson(json(R"({"version":"1.5","notes":7,"windows":"http://example.org/t.exe"})"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->notes, "");
    EXPECT_FALSE(plain->windows.has_value());
    for (const char* address :
         {R"({"version":"1","windows":"example.org/t.exe"})", R"({"version":"1","windows":"ftp://a/b"})",
          R"({"version":"1","windows":42})", R"({"version":"1","windows":"https://exa mple.org"})"}) {
        // The arrow needs a release to be present, which holds because each row carries the
        // version "1".
        EXPECT_FALSE(AppRelease::fromJson(json(address))->windows.has_value()) << address;
    }
}

// Newer is strict: an equal version is refused, and "1.5.0+7" equals "1.5.0" because the build
// suffix does not count.
TEST(AppRelease, IsNewerThanComparesAsReleases) {
    const AppRelease release{"1.4.10", "", QString("https://x/y")};
    EXPECT_TRUE(release.isNewerThan("1.4.2"));
    EXPECT_FALSE(release.isNewerThan("1.4.10"));
    EXPECT_FALSE(release.isNewerThan("1.5"));
    EXPECT_FALSE((AppRelease{"1.5.0+7", "", std::nullopt}).isNewerThan("1.5.0"));
}

TEST(UpdateManifest, FromJsonReadsBothFlavours) {
    EXPECT_EQ(UpdateManifest::fromJson(json("[1,2]")), UpdateManifest{});
    EXPECT_EQ(UpdateManifest::fromJson(QJsonValue("x")), UpdateManifest{});
    // The blank staff version removes only that flavour; admin is still read and the unknown key
    // "other" is ignored.
    const UpdateManifest manifest = UpdateManifest::fromJson(
        json(R"({"admin":{"version":"2.0","windows":"https://h/a.exe"},"staff":{"version":""},"other":{}})"));
    ASSERT_TRUE(manifest.admin.has_value());
    EXPECT_EQ(manifest.admin->version, "2.0");
    EXPECT_FALSE(manifest.staff.has_value());
}

}  // namespace
}  // namespace tarvesk
