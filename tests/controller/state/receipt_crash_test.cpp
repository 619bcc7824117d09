// The program killed while it completes a receipt, on its own fiscal device
// over the simulated module, and started again on the same folder: the
// device and the journal agree receipt by receipt. The moments are events,
// never times: the module kills the program as it commits the receipt, and a
// seam stops it once the receipt's record is written and once it is synced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/fiscal_module.h"
#include "platform/text/text.h"
#include "receipt/journal_record.h"
#include "tests/controller/state/fiskmod_sim.h"
#include "tests/controller/state/program_rig.h"

namespace {

using fiskmodsim::Simulator;

constexpr int kSeamExit = 9;

// Goods 1001 typed, and paid in cash.
void SellOne(ProgramRig& rig) {
    rig.Key(5, "1001");
    rig.Key(23);
    rig.Key(25, "1.00");
}

struct Receipt {
    int operation;
    int number;
};

std::vector<Receipt> JournalReceipts(ProgramRig& rig) {
    std::vector<Receipt> out;
    TZirJournal& journal = *rig.S().DataAccess->Journal;
    journal.OpenShift();
    TZirJournalHead& head = *journal.Head;
    auto& table = head.Table();
    for (table.First(); !table.Eof(); table.Next())
        if (head.GetOperation() == 1) out.push_back({1, static_cast<int>(table.Get("Check").AsInt64())});
    journal.CloseShift();
    return out;
}

TEST(ReceiptCrash, AfterAKillAnywhereInTheCloseDeviceAndJournalAgree) {
    struct Cut {
        const char* name;
        const char* seamStep;   // the record's step the program stops at, or none
        bool closed;            // the device committed the receipt before the stop
    };
    const Cut cuts[] = {
        {"the record written", "written", false},
        {"the record on disk", "synced", false},
        {"the device's commit", nullptr, true},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        TempFolder simFolder;
        const std::string stopFile = simFolder.File("stop");
        int receiptsOnDevice = 0, lastOnDevice = 0;
        {
            Simulator simulator(simFolder.Path(), {"--stop-client-on-commit", stopFile});
            ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) {
                o.builtInFiscal = true;
                // Goods codes are taken in StartCheck too.
                const std::string on = "\"nopaypanel\" type=\"bool\" value=\"true\"";
                o.rulesXml.replace(o.rulesXml.find(on), on.size(), "\"nopaypanel\" type=\"bool\" value=\"false\"");
            }));
            // The goods' tax rate is the one the module is given.
            demo::WriteTables(rig.dir.File("Data"),
                              {{"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
                               {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                             {"order", platform::Variant(1)}}}},
                               {"Code.dbf",
                                {{{"id", platform::Variant(1)},
                                  {"code", platform::Variant("1001")},
                                  {"name", platform::Variant("Maize")},
                                  {"price_sale", platform::Variant(0.85)},
                                  {"tax", platform::Variant(1)},
                                  {"tax_pcnt", platform::Variant(21.0)}}}}});
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                rig.Start();
                rig.Key(3, "2");
                SellOne(rig);   // a receipt completed whole before the one cut
                if (rig.S().Regim != regStartCheck || rig.S().Fiscal->GetCheckCount() != 1) {
                    _exit(2);
                }
                if (cut.seamStep) {
                    const std::string step = cut.seamStep;
                    unstored::SetStepSeam([step](const char* at) {
                        if (step == at) _exit(kSeamExit);
                    });
                } else {
                    std::ofstream(stopFile) << "stop\n";
                }
                SellOne(rig);
                _exit(1);   // the cut was never reached
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (cut.seamStep) {
                ASSERT_TRUE(WIFEXITED(status)) << status;
                ASSERT_EQ(WEXITSTATUS(status), kSeamExit);
            } else {
                ASSERT_TRUE(WIFSIGNALED(status)) << status;
                ASSERT_EQ(WTERMSIG(status), SIGKILL);
            }

            // The start on the same folder and the same module.
            rig.Start();
            TState& s = rig.S();
            receiptsOnDevice = s.Fiscal->GetCheckCount();
            lastOnDevice = s.Fiscal->GetNextCheckNumber() - 1;
            EXPECT_EQ(receiptsOnDevice, cut.closed ? 2 : 1);
            const std::vector<Receipt> stored = JournalReceipts(rig);
            ASSERT_EQ(static_cast<int>(stored.size()), receiptsOnDevice) << "a receipt on the device is in the journal";
            if (cut.closed) {
                EXPECT_EQ(stored.back().number, lastOnDevice) << "with the number the device gave it";
            }
            EXPECT_TRUE(unstored::Waiting(rig.dir.File("Data")).empty());
            for (const auto& shown : rig.answerer->shown)
                EXPECT_EQ(shown.text.find(platform::Utf8ToCp1257("nav žurnālā")), std::string::npos) << shown.text;

            // The desk sells on, and each receipt again has its record.
            rig.Key(3, "2");
            SellOne(rig);
            EXPECT_EQ(s.Regim, regStartCheck);
            EXPECT_EQ(s.Fiscal->GetCheckCount(), receiptsOnDevice + 1);
            const std::vector<Receipt> after = JournalReceipts(rig);
            ASSERT_EQ(static_cast<int>(after.size()), receiptsOnDevice + 1);
            EXPECT_EQ(after.back().number, s.Fiscal->GetNextCheckNumber() - 1);
            rig.form.reset();
            FiscalModule::Free();
        }
    }
    unstored::SetStepSeam(nullptr);
}

}  // namespace
