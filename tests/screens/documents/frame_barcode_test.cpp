// The barcode form, offscreen: its keys, cancel and save.
#include <gtest/gtest.h>

#include "ui/keyboards/builtin_layouts.h"
#include "ui/keyboards/func_keyboard.h"
#include "screens/documents/frame_barcode.h"
#include "tests/ui/keyboards/fake_key_state.h"
#include "tests/data/documents/documents_rig.h"

namespace {

// The lookup callback hands the form lookupCode and reports failure while it is empty, so a test
// chooses the goods by setting that string before it sends key 211. Members are built in
// declaration order: keyState and layouts must stay above form, which is built from them.
class BarcodeForm : public ::testing::Test, public DocumentsRig {
protected:
    BarcodeForm() : layouts(keyState), form(nullptr, access, host, &layouts, [this](std::string& code) {
        code = lookupCode;
        return !code.empty();
    }) {}

    FakeKeyState keyState;
    TRegimLayouts layouts;
    std::string lookupCode;
    TFrameBarcode form;
};

TEST_F(BarcodeForm, KeysBindTheBarcodeAndSaveReturnsTheCode) {
    ASSERT_NE(form.FuncKeyboard()->CurrentPanel(), nullptr);
    EXPECT_EQ(form.FuncKeyboard()->CurrentPanel()->name, "BarcodeAdd");
    form.AddBarcode("4770001");
    form.ProcessKey(7, "4770002");   // the form holds one barcode
    form.ProcessKey(212, "4770003");
    ASSERT_EQ(form.Items().Count(), 1);
    EXPECT_EQ(form.Items().Get(0).Barcode, "4770001");
    lookupCode = "200";
    // Key 211 asks the lookup callback for goods and puts the code it returns, 200, on the line
    // already there.
    form.ProcessKey(211, "");
    EXPECT_EQ(form.Items().Get(0).Code, "200");
    form.ProcessKey(99, "x");   // ignored
    form.ProcessKey(210, "");   // No
    // Rejected is also the result of a dialog that has not finished, so the unchanged item count
    // below is what shows that the No kept the form as it was.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.Items().Count(), 1);
    dialogs->answers = {true};
    form.ProcessKey(210, "");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.ResultCode(), "200");
    EXPECT_EQ(form.Items().Count(), 0);
    ASSERT_TRUE(access.Code->FindBarcode("4770001"));
    EXPECT_EQ(access.Code->GetCode(), "200");
    EXPECT_EQ(host.uploads, 1);
}

TEST_F(BarcodeForm, CancelAsksAndASaveWithoutCodeWritesNothing) {
    form.AddBarcode("4770001");
    form.ProcessKey(209, "");   // No: the pair stays
    EXPECT_EQ(form.Items().Count(), 1);
    EXPECT_EQ(dialogs->shown.back().text, MessageText("AskCancelDocument"));
    dialogs->answers = {true};
    // Saving a pair without a code still accepts the dialog; the empty ResultCode tells the caller
    // that nothing was bound.
    form.ProcessKey(210, "");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.ResultCode(), "");
    EXPECT_TRUE(Records(docs, "document.dh", {"Id"}).empty());
    EXPECT_EQ(host.uploads, 0);

    TFrameBarcode other(nullptr, access, host, &layouts, nullptr);
    other.AddBarcode("4770009");
    dialogs->answers = {true};
    other.ProcessKey(209, "");
    EXPECT_EQ(other.result(), QDialog::Rejected);
    EXPECT_EQ(other.Items().Count(), 0);
}

}  // namespace
