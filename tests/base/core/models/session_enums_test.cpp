/*
 * Checks the enums used for cooking sessions in two ways: how they are stored as text codes and
 * shown as Arabic labels, and which phase may follow which. Each table lists the expected values
 * in the order of the matching values array, so one pass over it checks the order, the code, the
 * label where there is one, and the way back from code to value. Unknown codes and phase moves are
 * then tested separately, the moves by trying each combination of session type, start phase and
 * target phase.
 */
#include "base/core/models/session_enums.h"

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
    // ASSERT stops the test before the loop, which indexes the values array by table position and
    // would run past its end if the table were longer. An enum value added without a table row is
    // reported here as well.
    ASSERT_EQ(sessionTypeValues.size(), static_cast<std::size_t>(table.size()));
    for (qsizetype i = 0; i < table.size(); ++i) {
        const Row& row = table[i];
        // Position matters: code that walks through the values array meets them in this order.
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
    // The long label carries the Arabic definite article, as needed inside a sentence. For loading
    // and unloading both labels are the same text.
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
        EXPECT_EQ(longLabel(row.value), row.longLabel);
        // Reading the code back has to return the same value; for boiling this alone proves
        // little, since unknown codes also give boiling.
        EXPECT_EQ(cookPhaseFromDb(row.db), row.value);
    }
}

TEST(SessionEnumsTest, UnknownCodesFallBack) {
    // Codes match exactly: case, spaces and the Arabic label are not codes.
    for (const QString& text : {QString(), QString(""), QString("Roasting"), QString(" roasting"), QString("drying "),
                                QString("power_cut"), label(CookPhase::drying)}) {
        // "power_cut" is a real code, but of another enum, so it counts as unknown here. A null
        // QString and an empty one are treated alike.
        EXPECT_EQ(sessionTypeFromDb(text), SessionType::normal) << text.toStdString();
        EXPECT_EQ(cookPhaseFromDb(text), CookPhase::boiling) << text.toStdString();
    }
}

TEST(SessionEnumsTest, PauseReasonResolutionAndConflictStatusCodes) {
    struct Row {
        QString db;
        QString label;
    };
    // The codes are written with underscores, unlike the enumerator names, so an enumerator's name
    // cannot stand in for its code.
    const QList<Row> reasons{{"power_cut", QStringLiteral(u"عطل كهرباء")},
                             {"maintenance", QStringLiteral(u"صيانة")},
                             {"other", QStringLiteral(u"سبب آخر")}};
    ASSERT_EQ(pauseReasonValues.size(), static_cast<std::size_t>(reasons.size()));
    // The size check above keeps the index valid for both the array and the table.
    for (std::size_t i = 0; i < pauseReasonValues.size(); ++i) {
        const PauseReason value = pauseReasonValues[i];
        EXPECT_EQ(toDb(value), reasons[qsizetype(i)].db);
        EXPECT_EQ(label(value), reasons[qsizetype(i)].label);
        EXPECT_EQ(pauseReasonFromDb(reasons[qsizetype(i)].db), value);
    }

    const QList<Row> resolutions{{"kept_both", QStringLiteral(u"الاثنتان صحيحتان")},
                                 {"mistake", QStringLiteral(u"مسجلة بالخطأ")},
                                 {"swapped", QStringLiteral(u"استُبدلت بالتشغيلة الأخرى")}};
    ASSERT_EQ(resolutionValues.size(), static_cast<std::size_t>(resolutions.size()));
    for (std::size_t i = 0; i < resolutionValues.size(); ++i) {
        const Resolution value = resolutionValues[i];
        EXPECT_EQ(toDb(value), resolutions[qsizetype(i)].db);
        EXPECT_EQ(label(value), resolutions[qsizetype(i)].label);
        EXPECT_EQ(resolutionFromDb(resolutions[qsizetype(i)].db), value);
    }

    // The conflict status is checked for its codes alone, in order and in both directions.
    const QStringList statuses{"none", "flagged", "resolved"};
    ASSERT_EQ(conflictStatusValues.size(), static_cast<std::size_t>(statuses.size()));
    for (std::size_t i = 0; i < conflictStatusValues.size(); ++i) {
        EXPECT_EQ(toDb(conflictStatusValues[i]), statuses[qsizetype(i)]);
        EXPECT_EQ(conflictStatusFromDb(statuses[qsizetype(i)]), conflictStatusValues[i]);
    }

    for (const QString& text : {QString(), QString(""), QString("Flagged"), QString("keptBoth"), QString("powerCut"),
                                QString("mistake "), label(Resolution::mistake)}) {
        // Two of these enums have a value to fall back on, other and none. A resolution has none,
        // so an unknown code yields nullopt and stays distinct from any real decision.
        EXPECT_EQ(pauseReasonFromDb(text), PauseReason::other) << text.toStdString();
        EXPECT_EQ(conflictStatusFromDb(text), ConflictStatus::none) << text.toStdString();
        EXPECT_FALSE(resolutionFromDb(text).has_value()) << text.toStdString();
    }
}

TEST(SessionEnumsTest, OnlyNormalSessionsMoveOnePhaseForward) {
    // The complete list of permitted moves; roasting, as a phase, appears in none of them.
    const QList<std::pair<CookPhase, CookPhase>> allowed{{CookPhase::loading, CookPhase::boiling},
                                                         {CookPhase::boiling, CookPhase::pressurizing},
                                                         {CookPhase::pressurizing, CookPhase::drying},
                                                         {CookPhase::drying, CookPhase::unloading}};
    for (const SessionType type : sessionTypeValues) {
        for (const CookPhase from : cookPhaseValues) {
            for (const CookPhase to : cookPhaseValues) {
                // Anything outside the list is expected to be refused: staying in place, going
                // back, skipping a phase as in loading to drying, and any move in a roasting
                // session.
                const bool expected = type == SessionType::normal && allowed.contains(std::pair{from, to});
                EXPECT_EQ(SessionTypeRules::canMove(type, from, to), expected)
                    << toDb(type).toStdString() << " " << toDb(from).toStdString() << " -> " << toDb(to).toStdString();
            }
            // The move without a target is an allowed one, and never to unloading.
            const std::optional<CookPhase> next = SessionTypeRules::defaultNext(type, from);
            // A missing next phase is replaced by the start phase, and a pair such as {drying,
            // drying} is never in the list, so both sides are false. From loading, a default of
            // boiling gives a listed pair and both are true, while a default of drying would make
            // them disagree. Drying is excluded because its one permitted move leads to unloading.
            const bool hasDefault = type == SessionType::normal && from != CookPhase::drying &&
                                    allowed.contains(std::pair{from, next.value_or(from)});
            EXPECT_EQ(next.has_value(), hasDefault) << toDb(type).toStdString() << " " << toDb(from).toStdString();
        }
    }
}

}  // namespace
}  // namespace tarvesk
