/*
 * Tests the bill payment dialog with a scripted prepaid client in place of the real one. A scanned
 * request goes through ProcessKey or WedgeKey to the client, whose codes are looked up in a small
 * goods table and shown in the form's fields. Key 62 then confirms the bill if it may be chosen,
 * and key 16 leaves the dialog. The tests read the fields, the dialogs shown and the values kept
 * for the caller.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "data/base_table.h"
#include "data/tables/code.h"
#include "data/tables/import_layouts.h"
#include "platform/dbf/dbf.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "screens/bill_payment/form_paid.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/temp_folder.h"

namespace {

int argc = 1;
char name[] = "screens_test";
char* argv[] = {name, nullptr};

// The literals here are UTF-8 while the form's texts are in code page 1257, so expected texts are
// converted before comparing.
std::string L(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// The prepaid client's answers, and what it was handed.
class FakeBillClient : public TBillClient {
public:
    int RegPayment(const std::string& request, char* paymentCode, double* billAmount, char* commissionCode,
                   double* commissionAmount) override {
        requests.push_back(request);
        // Looked at before anything is written, so it shows how the form hands the buffers over.
        // Each must be zero over its full size, because a short code copied in relies on what
        // follows it.
        buffersWereClean = std::all_of(paymentCode, paymentCode + kBufferSize, [](char c) { return c == 0; }) &&
                           std::all_of(commissionCode, commissionCode + kBufferSize, [](char c) { return c == 0; });
        if (fillWholeBuffers) {
            // Fills the buffers to the last byte with no terminator, so the form has to limit the
            // length itself.
            std::memset(paymentCode, 'P', kBufferSize);
            std::memset(commissionCode, 'K', kBufferSize);
        } else {
            std::strcpy(paymentCode, payment.c_str());
            std::strcpy(commissionCode, commission.c_str());
        }
        *billAmount = bill;
        *commissionAmount = fee;
        return result;
    }
    void GetMsg(int code, char* message) override {
        // Puts a fixed heading in front of the text. The form is expected to cut it off and show
        // just the part after it, such as OK.
        const std::string text = "VP client message 0001" + (code == 0 ? std::string("OK") : "Refused " + std::to_string(code));
        std::strcpy(message, text.c_str());
    }
    std::string TestBarcode() override { return test; }

    int result = 0;
    std::string payment = "900", commission = "901", test;
    double bill = 12.34, fee = 0.5;
    bool fillWholeBuffers = false, buffersWereClean = false;
    std::vector<std::string> requests;
};

class RecordingBillHost : public TBillPaymentHost {
public:
    bool IsBillInReceipt(const std::string& request) override {
        return std::find(onReceipt.begin(), onReceipt.end(), request) != onReceipt.end();
    }
    void SetRegim(int regim) override { regims.push_back(regim); }
    // A fixed time makes the test request below predictable.
    std::string TimeText() override { return "12:30:00"; }
    std::vector<std::string> onReceipt;
    std::vector<int> regims;
};

// Writes a table with the layout used for imports. The name must be one FindImportLayout knows, as
// the result is used at once. An empty row list still creates the file, as for Barcode.dbf.
void Deliver(const std::string& folder, const char* table, const std::vector<std::vector<std::pair<const char*, platform::Variant>>>& rows) {
    const TTableLayout* layout = FindImportLayout(table);
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(layout->fileName);
    DefineTableFields(t, layout->fields, layout->count);
    t.CreateTable();
    t.Open();
    for (const auto& row : rows) {
        t.Append();
        for (const auto& [field, value] : row) t.Set(field, value);
        t.Post();
    }
    t.Close();
}

struct BillRig {
    QApplication app{argc, argv};
    tillant::testing::TempFolder dir;
    ScopedDialogAnswerer dialogs;
    FakeBillClient client;
    RecordingBillHost host;
    TZirCode goods;
    // Declared last and so destroyed first, while the client, host and goods passed to it still
    // exist.
    std::unique_ptr<TFormPaid> form;

    BillRig() {
        Deliver(dir.path(), "Code.dbf",
                {{{"id", 1}, {"code", "900"}, {"name", L("Rēķins")}, {"check_name", "Rekins"}, {"unit", 1}},
                 {{"id", 2}, {"code", "901"}, {"name", "Komisija"}, {"check_name", "Komisija"}, {"unit", 1}}});
        Deliver(dir.path(), "Barcode.dbf", {});
        Deliver(dir.path(), "Unit.dbf", {{{"id", 1}, {"name", "gab"}, {"dec", 0}}});
        // The tables must be on disk before this call, and the goods open before the form looks up
        // a code.
        goods.Open(dir.path());
        form = std::make_unique<TFormPaid>(client, host, &goods);
    }
    // Gives an empty text when no dialog has appeared, since back() on an empty list is undefined.
    std::string LastShown() const { return dialogs.answerer->shown.empty() ? "" : dialogs.answerer->shown.back().text; }
};

}  // namespace

TEST(BillPayment, RegisteredBillIsShownAndConfirmed) {
    BillRig rig;
    rig.form->ProcessKey(7, "BILL-1");
    EXPECT_TRUE(rig.client.buffersWereClean);
    EXPECT_EQ(rig.form->FieldText("TextNumber"), "BILL-1");
    EXPECT_EQ(rig.form->FieldText("RespID"), "OK") << "the client's heading is cut off";
    // The field shows the goods' name, not its check_name, which is spelled without the accents.
    EXPECT_EQ(rig.form->FieldText("MNos"), L("Rēķins"));
    EXPECT_EQ(rig.form->FieldText("MNosCena"), "12.34");
    EXPECT_EQ(rig.form->FieldText("KNosCena"), "0.5");
    // The client gave an amount, so the cashier can't type another.
    EXPECT_FALSE(rig.form->AmountOpen());
    rig.form->ProcessKey(62, "");
    EXPECT_EQ(rig.form->result(), QDialog::Accepted);
    EXPECT_EQ(rig.form->PaymentCode, "900");
    EXPECT_EQ(rig.form->CommissionCode, "901");
    EXPECT_EQ(rig.form->PaymentName, L("Rēķins"));
    EXPECT_DOUBLE_EQ(rig.form->BillAmount, 12.34);
    EXPECT_EQ(rig.form->RequestText, "BILL-1");
}

// Result 0 is accepted. Result 2 is accepted only while the same bill is not yet on the receipt.
// The other results tried here, positive and negative, are refused.
TEST(BillPayment, EveryOtherResultIsARefusal) {
    struct Case {
        int result;
        bool onReceipt;
        bool accepted;
    } cases[] = {{0, false, true}, {2, false, true},  {2, true, false}, {1, false, false},
                 {3, false, false}, {10, false, false}, {-1, false, false}, {-2, false, false}};
    for (const Case& c : cases) {
        // A new rig for each case, so no dialog or pending bill carries over from the one before.
        BillRig rig;
        rig.client.result = c.result;
        if (c.onReceipt) rig.host.onReceipt.push_back("BILL-2");
        rig.form->ProcessKey(7, "BILL-2");
        EXPECT_EQ(rig.form->Choosable(), c.accepted) << c.result;
        rig.form->ProcessKey(62, "");
        EXPECT_EQ(rig.form->result() == QDialog::Accepted, c.accepted) << c.result;
        if (!c.accepted) {
            // The client's own message comes first, and the form's refusal follows when key 62
            // tries to confirm.
            EXPECT_EQ(rig.dialogs->shown.front().text, "Refused " + std::to_string(c.result));
            EXPECT_EQ(rig.LastShown(), L("Šis maksājums nevar būt izvēlets"));
            EXPECT_TRUE(rig.form->PaymentCode.empty()) << "nothing of a refused bill is kept";
        }
    }
}

// A bill amount of 0 opens the amount field. Confirming is refused while it is empty or not a
// number, and 15.20 is then accepted.
TEST(BillPayment, ZeroBillAmountIsTypedByTheCashier) {
    BillRig rig;
    rig.client.bill = 0;
    rig.form->ProcessKey(7, "BILL-3");
    EXPECT_TRUE(rig.form->AmountOpen());
    rig.form->ProcessKey(62, "");
    EXPECT_EQ(rig.LastShown(), L("Ievadiet reķina summu"));
    // QDialog::Rejected is 0 as well as the value before closing, so this proves that the bill was
    // not accepted, not that the dialog is still open.
    EXPECT_EQ(rig.form->result(), 0);
    rig.form->SetSummText("abc");
    rig.form->ProcessKey(62, "");
    EXPECT_EQ(rig.form->result(), 0);
    rig.form->SetSummText("15.20");
    rig.form->ProcessKey(62, "");
    EXPECT_EQ(rig.form->result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(rig.form->BillAmount, 15.2);
    // The field keeps the text as typed, with its last zero.
    EXPECT_EQ(rig.form->FieldText("MNosCena"), "15.20");
}

// The client accepts the bill but names goods 999, which the table lacks. The bill stays pending,
// so it blocks the next scan until key 62 clears it.
TEST(BillPayment, SecondScanWhilePendingAndUnknownGoodsAreRefused) {
    BillRig rig;
    rig.client.payment = "999";
    rig.form->ProcessKey(7, "BILL-4");
    EXPECT_EQ(rig.LastShown(), platform::Format(MessageText("CodeNotFound"), {std::string("999")}));
    EXPECT_EQ(rig.form->FieldText("MNos"), "");
    rig.form->ProcessKey(116, "BILL-5");
    EXPECT_EQ(rig.LastShown(), L("Nav apstrādāts priekšpēdējais maksājums"));
    // The second scan was turned away before reaching the client, so no other bill was registered
    // there.
    EXPECT_EQ(rig.client.requests.size(), 1u);
    rig.form->ProcessKey(62, "");
    EXPECT_EQ(rig.LastShown(), L("Šis maksājums nevar būt izvēlets"));
    EXPECT_EQ(rig.form->result(), 0);
    // The refused confirmation still ends the pending state, which frees the form for another
    // scan.
    EXPECT_FALSE(rig.form->Pending());
    rig.form->ProcessKey(16, "");
    EXPECT_EQ(rig.form->result(), QDialog::Rejected);
    // Leaving with key 16 makes the form set the host's regim to 4.
    EXPECT_EQ(rig.host.regims, std::vector<int>{4});
}

TEST(BillPayment, UnterminatedCodesAndTheTestRequest) {
    BillRig rig;
    rig.client.fillWholeBuffers = true;
    rig.client.test = "TEST";
    rig.form->WedgeKey('X');
    // The carriage return ends the typed input and sends it. The request is built from the
    // client's test text and the host's time, and the typed X does not appear in it.
    rig.form->WedgeKey('\r');
    ASSERT_EQ(rig.client.requests.size(), 1u);
    EXPECT_EQ(rig.client.requests[0], "TEST/12:30:00/11.91");
    // Exactly kBufferSize characters: reading on to a terminator would run past the end of the
    // buffer.
    EXPECT_EQ(rig.form->PaymentCode, std::string(TBillClient::kBufferSize, 'P'));
    EXPECT_EQ(rig.form->CommissionCode, std::string(TBillClient::kBufferSize, 'K'));
}
