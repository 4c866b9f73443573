// The form every administration action asks its input through, and the list body of their screens.

#include "base/features/admin/fields_dialog.h"
#include "base/features/admin/async_list_body.h"
#include "base/features/widgets/bottom_sheet.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"
#include "tests/support/screen_checks.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Each test opens the dialog over window_ with ask(), acts on it through dialog_, and reads the
// outcome from done_ and result_ once the coroutine has finished. The width of window_ decides the
// dialog's form, so tests resize it before asking.
class FieldsDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->setLayoutDirection(Qt::RightToLeft);
        window_->resize(1280, 800);
        window_->show();
    }
    void TearDown() override {
        // An open dialog means run() is still waiting and holds a pointer to window_. Rejecting it
        // and spinning lets the coroutine finish before the window is destroyed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        test::spin(10);
        window_.reset();
    }

    // Opens the dialog; the result lands in result_ once it closes.
    void ask(QList<DialogField> fields) {
        // Some tests ask several times, so the outcome of the previous round is cleared before the
        // new task starts.
        done_ = false;
        result_.reset();
        // A QCoro task starts running at once, up to its first wait, so nothing needs to await it
        // here. Keeping it in task_ leaves it reachable while the dialog is open.
        task_.emplace(run(fields));
        ASSERT_TRUE(test::spinUntil([] { return test::shownDialog<QDialog>(u"FieldsDialog"_s) != nullptr; }));
        dialog_ = test::shownDialog<QDialog>(u"FieldsDialog"_s);
    }
    // A member, not a lambda: the coroutine outlives the call that starts it.
    QCoro::Task<void> run(QList<DialogField> fields) {
        // The title and the by-value fields live in the coroutine's frame, so they stay valid for
        // as long as the dialog is open.
        const QString title = u"عنوان"_s;
        result_ = co_await showFieldsDialog(window_.get(), title, fields);
        done_ = true;
    }
    // Widgets are found by the field's key: "name" gives "nameField" for the input and "nameError"
    // for the message under it.
    QLineEdit* edit(const QString& key) const { return test::child<QLineEdit>(dialog_, key + u"Field"_s); }
    QString error(const QString& key) const {
        auto* label = test::child<QLabel>(dialog_, key + u"Error"_s);
        // A hidden message reads as no error, whatever text the label still holds.
        return label->isVisibleTo(dialog_) ? label->text() : QString();
    }
    void confirm() {
        test::child<QPushButton>(dialog_, u"ConfirmButton"_s)->click();
        test::spin(10);
    }

    std::unique_ptr<QWidget> window_;
    std::optional<QCoro::Task<void>> task_;
    // Not owned, and good only for the latest ask(), which sets it again for each dialog.
    QDialog* dialog_ = nullptr;
    bool done_ = false;
    // Empty both before the dialog closes and after a cancel; done_ tells the two apart.
    std::optional<FieldValues> result_;
};

// A message shown after the dialog opened is where the user sees it, in a long form whose last field is
// refused as in a one-field form, at both window sizes; the buttons stay inside the window; Enter confirms.
TEST_F(FieldsDialogTest, AnErrorShownAfterOpeningIsInViewAndTheButtonsInTheWindow) {
    // A rule returns the message to show, or an empty optional to accept. The typed "601" is one
    // above the limit and is refused.
    const auto minutes = [](const QString& text) -> std::optional<QString> {
        return text.toInt() > 600 ? std::optional(u"من 1 إلى 600"_s) : std::nullopt;
    };
    QList<DialogField> many;
    // Twelve fields with notes push the required last field far down, so its error is in view only
    // if the form scrolls to it.
    for (int i = 0; i < 12; ++i)
        many.append({.key = u"f"_s + QString::number(i), .label = u"حقل"_s, .initial = u"x"_s,
                     .note = u"ملاحظة تشرح الحقل في سطر أو سطرين"_s});
    many.append({.key = u"last"_s, .label = u"الأخير"_s, .required = true});
    const struct {
        const char* form;
        QList<DialogField> fields;
        QString refused;
        QString typed;
    } cases[] = {
        {"long form", many, u"last"_s, QString()},
        {"one field", {{.key = u"minutes"_s, .label = u"دقائق"_s, .numeric = true, .validator = minutes}}, u"minutes"_s,
         u"601"_s},
    };
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        for (const auto& c : cases) {
            const std::string where = std::string(c.form) + " at " + std::to_string(size.width());
            window_->resize(size);
            test::spin(10);
            // Created before the dialog opens, so that it is there to observe it; checkShown()
            // below must report at least one dialog.
            test::DialogFitWatch watch;
            ask(c.fields);
            edit(c.refused)->setText(c.typed);
            edit(c.refused)->setFocus();
            QTest::keyClick(edit(c.refused), Qt::Key_Return);  // Enter confirms, and the check refuses
            ASSERT_FALSE(error(c.refused).isEmpty()) << where;
            EXPECT_GE(watch.checkShown(), 1);
            auto* message = test::child<QLabel>(dialog_, c.refused + u"Error"_s);
            EXPECT_TRUE(test::wholeInView(message)) << where;
            EXPECT_TRUE(test::buttonsOutside(dialog_).isEmpty()) << where;
            // After a refusal the user can go on typing at once, because the focus is on the
            // refused field.
            EXPECT_EQ(dialog_->focusWidget(), edit(c.refused)) << where;
            dialog_->reject();
            // The earlier coroutine must have finished before the next ask() replaces its task.
            ASSERT_TRUE(test::spinUntil([&] { return done_; }));
        }
    }
}

// The check itself sees a button below the window's edge.
TEST_F(FieldsDialogTest, TheFitCheckSeesAButtonOffTheWindow) {
    window_->resize(1024, 700);
    QDialog tall(window_.get());
    auto* column = new QVBoxLayout(&tall);
    auto* button = new QPushButton(u"حفظ"_s, &tall);
    button->setObjectName(u"SaveButton"_s);
    // The 900 pixels of space put the button lower than the window's 700 pixel height once both
    // share the same top edge.
    column->addSpacing(900);
    column->addWidget(button);
    tall.show();
    test::spin(10);
    tall.move(window_->geometry().topLeft());
    test::spin(10);
    EXPECT_EQ(test::buttonsOutside(&tall), QStringList{u"SaveButton"_s});
}

TEST_F(FieldsDialogTest, ChecksOnlyOnConfirmAndReturnsTrimmedTexts) {
    // Shared between the test and the rules, which are copied along with the fields, so all of
    // them write to one list.
    auto seen = std::make_shared<QStringList>();
    auto nameRule = [seen](const QString& text) -> std::optional<QString> {
        seen->append(text);
        return text == u"bad"_s ? std::optional(u"لا"_s) : std::nullopt;
    };
    auto optionalRule = [seen](const QString& text) -> std::optional<QString> {
        seen->append(u"optional:"_s + text);
        // This rule refuses everything, so the confirm that succeeds later also proves it was not
        // asked about the empty optional field.
        return u"never empty"_s;
    };
    ask({{.key = u"name"_s, .label = u"الاسم"_s, .required = true, .validator = nameRule},
         {.key = u"note"_s, .label = u"ملاحظة"_s, .validator = optionalRule},
         {.key = u"must"_s, .label = u"مطلوب"_s, .required = true}});

    // Typing does not check.
    edit(u"name"_s)->insert(u"bad"_s);
    edit(u"must"_s)->insert(u"   "_s);
    test::spin(10);
    EXPECT_TRUE(seen->isEmpty());
    EXPECT_EQ(error(u"name"_s), QString());

    confirm();
    // One refused field is enough to keep the dialog open, and every refused field shows its
    // message in the same attempt.
    EXPECT_FALSE(done_);
    EXPECT_EQ(error(u"name"_s), u"لا"_s);
    EXPECT_EQ(error(u"must"_s), u"مطلوب"_s);  // spaces only count as empty
    EXPECT_EQ(error(u"note"_s), QString());
    EXPECT_EQ(*seen, QStringList{u"bad"_s});  // the empty optional field's rule is never asked

    // Emptied so that the list holds only what the second confirm asks.
    seen->clear();
    edit(u"name"_s)->setText(u"  kiln4 "_s);
    edit(u"must"_s)->setText(u" x"_s);
    confirm();
    ASSERT_TRUE(test::spinUntil([&] { return done_; }));
    EXPECT_EQ(*seen, QStringList{u"kiln4"_s});  // the rule sees the trimmed text
    ASSERT_TRUE(result_);
    // An optional field left empty is still in the result, with an empty text, so callers find
    // every key they asked for.
    EXPECT_EQ(*result_, (FieldValues{{u"name"_s, u"kiln4"_s}, {u"note"_s, QString()}, {u"must"_s, u"x"_s}}));
}

TEST_F(FieldsDialogTest, CancellingOrDismissingGivesNothing) {
    for (const char* how : {"cancel", "escape"}) {
        // The initial text makes the form valid as it stands, so an empty result can come only
        // from closing it without confirming.
        ask({{.key = u"name"_s, .label = u"الاسم"_s, .initial = u"x"_s}});
        if (QByteArray(how) == "cancel") {
            test::child<QPushButton>(dialog_, u"CancelButton"_s)->click();
        } else {
            QTest::keyClick(dialog_, Qt::Key_Escape);
        }
        ASSERT_TRUE(test::spinUntil([&] { return done_; })) << how;
        EXPECT_FALSE(result_) << how;
    }
}

TEST_F(FieldsDialogTest, ANumericFieldKeepsOnlyDigitsAndNormalisesArabicIndic) {
    // Other characters are dropped one by one and the digits around them join: " 7,5 " becomes
    // "75", with no decimal meaning for the comma. Thirteen digits are cut to the first nine.
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {u"12a3"_s, u"123"_s}, {u"٤٢"_s, u"42"_s},  // Arabic-Indic digits are kept as ASCII, not dropped
        {u"۱۲"_s, u"12"_s},                         // Eastern Arabic-Indic too
        {u" 7,5 "_s, u"75"_s}, {u"1234567890123"_s, u"123456789"_s},  // no more digits than an int holds
    };
    ask({{.key = u"order"_s, .label = u"الترتيب"_s, .numeric = true, .required = true}});
    for (const auto& c : cases) {
        // insert() adds at the cursor, so text kept from the previous case would otherwise be part
        // of this one.
        edit(u"order"_s)->clear();
        edit(u"order"_s)->insert(c.typed);  // a paste goes through the same filter
        EXPECT_EQ(edit(u"order"_s)->text(), c.kept) << c.typed.toStdString();
    }
    edit(u"order"_s)->clear();
    // Typed keys are filtered one at a time: the "x" is dropped and the "4" lands right after the
    // "3".
    QTest::keyClicks(edit(u"order"_s), u"3x4"_s);
    EXPECT_EQ(edit(u"order"_s)->text(), u"34"_s);
    confirm();
    ASSERT_TRUE(test::spinUntil([&] { return done_; }));
    EXPECT_EQ(result_->value(u"order"_s), u"34"_s);
}

TEST_F(FieldsDialogTest, WideIsACentredDialogAndNarrowASheet) {
    for (const int width : {1280, 420}) {
        window_->resize(width, 800);
        test::spin(10);
        ask({{.key = u"name"_s, .label = u"الاسم"_s}});
        auto* sheet = qobject_cast<BottomSheet*>(dialog_);
        ASSERT_NE(sheet, nullptr);
        // Below 840 the dialog is a sheet, so of the two widths tried only 420 gives one.
        EXPECT_EQ(sheet->isSheet(), width < 840) << width;
        test::child<QPushButton>(dialog_, u"CancelButton"_s)->click();
        ASSERT_TRUE(test::spinUntil([&] { return done_; }));
    }
}

// Compared by value, so two lists built separately from the same ids are equal.
struct Row {
    int id;
    bool operator==(const Row&) const = default;
};

TEST(AsyncListBodyTest, AListStaysShownThroughALaterFailure) {
    test::useAppTheme();
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* view = new ListBodyView(u"لا شيء"_s, &page);
    column->addWidget(view);
    int builds = 0;
    // The key turns a row into the text that identifies it, and build makes its widget. Counting
    // the builds shows whether widgets are made again.
    AsyncListBody<Row> body(view, {.key = [](const Row& row) { return QString::number(row.id); },
                                   .build = [&](const QList<Row>& rows, qsizetype index, QWidget* parent) {
                                       ++builds;
                                       return new QLabel(QString::number(rows.at(index).id), parent);
                                   },
                                   .look = {}});
    page.show();
    // A widget that does not exist and one that is hidden both count as not visible.
    const auto visible = [&](const QString& name) {
        const QWidget* w = page.findChild<QWidget*>(name);
        return w && w->isVisibleTo(&page);
    };
    const auto failure = AsyncValue<QList<Row>>::failure(std::make_exception_ptr(std::runtime_error("boom")));

    body.show(AsyncValue<QList<Row>>::loading());
    EXPECT_TRUE(visible(u"Loading"_s));
    // With no list shown before it, a failure takes the view over with the error text. The same
    // value is shown again below, after a list.
    body.show(failure);
    EXPECT_TRUE(visible(u"LoadError"_s));
    // An empty list is a successful answer and gets its own text, neither the error nor an empty
    // set of rows.
    body.show(AsyncValue<QList<Row>>::data({}));
    EXPECT_TRUE(visible(u"EmptyText"_s));

    body.show(AsyncValue<QList<Row>>::data({{1}, {2}}));
    EXPECT_TRUE(visible(u"Rows"_s));
    body.show(AsyncValue<QList<Row>>::data({{1}, {2}}).reloading());
    // This value carries no rows, so the list still seen afterwards is the one already shown, kept
    // in place of the error.
    body.show(failure);
    EXPECT_TRUE(visible(u"Rows"_s));
    EXPECT_FALSE(visible(u"LoadError"_s));
    EXPECT_EQ(builds, 2);  // one for each row: the same rows again build nothing
}

}  // namespace
}  // namespace tarvesk
