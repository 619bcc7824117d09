// Card payments through the bank terminal (the stand-in library), driven by
// the pay keys of the real controller: the exact rest only, a refusal adds
// nothing, and an approval is either followed by its pay line or reversed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "devices/bank/bank_terminal.h"
#include "devices/fiscal/external/fiscal_external.h"
#include "receipt/completion_links.h"
#include "tests/support/recording_terminal_window.h"
#include "platform/dynlib/dynlib.h"
#include "platform/text/text.h"
#include "tests/controller/commands/pay/pay_desk.h"

namespace {

class CardTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TILLANT_BANKTERM_ANSWER");
        ASSERT_TRUE(probe.Load("BankTerminal.dll"));
        probe.Function<void (*)()>("BankTerminalStandInReset")();
        desk = std::make_unique<PayDesk>("[BankTerminal]\nDll=BankTerminal.dll\nBankTerminalPayType=1\n");
        desk->Fiscal().cardPays = {{1, "Karte"}};
        ASSERT_TRUE(desk->S().BankTerminal->IsLoaded());
        desk->Sell({"2002", "3003"});
        desk->rig.Key(23);
    }
    void TearDown() override {
        desk.reset();
        unsetenv("TILLANT_BANKTERM_ANSWER");
    }
    // The terminal calls that tell what happened to the money.
    std::vector<std::string> MoneyCalls() {
        std::vector<std::string> out;
        std::istringstream in(probe.Function<const char* (*)()>("BankTerminalStandInCalls")());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SaleTerminal", 0) == 0 || line.rfind("Commit", 0) == 0 || line.rfind("RollBack", 0) == 0)
                out.push_back(line);
        return out;
    }

    platform::DynLib probe;
    std::unique_ptr<PayDesk> desk;
};

TEST_F(CardTerminal, TheExactRestIsChargedCommittedAndStored) {
    desk->rig.Key(30, "17.35");
    EXPECT_EQ(desk->S().Regim, regStartCheck);
    EXPECT_EQ(MoneyCalls(), (std::vector<std::string>{"SaleTerminal(17.350,1,2) approve", "Commit(0)"}));
    EXPECT_EQ(desk->JournalPayRows(), (std::vector<std::string>{"pay 1 17.35"}));
    // The terminal's own receipt lines, as the outside fiscal printer and
    // the journal memo read them.
    EXPECT_FALSE(ExternalFiscalPeers().BankReceiptLines().empty());
    EXPECT_EQ(ExternalFiscalPeers().BankReceiptLines(), desk->S().BankTerminal->ReceiptLines());
    EXPECT_EQ(CompletionPeers().BankReceiptText(), desk->S().BankTerminal->GetReceiptText());
}

TEST_F(CardTerminal, AnyOtherAmountBeepsWithoutCharging) {
    desk->rig.Key(30, "5.00");
    EXPECT_TRUE(MoneyCalls().empty());
    EXPECT_EQ(desk->rig.answerer->Count("beep"), 1);
    EXPECT_EQ(desk->Check().pays->Count(), 0);
}

TEST_F(CardTerminal, ARefusalAddsNoPayLine) {
    setenv("TILLANT_BANKTERM_ANSWER", "refuse", 1);
    desk->rig.Key(30, "17.35");
    EXPECT_EQ(desk->Infos().size(), 1u);
    EXPECT_NE(desk->Infos()[0].find(platform::Utf8ToCp1257("Bankas karte apkalpošana nav iespējama.")),
              std::string::npos);
    EXPECT_EQ(desk->Check().pays->Count(), 0);
    EXPECT_EQ(desk->S().Regim, regPayInfo);
}

// The receipt refuses the line after the terminal approved: the approval is
// reversed once, and the cashier is told both.
TEST_F(CardTerminal, AnApprovalWhoseLineIsRefusedIsReversedAndReported) {
    desk->Fiscal().FailOn("PrintCheckItems", "device busy");
    desk->rig.Key(30, "17.35");
    EXPECT_EQ(MoneyCalls(), (std::vector<std::string>{"SaleTerminal(17.350,1,2) approve", "RollBack(0)"}));
    EXPECT_EQ(desk->Check().pays->Count(), 0);
    ASSERT_EQ(desk->Infos().size(), 1u);
    EXPECT_NE(desk->Infos()[0].find("device busy"), std::string::npos);
    EXPECT_NE(desk->Infos()[0].find(platform::Utf8ToCp1257("atcelts")), std::string::npos);
    EXPECT_EQ(desk->SalesInJournal(), 0);
}

// Keys that arrive while the terminal's library lets messages through are
// dropped: no second payment starts in the middle of the first.
TEST_F(CardTerminal, KeysWhileTheTerminalWorksAreDropped) {
    auto window = std::make_shared<RecordingTerminalWindow>();
    window->onProcess = [&](int) {
        desk->rig.Key(25, "1.00");
        desk->rig.Key(30, "17.35");
    };
    desk->S().BankTerminal->SetWindow(window);
    desk->rig.Key(30, "17.35");
    EXPECT_GT(window->processed, 0);
    EXPECT_EQ(MoneyCalls(), (std::vector<std::string>{"SaleTerminal(17.350,1,2) approve", "Commit(0)"}));
    EXPECT_EQ(desk->JournalPayRows(), (std::vector<std::string>{"pay 1 17.35"}));
    desk->S().BankTerminal->SetWindow(nullptr);
}

// What the pay line would refuse is refused before the terminal charges.
TEST_F(CardTerminal, AfterTheReceiptIsDoneACardKeyChargesNothing) {
    desk->rig.Key(25, "17.35");
    ASSERT_EQ(desk->S().Regim, regStartCheck);
    desk->S().SetRegim(regPay);
    desk->rig.Key(30, "0.00");
    desk->rig.Key(30, "17.35");
    EXPECT_TRUE(MoneyCalls().empty());
    EXPECT_EQ(desk->SalesInJournal(), 1);
}

}  // namespace
