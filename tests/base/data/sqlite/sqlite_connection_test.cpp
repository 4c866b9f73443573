#include "base/data/sqlite/sqlite_connection.h"
#include "tests/support/temp_dir.h"

#include <algorithm>

namespace tarvesk {
namespace {

class SqliteConnectionTest : public test::TempDirTest {
protected:
    qint64 valueOf(const QString& sql) { return firstText(db_.select(sql)).toLongLong(); }

    SqliteConnection db_{path(QStringLiteral("kept.sqlite"))};
};

TEST_F(SqliteConnectionTest, EachTextRunsItsOwnKeptStatement) {
    // Texts of one length taking turns, more of them than are looked up first, each text made anew at
    // another address every time.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(valueOf(QStringLiteral("SELECT %1 AS v").arg(i)), i);
        }
    }
    // One literal, and a text of the same characters that shares nothing with it.
    const QString literal = QStringLiteral("SELECT 70 AS v");
    EXPECT_EQ(valueOf(literal), 70);
    EXPECT_EQ(valueOf(QString(literal.constData(), literal.size())), 70);
    EXPECT_EQ(valueOf(QStringLiteral("SELECT 71 AS v")), 71);
}

TEST_F(SqliteConnectionTest, TextsUsedJustBeforeTheKeptStatementsAreDroppedArePreparedAgain) {
    // Past the number kept, every statement is finalised at once: whenever that happens, the texts run
    // just before must not reach a finalised statement.
    const auto text = [](int i) { return QStringLiteral("SELECT %1 AS v").arg(1000 + i); };
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(valueOf(text(i)), 1000 + i);
        for (int back = 1; back <= std::min(i, 3); ++back) ASSERT_EQ(valueOf(text(i - back)), 1000 + i - back) << i;
    }
}

}  // namespace
}  // namespace tarvesk
