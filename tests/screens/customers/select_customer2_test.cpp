/*
 * Checks typing and moving in the form where a customer is entered by hand. Both keyboards append
 * to whichever edit is current, keys 106 and 107 move that choice up and down, and 62 and 16 set
 * the dialog result. The id and delivery note given to SetCustomer have to come back unchanged
 * after typing in the edits.
 */
#include "screens/customers/form_select_customer2.h"

#include <QLineEdit>

#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace {

// Lime in the style marks an edit that is not chosen, so the chosen one is found by its absence.
bool Highlighted(const QLineEdit* edit) { return !edit->styleSheet().contains("lime"); }

}  // namespace

TEST(SelectCustomer2, KeysTypeIntoTheChosenEditAndMovesStopAtTheEnds) {
    FakeKeyState state;
    TRegimLayouts layouts(state);
    TFormSelectCustomer2 form(nullptr, &layouts);
    form.SetCustomer("77", "C1", "", "", "", "PPR-9");
    form.FormActivate();
    EXPECT_EQ(form.CurrentEdit(), form.TextName);
    EXPECT_TRUE(Highlighted(form.TextName));
    EXPECT_FALSE(Highlighted(form.TextCode));

    form.CharKeyboard().AppendText("A");
    form.CharKeyboard().AppendText("\xC2");   // Ā
    EXPECT_EQ(form.GetName(), "A\xC2");

    form.ProcessKey(106, "");
    EXPECT_EQ(form.CurrentEdit(), form.TextCode);
    form.ProcessKey(106, "");
    EXPECT_EQ(form.CurrentEdit(), form.TextCode) << "no move above the code";
    EXPECT_FALSE(Highlighted(form.TextName));
    form.CharKeyboard().AppendText("2");
    EXPECT_EQ(form.GetCode(), "C12");

    // Five steps are more than the way down from the code edit needs, so the last ones must have
    // no effect.
    for (int i = 0; i < 5; ++i) form.ProcessKey(107, "");
    EXPECT_EQ(form.CurrentEdit(), form.TextRegNum) << "no wrap-around below the registration number";
    form.FuncKeyboard().AppendText("LV1");
    EXPECT_EQ(form.GetRegNum(), "LV1");
    EXPECT_EQ(form.GetAddress(), "");

    EXPECT_EQ(form.GetId(), "77");
    EXPECT_EQ(form.GetPprNum(), "PPR-9");
    form.ProcessKey(62, "");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    form.ProcessKey(16, "");
    EXPECT_EQ(form.result(), QDialog::Rejected);
}
