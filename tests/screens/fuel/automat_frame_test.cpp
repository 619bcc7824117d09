// The automat frame of the fuel configuration: its grid over the automats
// table, and its loads as the automat on the pump controller simulator
// receives them. The frame waits on the GUI thread as it does in the
// program, while a thread of the test runs the controller link's steps.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "base/dialogs/dialogs.h"
#include "data/tables/automat.h"
#include "screens/fuel/forms/frame_fuel_automat.h"
#include "fuel/model/fuel_lock.h"
#include "tests/fuel/link/link_fixture.h"
#include "tests/support/recording_fiscal.h"
#include "tests/ui/widgets/qt_test_app.h"
#include "platform/text/text.h"

using namespace FuelSubsystem;

namespace {

// What the frame tells, and the beeps.
class Told : public TDialogHandler {
public:
    void Beep(uint8_t) override { ++beeps; }
    void ShowInfo(const std::string& text, uint8_t) override { infos.push_back(text); }
    void ShowError(const std::string& text, uint8_t) override { infos.push_back(text); }
    bool AskYesNo(const std::string&, uint8_t, const std::string&) override { return false; }
    bool AskSwitch(const std::string&, const std::string&, const std::string&) override { return false; }
    void SetSplashText(const std::string&) override {}
    void Terminate() override {}
    std::vector<std::string> infos;
    int beeps = 0;
};

class AutomatFrame : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        previousDialogs = SetDialogHandler(told);
        Station();
        Script("automat 4");   // station channel 5
        Bind();
        automats.Open(dir);
        journal.Open(dir);
        model->AutomatTable = &automats;
        model->AutomatJournalTable = &journal;
        a1 = new TPumpAutomat(1);
        a1->Channel = 5;
        model->Automats().Add(a1);
        ASSERT_TRUE(RunUntil([&] { return PumpNo(1).Status().State() == PumpIdle; }));
        device.taxes = {{1, {21.0f, 1}}, {2, {12.0f, 2}}};
        device.cardPays = {{1, "Visa"}, {2, "Maestro"}};
        device.cardPayCount = 2;
        device.shiftNumber = 41;
        device.chassisNumber = "CH77";
        device.identityCode = "LV4000";
        display = std::make_unique<QLineEdit>();
        frame = std::make_unique<TFuelControlAutomatFrame>(*model, &device, dir + "/Tapdesk.ini", display.get());
    }
    void TearDown() override {
        StopLink();
        frame.reset();
        model->AutomatTable = nullptr;
        model->AutomatJournalTable = nullptr;
        automats.Close();
        journal.Close();
        SetDialogHandler(previousDialogs);
        LinkFixture::TearDown();
    }

    // The link's steps on a thread of their own while the automat has a
    // command: the frame waits on the GUI thread meanwhile.
    void StartLink() {
        stop = false;
        pumper = std::thread([this] {
            while (!stop) {
                bool busy = false;
                {
                    TFuelLockGuard guard;
                    TPumpAutomatCommand& slot = controller->AutomatCommand(*a1);
                    busy = slot.Code() != 0 || slot.WaitState() != 0;
                }
                if (busy)
                    Round();
                else
                    std::this_thread::yield();
            }
        });
    }
    void StopLink() {
        stop = true;
        if (pumper.joinable()) pumper.join();
    }
    // The frames of a command code the automat received, without code and channel.
    std::vector<Bytes> Got(uint8_t code) {
        std::vector<Bytes> got;
        for (const Bytes& f : sim.Received())
            if (f.size() >= 2 && f[0] == code && f[1] == 4) got.emplace_back(f.begin() + 2, f.end());
        return got;
    }
    void Type(const char* text) { display->setText(QString::fromUtf8(text)); }
    std::string Cell(int row, int column) {
        QTableWidgetItem* item = frame->Grid().item(row, column);
        return item ? item->text().toStdString() : "";
    }
    // The automat row of number 1 in the table.
    void OneAutomatRow() {
        Type("1");
        frame->AddAutomat("1");
        Type("A1");
        frame->NameClick();
        frame->Save();
        frame->Fill();
    }

    std::shared_ptr<Told> told = std::make_shared<Told>();
    std::shared_ptr<TDialogHandler> previousDialogs;
    RecordingFiscal device;
    TZirAutomat automats;
    TZirAutomatJournal journal;
    TPumpAutomat* a1 = nullptr;
    std::unique_ptr<QLineEdit> display;
    std::unique_ptr<TFuelControlAutomatFrame> frame;
    std::thread pumper;
    std::atomic<bool> stop{false};
};

TEST_F(AutomatFrame, TheGridEditsTheAutomatsTableAndSavesItWhole) {
    frame->Fill();
    EXPECT_EQ(frame->Grid().rowCount(), 1) << "only the empty row";
    // Pumps 1 and 2 only: the columns of pumps 3 to 16 are hidden.
    EXPECT_FALSE(frame->Grid().isColumnHidden(7));
    EXPECT_TRUE(frame->Grid().isColumnHidden(8));
    EXPECT_TRUE(frame->Grid().isColumnHidden(21));

    frame->AddAutomat("0");
    frame->AddAutomat("x");
    EXPECT_EQ(frame->Grid().rowCount(), 1) << "no number, no row";
    frame->AddAutomat("3");
    ASSERT_EQ(frame->Grid().rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "3");
    EXPECT_EQ(Cell(0, 4), "1") << "the journal's next number";
    EXPECT_EQ(Cell(0, 5), "41") << "the device's shift";
    Type("Ziemeļi");
    frame->NameClick();
    EXPECT_EQ(display->text(), "");
    frame->ActiveClick();
    Type("5");
    frame->ChannelClick();
    Type("7");
    frame->PumpClick();
    EXPECT_EQ(Cell(0, 12), "y");
    Type("17");
    frame->PumpClick();   // no pump 17: nothing
    Type("2");
    frame->PumpClick();
    Type("20");
    frame->CheckClick();
    frame->MoveRow(1);    // never onto the empty row
    EXPECT_EQ(frame->Grid().currentRow(), 0);
    frame->Save();

    frame->Fill();
    ASSERT_EQ(frame->Grid().rowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "Ziemeļi");
    EXPECT_EQ(Cell(0, 2), "1");
    EXPECT_EQ(Cell(0, 3), "5");
    EXPECT_EQ(Cell(0, 4), "20");
    EXPECT_EQ(Cell(0, 12), "y") << "pump 7 is saved though the station has two pumps";
    EXPECT_EQ(Cell(0, 7), "y");
    EXPECT_EQ(Cell(0, 6), "n");
    ASSERT_TRUE(automats.LocateNumber(3));
    EXPECT_EQ(automats.GetFieldValue("Spec").AsInteger(), (1 << 6) | (1 << 1));

    // A row without a name is not saved; All Clr. and All Set work on the row.
    frame->AllSetClick();
    EXPECT_EQ(Cell(0, 21), "y");
    frame->AllClearClick();
    EXPECT_EQ(Cell(0, 12), "n");
    frame->AddAutomat("4");
    EXPECT_EQ(Cell(1, 1), "0");
    frame->MoveRow(1);
    display->clear();
    frame->NameClick();   // the name emptied: the row is left out
    frame->Save();
    frame->Fill();
    EXPECT_EQ(frame->Grid().rowCount(), 2);

    // A cell that is no number stops the save before the table is touched.
    frame->AddAutomat("5");
    frame->Grid().item(1, 3)->setText("x");
    EXPECT_THROW(frame->Save(), std::exception);
    ASSERT_TRUE(automats.LocateNumber(3)) << "the saved automat is still there";
    EXPECT_EQ(automats.GetFieldValue("Name").AsString(), platform::Utf8ToCp1257("Ziemeļi"));
}

TEST_F(AutomatFrame, WorkingTimesAndTheReceiptHead) {
    Type("0730");
    frame->StartClick();
    EXPECT_EQ(frame->StartText(), "07:30:00");
    Type("2460");
    frame->StartClick();
    EXPECT_EQ(frame->StartText(), "07:30:00");
    EXPECT_EQ(told->beeps, 1);

    std::ofstream(dir + "/Tapdesk.ini") << "[Fiscal]\nCheckHead1=130|ABC\nOther=1|x\nCHECKHEAD2=z|Iela 1\n";
    const std::vector<TAutomatHeadLine> lines = ReadHeadLines(dir + "/Tapdesk.ini", "LV4000");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].attribute, 130);
    EXPECT_EQ(lines[0].text, "ABC");
    EXPECT_EQ(lines[1].attribute, 0);
    EXPECT_EQ(lines[2].text, "Sist.ident.kods:LV4000");
    const std::vector<uint8_t> block = BuildHeadBlock({lines[0]});
    EXPECT_EQ(block, (std::vector<uint8_t>{0x10, 0x10, ' ', 'A', 'B', 'C', '\r', '\n'}));
    EXPECT_EQ(HeadAttributeToAutomat(0x04 | 0x10 | 0x20 | 0x80 | 0x4B), 0x08 | 0x01 | 0x02 | 0x10);
}

TEST_F(AutomatFrame, TheLoadsReachTheAutomat) {
    OneAutomatRow();
    std::ofstream(dir + "/Tapdesk.ini") << "[Fiscal]\nCHECKHEAD1=16|SIA Degviela\n";
    Type("0600");
    frame->StartClick();
    Type("2215");
    frame->EndClick();
    StartLink();
    frame->LoadPumpsClick();
    frame->LoadFuelClick();
    frame->LoadTaxClick();
    frame->LoadPaysClick();
    frame->LoadHeadClick();
    frame->LoadFiscalClick();
    frame->SetTimeClick();
    Type("0000");
    frame->StartClick();
    frame->GetTimeClick();
    StopLink();
    EXPECT_EQ(told->infos, std::vector<std::string>(7, "Loaded"));
    EXPECT_EQ(frame->StartText(), "06:00:00") << "Get shows what the automat holds";
    EXPECT_EQ(frame->EndText(), "22:15:00");

    // Pump 1: nozzles on tanks 1 and 2; pump 2: one on tank 2.
    EXPECT_EQ(Got(AutomatCodePumps), (std::vector<Bytes>{{2, 1, 2, 1, 2, 2, 1, 2}}));
    const std::vector<Bytes> fuels = Got(AutomatCodeFuel);
    ASSERT_EQ(fuels.size(), 2u) << "one per tank";
    EXPECT_EQ(Bytes(fuels[0].begin(), fuels[0].begin() + 6), (Bytes{1, 0x50, 0x12, 0x00, '9', '5'}));
    EXPECT_EQ(Bytes(fuels[1].begin(), fuels[1].begin() + 6), (Bytes{2, 0x00, 0x11, 0x00, 'D', 'D'}));
    // Taxes A and B at 21.00 and 12.00.
    EXPECT_EQ(Got(AutomatCodeTaxes), (std::vector<Bytes>{{2, 'A', 0x00, 0x21, 'B', 0x00, 0x12}}));
    const std::vector<Bytes> pays = Got(AutomatCodePayTypes);
    ASSERT_EQ(pays.size(), 1u);
    // The count, then each pay type's code and its name up to 1C.
    std::vector<std::pair<int, std::string>> types;
    for (size_t at = 1; at < pays[0].size();) {
        const int code = pays[0][at++];
        std::string name;
        while (at < pays[0].size() && pays[0][at] != 0x1C) name += static_cast<char>(pays[0][at++]);
        ++at;
        types.emplace_back(code, name);
    }
    EXPECT_EQ(pays[0][0], 3) << "cash and the two cards";
    EXPECT_EQ(types, (std::vector<std::pair<int, std::string>>{
                         {0, device.GetPayModeName(0, TSumm())}, {1, "Visa"}, {2, "Maestro"}}));
    const std::vector<Bytes> head = Got(AutomatCodeHead);
    ASSERT_EQ(head.size(), 1u);
    const std::string headText(head[0].begin(), head[0].end());
    EXPECT_EQ(headText, std::string("\x10\x01 SIA Degviela\r\n\x10\x10 Sist.ident.kods:LV4000\r\n"));
    const std::vector<Bytes> id = Got(AutomatCodeFiscalId);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(std::string(id[0].begin(), id[0].end()), "XQ " + device.serialNumber + "\x1C" + "CH77");
    EXPECT_EQ(Got(AutomatCodeSetWorkTime), (std::vector<Bytes>{{6, 0, 0, 22, 15, 0}}));
    EXPECT_EQ(device.serialNumber.empty(), false);
}

TEST_F(AutomatFrame, AnAutomatThatDoesNotAnswerIsNotLoaded) {
    OneAutomatRow();
    Script("mute 4 1000");
    frame->WaitMs = 200;   // the automat is silent: no answer ever comes
    StartLink();
    frame->GetTimeClick();
    frame->LoadPumpsClick();
    StopLink();
    EXPECT_EQ(told->infos, (std::vector<std::string>{"NOT Loaded", "NOT Loaded"}));
    // A row without an automat of the model loads nothing.
    frame->AddAutomat("8");
    frame->MoveRow(1);
    frame->LoadPumpsClick();
    EXPECT_EQ(told->infos.size(), 2u);
}

}  // namespace
