/*
 * Checks how delivery statuses are saved and reordered under the rules on initial, final and
 * cancelled kinds. planStatusSave is tested alone on lists built in memory: it turns one edited
 * status into the list of statuses to write, plus a message when a rule would break. The screen
 * tests insert rows into delivery_statuses, wait for them to appear, act on the buttons, the
 * switch or the dialog, and read the table back. Table and screen are checked separately, since a
 * row redraws some time after its data is written.
 */
#include "base/features/admin/statuses_screen.h"

#include "base/features/widgets/list_row.h"
#include "tests/base/features/admin/admin_fixture.h"

#include <QComboBox>
#include <QImage>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The id doubles as the name, and the kind is applied last through withKind, which sets it on the
// otherwise finished status.
DeliveryStatus status(const QString& id, StatusKind kind, int order, bool active = true) {
    DeliveryStatus s;
    s.id = id;
    s.nameAr = id;
    s.sortOrder = order;
    s.active = active;
    return withKind(s, kind);
}

// Flattens a plan to texts such as "a:عادية", keeping the order, so that one list comparison
// covers which statuses are written, with which kind and in which order. A status without an id
// shows as "new".
QStringList idsOf(const QList<DeliveryStatus>& statuses) {
    QStringList ids;
    for (const DeliveryStatus& s : statuses) ids << s.id.value_or(u"new"_s) + u":"_s + kindLabel(kindOf(s));
    return ids;
}

TEST(StatusSavePlanTest, DemotesTheOtherInitialOrCancelledAndRefusesBrokenRules) {
    // One status of each kind, so the list satisfies the rules before each edit and a message can
    // come from the edit alone.
    const QList<DeliveryStatus> loaded{status(u"a"_s, StatusKind::initial, 1), status(u"b"_s, StatusKind::normal, 2),
                                       status(u"c"_s, StatusKind::finished, 3),
                                       status(u"d"_s, StatusKind::cancelled, 4)};
    DeliveryStatus fresh = status(u"x"_s, StatusKind::cancelled, 5);
    // Without an id the planner has to treat the status as an addition to the list and not as a
    // change to one of the four.
    fresh.id.reset();
    const struct {
        const char* what;
        DeliveryStatus edited;
        QStringList written;
        // A demoted status comes before the edited one in the plan. Initial and cancelled move
        // from one status to another, whereas a second final status demotes nobody. In the two
        // refused cases toWrite still holds the edit, so a caller must look at the message before
        // writing. The last case shows that a final status that is switched off no longer counts
        // as final.
        std::optional<QString> message;
    } cases[] = {
        {"another initial", withKind(loaded[1], StatusKind::initial), {u"a:عادية"_s, u"b:بداية"_s}, std::nullopt},
        {"a new cancelled", fresh, {u"d:عادية"_s, u"new:إلغاء"_s}, std::nullopt},
        {"another final", withKind(loaded[1], StatusKind::finished), {u"b:نهائية"_s}, std::nullopt},
        {"the only initial made normal",
         withKind(loaded[0], StatusKind::normal),
         {u"a:عادية"_s},
         u"يجب أن تكون هناك حالة بداية واحدة بالضبط."_s},
        {"the only final switched off",
         status(u"c"_s, StatusKind::finished, 3, false),
         {u"c:نهائية"_s},
         u"يجب أن تكون هناك حالة نهائية واحدة على الأقل."_s},
    };
    for (const auto& c : cases) {
        const StatusSavePlan plan = planStatusSave(loaded, c.edited);
        EXPECT_EQ(idsOf(plan.toWrite), c.written) << c.what;
        EXPECT_EQ(plan.message, c.message) << c.what;
    }
}

class StatusesScreenTest : public test::AdminFixture {
protected:
    // The flag sets at most one of the three columns, and null makes a normal status. It is
    // wrapped in QByteArray because == on two char pointers would compare addresses and not text.
    void add(const QString& id, int order, const char* flag = nullptr, const QString& colour = u"#1565C0"_s) {
        world_->exec(
            u"INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, "
            u"is_cancelled, active) VALUES (?, ?, ?, ?, ?, ?, ?, 1)"_s,
            {id, id, colour, order, QByteArray(flag ? flag : "") == "initial" ? 1 : 0,
             QByteArray(flag ? flag : "") == "final" ? 1 : 0, QByteArray(flag ? flag : "") == "cancelled" ? 1 : 0});
    }
    // Sorted by id, so positions 0 to 3 stay a to d however the statuses are reordered.
    SqlRows stored() {
        return world_->all(u"SELECT id, sort_order, is_initial, is_cancelled FROM delivery_statuses ORDER BY id"_s);
    }
    QList<ListRow*> rows() const { return shown<ListRow>(u"StatusRow"_s); }
};

// Here b and c both have order 2, and exchanging two equal numbers would change nothing. Moving b
// down must therefore part them: b goes to 3 and c stays at 2.
TEST_F(StatusesScreenTest, StatusesSharingAnOrderMoveApart) {
    add(u"a"_s, 1, "initial");
    add(u"b"_s, 2);
    add(u"c"_s, 2, "final");
    add(u"d"_s, 3, "cancelled");
    open<StatusesScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return rows().size() == 4; }));
    // The ends of the list have nowhere to go: a is first and cannot move up, d is last and cannot
    // move down.
    EXPECT_FALSE(within<QToolButton>(u"UpButton"_s, "statusId", u"a"_s)->isEnabled());
    EXPECT_FALSE(within<QToolButton>(u"DownButton"_s, "statusId", u"d"_s)->isEnabled());
    // The moves are 48 pixel targets, and one that cannot move is drawn fainter than one that can.
    const auto ink = [&](const QString& status) {
        QToolButton* up = within<QToolButton>(u"UpButton"_s, "statusId", status);
        EXPECT_GE(up->height(), 48);
        QImage image(up->size(), QImage::Format_RGB32);
        // On a white ground the darkest pixel tells how strongly the arrow is drawn: 0 is black
        // and 255 means nothing was drawn.
        image.fill(Qt::white);
        up->render(&image);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    // The margin of 40 grey levels asks for a difference that can be seen, beyond what edge
    // smoothing might cause.
    EXPECT_GT(ink(u"a"_s), ink(u"b"_s) + 40);

    within<QToolButton>(u"DownButton"_s, "statusId", u"b"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return stored().at(1).value(u"sort_order"_s).toInt() == 3; }));
    EXPECT_EQ(stored().at(2).value(u"sort_order"_s).toInt(), 2);  // c keeps b's former order
    // The row list is fetched anew on each poll, because the rows may be rebuilt when the new
    // order arrives.
    ASSERT_TRUE(test::spinUntil([&] {
        const QList<ListRow*> now = rows();
        return now.size() == 4 && now.at(1)->title() == u"c"_s && now.at(2)->title() == u"b"_s;
    }));
}

TEST_F(StatusesScreenTest, MakingAnotherStatusInitialDemotesTheFirstInOneSave) {
    add(u"a"_s, 1, "initial");
    add(u"b"_s, 2, nullptr, u"#123456"_s);
    add(u"c"_s, 3, "final");
    add(u"d"_s, 4, "cancelled");
    open<StatusesScreen>();
    ASSERT_TRUE(test::spinUntil([&] { return rows().size() == 4; }));
    QTest::mouseClick(rows().at(1), Qt::LeftButton);
    QDialog* form = dialog();
    ASSERT_NE(form, nullptr);
    // A colour outside the palette carries no check mark.
    for (QAbstractButton* swatch : form->findChildren<QAbstractButton*>(u"Swatch"_s)) EXPECT_FALSE(swatch->isChecked());
    auto* kinds = test::child<QComboBox>(form, u"KindPicker"_s);
    // The enum value is used as the index, so the picker's entries must stay in the order of
    // StatusKind.
    kinds->setCurrentIndex(static_cast<int>(StatusKind::initial));
    EXPECT_EQ(test::child<QLabel>(form, u"KindNote"_s)->text(), u"تُعطى لكل عربية جديدة"_s);
    confirm(form);
    ASSERT_TRUE(test::spinUntil([&] { return stored().at(1).value(u"is_initial"_s).toInt() == 1; }));
    // Read without a further wait: once b is stored as initial, a must already be demoted. This
    // would fail if the two writes could be seen one after the other.
    EXPECT_EQ(stored().at(0).value(u"is_initial"_s).toInt(), 0);
    // Saving the form without touching the swatches must leave the unlisted colour as it was.
    EXPECT_EQ(world_->all(u"SELECT color FROM delivery_statuses WHERE id = 'b'"_s).first().value(u"color"_s),
              u"#123456"_s);

    // Switching off the only final status is refused and nothing changes.
    within<SwitchButton>(u"ActiveSwitch"_s, "statusId", u"c"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return message() == u"يجب أن تكون هناك حالة نهائية واحدة على الأقل."_s; }));
    EXPECT_EQ(count(u"SELECT count(*) FROM delivery_statuses WHERE active = 1"_s), 4);
    // The click had already flipped the switch, so after the refusal it has to return to on. It is
    // looked up again on each poll, since its row may have been replaced.
    ASSERT_TRUE(test::spinUntil([&] {
        SwitchButton* shownSwitch = within<SwitchButton>(u"ActiveSwitch"_s, "statusId", u"c"_s);
        return shownSwitch && shownSwitch->isChecked();
    }));
}

}  // namespace
}  // namespace tarvesk
