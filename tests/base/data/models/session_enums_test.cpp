/*
 * Pins the stored code, the Arabic label and, for phases, the long label of the session enums, and
 * what an unknown code reads as. Each table keeps the order of the matching value array, so one
 * loop can check the array, both conversions and the labels together.
 */
#include "base/data/models/session_enums.h"

#include <QList>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(SessionEnumsTest, SessionTypeCodesAndLabels) {
    struct Row {
        SessionType value;
        QString db;
        QString label;
    };
    const QList<Row> table{
        {SessionType::normal, "normal", QStringLiteral(u"عادي")},
        {SessionType::roasting, "roasting", QStringLiteral(u"تحميص")},
    };
    // Sizes are compared first, and fatally, because the loop indexes the value array by table
    // row. A value added to the enum's array without a row here stops the test at this point.
    ASSERT_EQ(sessionTypeValues.size(), static_cast<std::size_t>(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        EXPECT_EQ(sessionTypeValues[static_cast<std::size_t>(i)], row.value);
        EXPECT_EQ(toDb(row.value), row.db);
        EXPECT_EQ(label(row.value), row.label);
        EXPECT_EQ(sessionTypeFromDb(row.db), row.value);
    }
}

TEST(SessionEnumsTest, CookPhaseCodesAndLabels) {
    struct Row {
        CookPhase value;
        QString db;
        QString label;
        QString longLabel;
    };
    const QList<Row> table{
        {CookPhase::loading, "loading", QStringLiteral(u"تحميل الكوكر"), QStringLiteral(u"تحميل الكوكر")},
        {CookPhase::boiling, "boiling", QStringLiteral(u"غليان"), QStringLiteral(u"الغليان")},
        {CookPhase::pressurizing, "pressurizing", QStringLiteral(u"رفع ضغط"), QStringLiteral(u"رفع الضغط")},
        {CookPhase::drying, "drying", QStringLiteral(u"تجفيف"), QStringLiteral(u"التجفيف")},
        {CookPhase::unloading, "unloading", QStringLiteral(u"تنزيل الكوكر"), QStringLiteral(u"تنزيل الكوكر")},
        {CookPhase::roasting, "roasting", QStringLiteral(u"تحميص"), QStringLiteral(u"التحميص")},
    };
    ASSERT_EQ(cookPhaseValues.size(), static_cast<std::size_t>(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        EXPECT_EQ(cookPhaseValues[static_cast<std::size_t>(i)], row.value);
        EXPECT_EQ(toDb(row.value), row.db);
        EXPECT_EQ(label(row.value), row.label);
        // The long label may add the Arabic article: boiling is "غليان" in short and "الغليان" in
        // full, while loading and unloading read the same in both.
        EXPECT_EQ(longLabel(row.value), row.longLabel);
        EXPECT_EQ(cookPhaseFromDb(row.db), row.value);
    }
}

TEST(SessionEnumsTest, UnknownCodesFallBack) {
    // Codes match exactly: case, spaces and the Arabic label are not codes.
    for (const QString& text : {QString(), QString(""), QString("Roasting"), QString(" roasting"),
                                QString("drying "), QString("power_cut"), label(CookPhase::drying)}) {
        EXPECT_EQ(sessionTypeFromDb(text), SessionType::normal) << text.toStdString();
        // The fallback is boiling, which is the second phase and not the first, so an unknown code
        // can't be mapped by simply taking the start of the list. A null and an empty text fall
        // back alike.
        EXPECT_EQ(cookPhaseFromDb(text), CookPhase::boiling) << text.toStdString();
    }
}

}  // namespace
}  // namespace tarvesk
