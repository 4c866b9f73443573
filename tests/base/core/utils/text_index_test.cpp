#include "base/core/utils/text_index.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

TEST(TextIndex, FindsEveryKeyAfterGrowingAndNothingElse) {
    // Keys of every length from 1 to 24 characters that differ only in their last character, so that
    // each way of reading a key's tail is used; the index starts small and grows many times.
    QStringList keys;
    for (int length = 1; length <= 24; ++length) {
        for (char16_t last = u'a'; last <= u'z'; ++last) keys << QString(length - 1, u'x') + QChar(last);
    }
    for (int i = 0; i < 3000; ++i) keys << QStringLiteral("truck-%1").arg(i);
    TextIndex index;
    for (qsizetype i = 0; i < keys.size(); ++i) EXPECT_EQ(index.insert(keys[i], i), i);
    ASSERT_EQ(index.size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) ASSERT_EQ(index.value(keys[i]), i) << keys[i].toStdString();
    for (const QString& absent :
         {QStringLiteral("A"), QStringLiteral("xxxxA"), QStringLiteral("xxxxxxxxxxxxxxxxxxxxxxxxa"),
          QStringLiteral("truck-3000"), QStringLiteral("truck-"), QStringLiteral("a ")}) {
        EXPECT_EQ(index.value(absent), -1) << absent.toStdString();
    }
}

TEST(TextIndex, OneKeyForOneTextWhereverItIsStored) {
    const QString first = QStringLiteral("client-7");
    const QString second = QStringLiteral("client-") + QString::number(7);  // other characters, same text
    const QString null;
    const QString empty = QStringLiteral("");
    TextIndex index(4);
    EXPECT_EQ(index.insert(first, 0), 0);
    EXPECT_EQ(index.insert(second, 1), 0);
    EXPECT_EQ(index.insert(null, 2), 2);
    EXPECT_EQ(index.insert(empty, 3), 2);  // a null and an empty text are one key, as for QString
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.value(QStringView(u"client-7")), 0);
    EXPECT_EQ(index.value(QStringView(u"client-70").first(8)), 0);

    // The stored number can be changed through what insert returns.
    index.insert(first, 9) = 5;
    EXPECT_EQ(index.value(second), 5);
}

}  // namespace
}  // namespace tarvesk
