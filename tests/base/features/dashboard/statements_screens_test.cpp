// Pictures of the client statements tab, wide and narrow, into docs/screens/dashboard/.
#include "tests/base/features/dashboard/statements_fixture.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// Adds nothing to the fixture; it gives this suite a name of its own.
class StatementsScreensTest : public test::StatementsFixture {};

TEST_F(StatementsScreensTest, WideAndNarrow) {
    openStatements();
    const struct {
        QSize size;
        const char* name;
    } shapes[] = {{{1280, 900}, "dashboard/statements-wide.png"}, {{420, 900}, "dashboard/statements-narrow.png"}};
    for (const auto& shape : shapes) {
        // Both shapes use the one session opened above, and the statements are shown anew at each
        // size.
        showStatements(shape.size);
        // Two cards, because both planted clients have loaded trucks. A picture taken earlier
        // could miss one of them.
        ASSERT_TRUE(cardsShown(2)) << shape.name;
        test::spin(50);
        EXPECT_EQ(test::clippedTexts(window_.get()), QStringList()) << shape.name;
        test::saveScreen(window_.get(), QString::fromLatin1(shape.name));
    }
}

}  // namespace
}  // namespace tarvesk
