// The screens these commands put over a receipt: a customer card read in the
// customer regims, and the frame of the goods linked to the last line.
#include <gtest/gtest.h>

#include "ui/keyboards/plu_keyboard.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/sale_links.h"
#include "screens/add_codes/frame_add_code.h"
#include "tests/controller/commands/documents/documents_fixture.h"

namespace {

using platform::Variant;

TEST(CustomerCard, ACardLineByRegim) {
    ProgramRig rig;
    rig.Start();
    rig.Key(3, "2");
    TState& s = rig.S();
    s.Check->NewReceipt(1);
    // Regim, then the regim after a card the shop does not know and the message.
    struct Row {
        const char* name;
        uint8_t regim;
        bool message;
    };
    const Row rows[] = {
        {"pay info takes a card", regPayInfo, true},
        {"the customer regim takes a card", regCustomer, true},
        {"payment does not", regPay, false},
        {"goods entry does not", regStep, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s.Regim = row.regim;
        rig.answerer->shown.clear();
        rig.Key(116, "CARD-UNKNOWN");
        EXPECT_EQ(s.Regim, row.regim);
        EXPECT_EQ(rig.answerer->Shows(MessageText("CardNotFound")), row.message);
        EXPECT_EQ(s.Sman->Code, "2");   // never a cashier login here
    }
}

// A local card (the clients feature off) through the program's own lookups:
// the cards table, then the customer table.
TEST(CustomerCard, ALocalCardMakesTheCustomerOfTheReceiptAndGoesToPayment) {
    const struct {
        const char* name;
        const char* key;
        uint8_t regim;
        const char* code;
        const char* discount;
        bool notFound;
    } rows[] = {
        {"card and customer found", "CARD7", regPay, "K41", "5.00", false},
        {"card of a customer the table lacks", "CARD8", regPayInfo, "", "0.00", true},
        {"unknown card", "CARD9", regPayInfo, "", "0.00", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRig rig;
        RewriteTable(rig, "Card.dbf",
                     {{{"key", Variant("CARD7")}, {"number", Variant("7")}, {"discount", Variant(5.0)},
                       {"customerid", Variant(41)}},
                      {{"key", Variant("CARD8")}, {"number", Variant("8")}, {"discount", Variant(3.0)},
                       {"customerid", Variant(42)}}});
        RewriteTable(rig, "Customer.dbf",
                     {{{"id", Variant("41")}, {"code", Variant("K41")}, {"name", Variant("Klients")}}});
        rig.Start();
        rig.Key(3, "2");
        TState& s = rig.S();
        s.Check->NewReceipt(1);
        s.Regim = regPayInfo;
        rig.Key(116, row.key);
        EXPECT_EQ(rig.answerer->Shows(MessageText("CardNotFound")), row.notFound);
        EXPECT_EQ(s.Regim, row.regim);
        EXPECT_EQ(s.Check->head->customer.code, row.code);
        EXPECT_EQ(s.Check->head->discount.ToString(), row.discount);
        if (!row.notFound) {
            EXPECT_EQ(s.Check->head->customer.name, "Klients");
        }
    }
}

// Sees every command that reaches the command groups, and leaves it to them.
class PassThroughGroup : public TCommandGroup {
public:
    explicit PassThroughGroup(std::vector<int>& seen) : seen_(seen) {}
    bool Run(int command, const std::string&) override {
        seen_.push_back(command);
        return false;
    }

private:
    std::vector<int>& seen_;
};

class LinkedGoods : public ::testing::Test {
protected:
    LinkedGoods() {
        WriteTwoGoods(rig);
        RewriteTable(rig, "AddCode.dbf",
                     {{{"code_main", Variant("1001")}, {"code_add", Variant("1002")}, {"quantity", Variant(1.0)},
                       {"price", Variant(0.10)}, {"use_price", Variant(1)}}});
        rig.Start();
        rig.Key(3, "2");
        // The sale's goods tables, as the sale commands bind them.
        SetSaleTables(SaleTablesOf(*rig.S().DataAccess));
    }
    ~LinkedGoods() override { SetSaleTables({}); }

    // A receipt whose only line has linked goods, and the regim that offers them.
    void SellWithLinkedGoods() {
        TState& s = rig.S();
        s.Check->NewReceipt(1);
        ASSERT_TRUE(s.Check->SaleEntry("1001", ""));
        ASSERT_EQ(s.Check->state, CheckLinkedGoods);
        s.SetRegim(regStep);
        s.SetRegim(regLinkedGoods);
    }
    TFrameAddCode* Frame() { return rig.form->findChild<TFrameAddCode*>(); }
    std::vector<std::string> Codes() {
        std::vector<std::string> codes;
        for (int i = 0; i < rig.S().Check->items->Count(); ++i) codes.push_back(rig.S().Check->items->Get(i)->code.code);
        return codes;
    }

    ProgramRig rig;
};

TEST_F(LinkedGoods, TheFrameTakesTheKeysAndItsConfirmAddsTheChosenGoods) {
    SellWithLinkedGoods();
    TState& s = rig.S();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->isVisibleTo(rig.form.get()));
    EXPECT_TRUE(s.Test(TRegimTest::LinkedGoodsFrameOpen));
    EXPECT_EQ(Frame()->ItemName(), "Maize");
    // Every key goes to the frame: a code is not for it, the price key it
    // hands back to the controller, a toggle of its first row is its own.
    std::vector<int> handedOn;
    s.CommandGroups.insert(s.CommandGroups.begin(), std::make_unique<PassThroughGroup>(handedOn));
    rig.Key(5, "1002");
    rig.Key(20, "1.00");
    rig.Key(90);
    rig.Key(90);
    EXPECT_EQ(handedOn, std::vector<int>({20}));
    EXPECT_TRUE(Frame()->Accepting());
    rig.Key(88);
    EXPECT_EQ(s.Regim, regStep);
    EXPECT_FALSE(s.Test(TRegimTest::LinkedGoodsFrameOpen));
    EXPECT_EQ(Frame(), nullptr);   // detached from the PLU panel
    EXPECT_EQ(Codes(), std::vector<std::string>({"1001", "1002"}));
    // Back in goods entry the keys reach the commands again.
    rig.Key(5, "1002");
    EXPECT_EQ(handedOn, std::vector<int>({20, 5}));
}

TEST_F(LinkedGoods, ClosingAddsNothingAndCancellingASingleLineDropsTheReceipt) {
    SellWithLinkedGoods();
    TState& s = rig.S();
    CloseLinkedGoods(s);
    EXPECT_EQ(s.Regim, regStep);
    EXPECT_EQ(Codes(), std::vector<std::string>({"1001"}));
    // Offered again and confirmed with cancelling asked: the one line's receipt goes.
    s.SetRegim(regLinkedGoods);
    ASSERT_NE(Frame(), nullptr);
    AddLinkedGoods(s, true);
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_TRUE(s.Check->IsIdle());
    EXPECT_EQ(rig.fiscal->Count("CancelCheck"), 1);
    EXPECT_EQ(s.Regim, regStartCheck);
}

// The cancel key reaches the frame, which hands it to the controller: the
// receipt goes, and the frame with it; the PLU keys are back for the next sale.
TEST_F(LinkedGoods, CancellingTheReceiptTakesTheFrameAway) {
    SellWithLinkedGoods();
    TState& s = rig.S();
    ASSERT_NE(Frame(), nullptr);
    rig.answerer->answers = {true};   // "cancel the receipt?" yes
    rig.Key(16);
    EXPECT_TRUE(s.Check->IsIdle());
    EXPECT_EQ(s.Regim, regStartCheck);
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_FALSE(s.Test(TRegimTest::LinkedGoodsFrameOpen));
    EXPECT_TRUE(s.PluKeyboard->Buttons()[0]->isVisibleTo(rig.form.get()));
    // The next sale goes on with no frame over the keys.
    rig.Key(162, "1");
    EXPECT_EQ(s.Regim, regStep);
    EXPECT_EQ(s.Check->items->Count(), 1);
    EXPECT_EQ(Frame(), nullptr);
}

}  // namespace
