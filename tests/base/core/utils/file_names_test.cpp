/*
 * Pins how arbitrary text becomes a usable file name and how a path is reduced to its last
 * segment. Cleaning replaces refused characters one for one, trims the ends, guards reserved
 * device names and caps the length. The expected lengths come from maxFileNameLength, so the cap
 * can change without touching the cases.
 */
#include "base/core/utils/file_names.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

struct NameCase {
    const char16_t* given;
    const char16_t* expected;
};

// Trimming ".." leaves nothing, so the fallback name is used. A device name is recognised by the
// part before the dot, which catches "lpt3.report" but spares "CONTRACT".
TEST(SafeFileName, CleansWhatFileSystemsRefuseAndKeepsArabic) {
    const NameCase cases[] = {
        {u"كشف_الخطة_مصنع الأمل", u"كشف_الخطة_مصنع الأمل"},
        {u"ورقة/التشغيل\\2026", u"ورقة_التشغيل_2026"},
        {u"a:b*c?d\"e<f>g|h", u"a_b_c_d_e_f_g_h"},
        {u"line\nbreak\ttab\u0001", u"line_break_tab_"},
        {u"  عميل ...  ", u"عميل"},
        {u"..", u"tarvesk"},
        {u"", u"tarvesk"},
        {u"CON", u"_CON"},
        {u"lpt3.report", u"_lpt3.report"},
        {u"CONTRACT", u"CONTRACT"},
        {u"../../etc/passwd", u".._.._etc_passwd"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(safeFileName(QString::fromUtf16(c.given)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.given).toStdString();
    }
}

TEST(SafeFileName, CapsTheLengthWithoutSplittingACharacter) {
    const QString arabic(300, QChar(u'ع'));
    EXPECT_EQ(safeFileName(arabic), QString(maxFileNameLength, QChar(u'ع')));

    // A character outside the basic plane straddling the cut goes whole.
    const QString emoji =
        QString(maxFileNameLength - 1, u'a') + QString::fromUtf16(u"\U0001F600") + QStringLiteral("tail");
    // The emoji takes two UTF-16 units and only one still fits. Keeping that one would leave half
    // a surrogate pair, so the result is one unit below the cap.
    const QString cut = safeFileName(emoji);
    EXPECT_EQ(cut, QString(maxFileNameLength - 1, u'a'));

    // The cut never leaves a trailing dot or space.
    const QString dotted = QString(maxFileNameLength - 2, u'a') + QStringLiteral(". rest");
    // The cut falls right after ". ", so trimming has to happen after the cut as well; that leaves
    // two units less than the cap.
    EXPECT_EQ(safeFileName(dotted), QString(maxFileNameLength - 2, u'a'));
}

// Both separators count whatever the platform running the test, even when mixed in one path.
TEST(LastPathSegment, SplitsAtBothSeparators) {
    EXPECT_EQ(lastPathSegment(QStringLiteral(u"C:\\Users\\me\\trucks.pdf")), QStringLiteral(u"trucks.pdf"));
    EXPECT_EQ(lastPathSegment(QStringLiteral(u"/home/me/trucks.xlsx")), QStringLiteral(u"trucks.xlsx"));
    EXPECT_EQ(lastPathSegment(QStringLiteral(u"a/b\\c.zip")), QStringLiteral(u"c.zip"));
    EXPECT_EQ(lastPathSegment(QStringLiteral(u"plain.png")), QStringLiteral(u"plain.png"));
}

}  // namespace
}  // namespace tarvesk
