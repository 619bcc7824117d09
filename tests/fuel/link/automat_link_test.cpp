// The automat protocol and the automat journal transfer, against the
// automat channels of the pump controller simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>

#include "data/tables/automat.h"
#include "fuel/link/link_log.h"
#include "tests/fuel/link/link_fixture.h"
#include "tests/support/recording_automat_services.h"

using namespace FuelSubsystem;

namespace {

// Checks how automats talk to the controller: byte layouts, masking of cards and PINs, reservation
// of pumps, answers to commands and the transfer of journal rows. The frame tests call the packing
// functions directly. The others bind the model to the simulator, add two automats, and either run
// rounds until a condition holds or feed a command slot by hand through MarkSent and OnResponse. A
// journal row goes from the table into a frame, and the automat's answer with the row's number
// marks it as sent. Bind creates the model and the controller, so automats, services and journal
// are attached after it.
Bytes Le32(int32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

TEST(AutomatFrames, DatesAndSaleRecords) {
    uint8_t d[4];
    PackAutomatDate3(platform::EncodeDate(2009, 12, 31), d);
    EXPECT_EQ(Bytes(d, d + 3), (Bytes{0x1F, 0x0C, 0x09}));
    PackAutomatDate3(platform::EncodeDate(2016, 3, 5), d);
    // The year byte of the short date wraps: 2009 gives 9, but 2016 gives 0, so the year can't be
    // read back from it alone.
    EXPECT_EQ(d[2], 0x00);
    PackAutomatDate4(platform::EncodeDate(2024, 2, 29), d);
    // The long date keeps the full year, low byte first: 2024 is 0x07E8.
    EXPECT_EQ(Bytes(d, d + 4), (Bytes{29, 2, 0xE8, 0x07}));

    TAutomatSale sale;
    sale.pump = 3;
    sale.fuel = 2;
    sale.quantity.SetText("12.345");
    sale.summ.SetText("17.28");
    sale.number = 0x01020304;
    sale.subClient = 123456789012LL;
    sale.price.SetText("1.399");
    sale.date = platform::EncodeDateTime(2009, 12, 31, 23, 58, 0);
    const Bytes empty = BuildAutomatSaleRecord(sale);
    ASSERT_EQ(empty.size(), 60u);
    // Amounts are packed decimal digits, lowest pair first: 12.345 becomes 012345 and is stored as
    // 45 23 01.
    EXPECT_EQ(Bytes(empty.begin() + 3, empty.begin() + 6), (Bytes{0x45, 0x23, 0x01}));
    EXPECT_EQ(Bytes(empty.begin() + 21, empty.begin() + 25), (Bytes{4, 3, 2, 1}));
    // The twelve digits of subClient take six bytes in the same packed form, while the number
    // before it is plain binary, low byte first.
    EXPECT_EQ(Bytes(empty.begin() + 25, empty.begin() + 31), (Bytes{0x12, 0x90, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(Bytes(empty.begin() + 35, empty.begin() + 40), (Bytes{0x1F, 0x0C, 0x09, 23, 58}));
    // With no texts set, the five 1C separators stand side by side from offset 40. A text that is
    // set pushes everything behind it back, so only offsets below 40 are fixed.
    EXPECT_EQ(Bytes(empty.begin() + 40, empty.begin() + 45), (Bytes{0x1C, 0x1C, 0x1C, 0x1C, 0x1C}));

    sale.card = std::string(60, 'C');
    sale.clientName = std::string(50, 'N');
    sale.clientAddr = std::string(35, 'A');
    sale.clientReg = std::string(41, 'R');
    sale.client = std::string(13, 'K');
    sale.clientNote = std::string(20, 'Z');
    const Bytes full = BuildAutomatSaleRecord(sale);
    // The texts given add 219 characters to the 60 bytes besides the card, yet the record has 227
    // in all, so overlong texts are cut rather than refused.
    EXPECT_EQ(full.size(), 227u);
    // The card text starts at offset 40 and is cut from 60 to 44 characters, so its separator
    // stands at 84.
    EXPECT_EQ(full[40 + 44], 0x1C);
    EXPECT_EQ(full.back(), 'Z');
}

TEST(AutomatFrames, PinOfACardRequestIsMasked) {
    // error bits, state 3, pump 1, tank 2, kind 0, card "1234", 1C, sum 10.00, PIN "4321"
    const Bytes report{0x00, 0x03, 0x01, 0x02, 0x00, '1', '2', '3', '4', 0x1C, 0x00, 0x10, 0x00, 0x00, '4', '3', '2', '1'};
    const std::vector<uint8_t> masked = MaskStateReport(report.data(), static_cast<int>(report.size()));
    EXPECT_EQ(Bytes(masked.begin(), masked.begin() + 5), Bytes(report.begin(), report.begin() + 5));
    EXPECT_EQ(Bytes(masked.begin() + 5, masked.begin() + 9), (Bytes{'*', '*', '*', '*'})) << "the card number";
    // The 1C and the four sum bytes between card and PIN stay readable in the dump.
    EXPECT_EQ(Bytes(masked.begin() + 9, masked.begin() + 14), Bytes(report.begin() + 9, report.begin() + 14));
    EXPECT_EQ(Bytes(masked.begin() + 14, masked.end()), (Bytes{'*', '*', '*', '*'}));
    // Without a sum the PIN follows the 1C at once.
    const Bytes noSum{0x00, 0x03, 0x01, 0x02, 0x00, '9', 0x1C, '4', '3', '2', '1'};
    const std::vector<uint8_t> m2 = MaskStateReport(noSum.data(), static_cast<int>(noSum.size()));
    // A one-character card puts the 1C at offset 6, so the PIN starts at 7. The mask has to find
    // it from the separator and the length, not at a fixed offset.
    EXPECT_EQ(Bytes(m2.begin() + 7, m2.end()), (Bytes{'*', '*', '*', '*'}));
    // The packet driver's dump gets the same through its filter.
    Bytes payload{48, 4};
    payload.insert(payload.end(), report.begin(), report.end());
    // The filter works on the payload in place and returns 1 when it changed something. Here the
    // payload begins with the code and the channel, so the report's offsets shift by two.
    EXPECT_EQ(MaskSecretPayload(1, payload.data(), static_cast<int>(payload.size()), nullptr), 1);
    EXPECT_EQ(Bytes(payload.end() - 4, payload.end()), (Bytes{'*', '*', '*', '*'}));
    // A sale record going out: its card text is masked, the rest kept.
    TAutomatSale sale;
    sale.card = "CARD1234";
    sale.clientName = "N";
    const Bytes record = BuildAutomatSaleRecord(sale);
    Bytes sent{AutomatCodeSale, 4};
    sent.insert(sent.end(), record.begin(), record.end());
    EXPECT_EQ(MaskSecretPayload(1, sent.data(), static_cast<int>(sent.size()), nullptr), 1);
    // The card is at 40 in the record and so at 42 behind code and channel. Its eight characters
    // end at 49, the separator is at 50 and the client name starts at 51.
    EXPECT_EQ(Bytes(sent.begin() + 42, sent.begin() + 51), (Bytes{'*', '*', '*', '*', '*', '*', '*', '*', 0x1C}));
    EXPECT_EQ(sent[51], 'N');
    // An acknowledgement carries the same code as a sale but only the four-byte number, so there
    // is no card to mask and the filter returns 0.
    Bytes ack{AutomatCodeSale, 4, 7, 0, 0, 0};
    EXPECT_EQ(MaskSecretPayload(1, ack.data(), static_cast<int>(ack.size()), nullptr), 0);
    Bytes other{13, 0, 1, 2, 3};
    EXPECT_EQ(MaskSecretPayload(1, other.data(), static_cast<int>(other.size()), nullptr), 0);
}

// Shared ground for the link tests: two automats on simulator channels 4 and 5 beside the
// station's pumps. A test calls BindWithAutomats first, as a1, a2, model and controller are not
// set before it.
class AutomatLinkTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        Station();
        // The fiscal data has to be ready before Bind, which loads the model.
        fiscal.Pumps[0].selector = 0;
        fiscal.Pumps[1].selector = 0;
        Script("automat 4");
        Script("automat 5");
    }
    // Binds the model, adds the two automats and runs rounds until both pumps report idle, so a
    // test starts from a settled state. The ini text is passed on for tests that need settings.
    void BindWithAutomats(const std::string& ini = "") {
        Bind(ini);
        a1 = new TPumpAutomat(1);
        // Channels count from 1 in the model and from 0 on the wire: Channel 5 is address 4 in
        // frames and scripts.
        a1->Channel = 5;
        a2 = new TPumpAutomat(2);
        a2->Channel = 6;
        model->Automats().Add(a1);
        model->Automats().Add(a2);
        ASSERT_TRUE(RunUntil([&] {
            return PumpNo(1).Status().State() == PumpIdle && PumpNo(2).Status().State() == PumpIdle;
        }));
    }
    // Results the simulator's automat has received so far, oldest first. The argument is the wire
    // address, and the copy doesn't change with later rounds.
    std::vector<int> AuthResults(int local) { return sim.PumpAt(local).authResults; }
    // The automat's command slot. It holds one command at a time, and a builder called while it is
    // busy returns 0.
    TPumpAutomatCommand& ASlot(TPumpAutomat* a) { return controller->AutomatCommand(*a); }

    TPumpAutomat* a1 = nullptr;
    TPumpAutomat* a2 = nullptr;
};

TEST_F(AutomatLinkTest, ChosenPumpIsReservedForItsAutomatOrRefused) {
    BindWithAutomats();
    PumpNo(1).ReserveOrder(1);   // the operator's dose entry
    Script("choose 4 1");
    // Pump 1 already belongs to the operator, so the automat's choice is refused with result 1.
    ASSERT_TRUE(RunUntil([&] { return AuthResults(4).size() == 1; }));
    EXPECT_EQ(AuthResults(4)[0], 1);

    Script("choose 4 2");
    ASSERT_TRUE(RunUntil([&] { return PumpNo(2).IsOrderReserved(); }));
    EXPECT_EQ(PumpNo(2).OrderAutomat(), 1);
    // Extra rounds give an unwanted answer time to arrive before its absence is checked.
    Rounds(6);
    EXPECT_EQ(AuthResults(4).size(), 1u) << "a free pump is reserved without an answer";

    // Another automat may not take it, nor free it.
    Script("choose 5 2");
    ASSERT_TRUE(RunUntil([&] { return AuthResults(5).size() == 1; }));
    EXPECT_EQ(AuthResults(5)[0], 1);
    // Automat 5 going idle must not release a reservation held by the other one. The rounds that
    // follow let its report be processed.
    Script("idle 5");
    Rounds(8);
    EXPECT_EQ(PumpNo(2).OrderAutomat(), 1);
    Script("idle 4");
    ASSERT_TRUE(RunUntil([&] { return !PumpNo(2).IsOrderReserved(); }));
    EXPECT_TRUE(PumpNo(1).IsOrderReserved()) << "the operator's reservation is not the automat's to free";

    // Blocked: every report is refused with 16.
    a1->Status.SetState(6, 0);
    // Counted after the state is set, so the next answer to come is one given in the blocked
    // state.
    const size_t before = AuthResults(4).size();
    ASSERT_TRUE(RunUntil([&] { return AuthResults(4).size() == before + 1; }));
    EXPECT_EQ(AuthResults(4).back(), 16);
}

// Sends a card request with logging on and no card services set, then reads the log file back to
// check both the refusal and what was written.
TEST_F(AutomatLinkTest, CardRequestWithoutCardCheckIsRefusedAndItsPinNeverLogged) {
    // The logs go to the current folder.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    BindWithAutomats("[FuelController]\nPumpLogEnabled =1\n");
    // After the channel, pump and tank come kind 00, card 1234, the separator, the sum 10.00 as 00
    // 10 00 00 and PIN 4321, in hex.
    Script("card 4 1 1 00 31 32 33 34 1C 00 10 00 00 34 33 32 31");
    // The outcome is kept so that the current folder can be restored before the ASSERT, which
    // would leave the test on failure.
    const bool answered = RunUntil([&] { return AuthResults(4).size() == 1; });
    std::filesystem::current_path(old);
    ASSERT_TRUE(answered);
    EXPECT_EQ(AuthResults(4)[0], 16);
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().string().ends_with("_automat.log")) {
            std::ifstream in(e.path());
            text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    // The log text names the channel as the model counts it, 05, while the dump below shows the
    // wire address 04. Code 48 is 0x30, and 2A is the mask character.
    EXPECT_NE(text.find(" REC  :  Automat 05 komanda 48\r\n04 30 00 03 01 01 00 2A 2A 2A 2A 1C 00 10 00 00 2A 2A 2A 2A"),
              std::string::npos)
        << text;
    // Searches the whole file, so a second, unmasked dump of the same report would fail the test
    // as well.
    EXPECT_EQ(text.find("34 33 32 31"), std::string::npos);
    EXPECT_EQ(text.find("31 32 33 34"), std::string::npos);
    // The refusal goes out as code 49, 0x31, with the result 16 as 0x10.
    EXPECT_NE(text.find(" SEND :  Automat 05 komanda 49\r\n04 31 10"), std::string::npos) << text;
}

TEST_F(AutomatLinkTest, CardRequestGoesToTheCardCheckWhole) {
    RecordingAutomatServices services;
    services.CardAnswer = 0;
    BindWithAutomats();
    // With services set, their answer becomes the result sent to the automat: CardAnswer 0 arrives
    // as 0.
    controller->SetAutomatServices(&services);
    Script("card 4 1 1 00 31 32 1C 34 33 32 31");
    ASSERT_TRUE(RunUntil([&] { return AuthResults(4).size() == 1; }));
    EXPECT_EQ(AuthResults(4)[0], 0);
    ASSERT_EQ(services.CardRequests.size(), 1u);
    // The card check gets the report without code and channel but with card and PIN in clear,
    // since it has to compare them. Masking applies to the logs only.
    EXPECT_EQ(services.CardRequests[0], (Bytes{0x00, 0x03, 0x01, 0x01, 0x00, '1', '2', 0x1C, '4', '3', '2', '1'}));
    EXPECT_EQ(a1->Status.Snapshot().pump, 1);
    EXPECT_EQ(a1->Status.Snapshot().secondValue, 1);
}

TEST_F(AutomatLinkTest, AnAutomatWithACommandTakesTheFrame) {
    BindWithAutomats();
    {
        TFuelLockGuard guard;
        ASSERT_EQ(ASlot(a2).GetWorkTime(nullptr), 1);
    }
    // Pumps are due for their polls, the other automat too: the command goes first.
    Round();
    // A command without data is just its code and the wire address; a2 has Channel 6, hence 5.
    EXPECT_EQ(LastSent(), (Bytes{66, 5}));
    // Without commands the automats are polled with '0' in turn.
    std::set<int> polled;
    for (int i = 0; i < 12; ++i) {
        Round();
        // Only a two-byte frame with code 0x30 counts as an automat poll; pump frames in between
        // are skipped. The set then shows that both automats got a turn.
        if (LastSent().size() == 2 && LastSent()[0] == 0x30) polled.insert(LastSent()[1]);
    }
    EXPECT_EQ(polled, (std::set<int>{4, 5}));
}

// Plays sender and receiver by hand: MarkSent stands for the frame going out and OnResponse for
// the automat's answer, so each status value can be tried without running rounds.
TEST_F(AutomatLinkTest, StatusAnswersEndOrRefuseTheCommand) {
    BindWithAutomats();
    TPumpAutomatCommand& slot = ASlot(a1);
    std::vector<int> results;
    auto record = [&](void*, uint8_t r) { results.push_back(r); };
    TFuelLockGuard guard;
    ASSERT_EQ(slot.LoadFuel(1, "95", Price("1.259"), record), 1);
    // Number and price take 4 of the 39 bytes; the name begins at offset 4.
    ASSERT_EQ(slot.Length(), 39);
    EXPECT_EQ(Bytes(slot.Data(), slot.Data() + 6), (Bytes{1, 0x59, 0x12, 0x00, '9', '5'}));
    slot.MarkSent(AutomatCodeFuel);
    const uint8_t ten = 10, three = 3, five = 5;
    // Status 10 puts the command off: the slot stops waiting but keeps code and data, and the
    // callback isn't called.
    slot.OnResponse(AutomatCodeStatus, &ten, 1);
    EXPECT_EQ(slot.WaitState(), 0);
    EXPECT_EQ(slot.Code(), AutomatCodeFuel) << "sent again later with the same data";
    EXPECT_TRUE(results.empty());
    slot.MarkSent(AutomatCodeFuel);
    slot.OnResponse(AutomatCodeStatus, &three, 1);
    // Status 3 ends the command. The callback gets the slot's own result, 5, while the automat's
    // value 3 is kept as errorCode.
    EXPECT_EQ(results, std::vector<int>{5});
    EXPECT_EQ(a1->Status.Snapshot().state, 4);
    EXPECT_EQ(a1->Status.Snapshot().errorCode, 3);
    slot.OnResponse(AutomatCodeStatus, &five, 1);
    // Once the refusal has been reported, a further status still updates errorCode, and status 5
    // also sets the poll counter below zero.
    EXPECT_EQ(slot.PollCounter(), -5);
    EXPECT_EQ(a1->Status.Snapshot().errorCode, 5);
}

// Runs two requests through real frames, so the simulator's answers are decoded into the automat's
// Turnover and working hours before the callback reports 0.
TEST_F(AutomatLinkTest, TurnoverAndWorkingTimeAnswers) {
    BindWithAutomats();
    Script("turnover 4 1 10.5 13.65");
    Script("turnover 4 2 1 1.3");
    Script("turnover 4 3 2.25 2.93");
    std::vector<int> results;
    {
        TFuelLockGuard guard;
        ASSERT_EQ(ASlot(a1).RequestTurnover(1, [&](void*, uint8_t r) { results.push_back(r); }), 1);
    }
    ASSERT_TRUE(RunUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{0});
    ASSERT_EQ(a1->Turnover.Count(), 3);
    EXPECT_EQ(a1->Turnover.Get(0)->quantity.ToString(), "10.500");
    EXPECT_EQ(a1->Turnover.Get(2)->sum.ToString(), "2.93");
    // A tail shorter than a line is ignored.
    Bytes answer{0, 0};
    // Two leading bytes, then lines of nine bytes each. The five bytes added at the end are too
    // few for a fourth line.
    for (int i = 0; i < 3; ++i) answer.insert(answer.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0});
    answer.insert(answer.end(), {9, 9, 9, 9, 9});
    ASlot(a1).OnResponse(AutomatCodeTurnover, answer.data(), static_cast<int>(answer.size()));
    // A count still at 3 shows that the tail made no line and that nothing was added to the
    // earlier three.
    EXPECT_EQ(a1->Turnover.Count(), 3);

    // Emptied so that the next wait doesn't end at once on the turnover's result.
    results.clear();
    {
        TFuelLockGuard guard;
        ASSERT_EQ(ASlot(a1).GetWorkTime([&](void*, uint8_t r) { results.push_back(r); }), 1);
    }
    ASSERT_TRUE(RunUntil([&] { return !results.empty(); }));
    EXPECT_EQ(platform::TimeToStr(a1->WorkStart).substr(0, 5), "08:00");
    EXPECT_EQ(platform::TimeToStr(a1->WorkEnd).substr(0, 5), "20:00");
}

TEST_F(AutomatLinkTest, CommandBuildersLayTheirDataOut) {
    BindWithAutomats();
    TPumpAutomatCommand& slot = ASlot(a1);
    TFuelLockGuard guard;
    // Copies the queued bytes and then completes the command, which frees the slot. Without that
    // the next builder would be refused.
    auto data = [&] {
        Bytes b(slot.Data(), slot.Data() + slot.Length());
        slot.Complete(0);
        return b;
    };
    const platform::TDateTime when = platform::EncodeDateTime(2024, 2, 29, 13, 45, 7);
    ASSERT_EQ(slot.SetClock(when, nullptr), 1);
    // Time comes first, then day, month and the two-byte year, low byte first.
    EXPECT_EQ(data(), (Bytes{13, 45, 7, 29, 2, 0xE8, 0x07}));
    const TAutomatPumpLoad pumps[] = {{1, 2, {1, 2}}, {2, 1, {2}}};
    ASSERT_EQ(slot.LoadPumps(pumps, 2, nullptr), 1);
    // A count of pumps, then for each its number, the length of its list and the list: 1, 2, {1,
    // 2} and 2, 1, {2}.
    EXPECT_EQ(data(), (Bytes{2, 1, 2, 1, 2, 2, 1, 2}));
    TAutomatTaxLoad tax{'A', Money("21.00")};
    ASSERT_EQ(slot.LoadTaxes(&tax, 1, nullptr), 1);
    // The rate takes two packed bytes, the lower pair first: 21.00 becomes 00 21.
    EXPECT_EQ(data(), (Bytes{1, 'A', 0x00, 0x21}));
    const TAutomatPayTypeLoad pay[] = {{1, "Cash"}, {4, std::string(30, 'K')}};
    ASSERT_EQ(slot.LoadPayTypes(pay, 2, nullptr), 1);
    Bytes expected{2, 1, 'C', 'a', 's', 'h', 0x1C, 4};
    // A pay type name is cut to 24 characters, and each name ends with 1C, the last one too.
    expected.insert(expected.end(), 24, 'K');
    expected.push_back(0x1C);
    EXPECT_EQ(data(), expected);
    ASSERT_EQ(slot.LoadFiscalId("XQ 12345678901234567", "CH1234567890", nullptr), 1);
    // The texts are cut to 16 and 10 characters. The literal is split after \x1C because the C
    // that follows is a hex digit and would be read as part of the escape.
    const std::string id = "XQ 1234567890123\x1C" "CH12345678";
    EXPECT_EQ(data(), Bytes(id.begin(), id.end()));
    ASSERT_EQ(slot.SetWorkTime(platform::EncodeTime(8, 0, 0, 0), platform::EncodeTime(20, 30, 15, 0), nullptr), 1);
    EXPECT_EQ(data(), (Bytes{8, 0, 0, 20, 30, 15}));
    ASSERT_EQ(slot.SendZRecord(7, 3, when), 1);
    // Two four-byte numbers, the short date and hour and minute make 13 bytes. The year byte for
    // 2024 is 8, by the wrapping seen in the short date.
    EXPECT_EQ(data(), (Bytes{7, 0, 0, 0, 3, 0, 0, 0, 29, 2, 8, 13, 45}));
    ASSERT_EQ(slot.SendAuthResult(13), 1);
    EXPECT_EQ(slot.SendAuthResult(2), 0) << "the slot is busy: refused, not queued";
    EXPECT_EQ(data(), (Bytes{13}));
}

TEST_F(AutomatLinkTest, WithTheJournalFlagClearNoTableIsOpened) {
    BindWithAutomats();
    TZirAutomatJournal broken;
    // Opening a missing folder doesn't fail here; the error comes when the table is used, which
    // makes this journal a detector of access.
    broken.Open(dir + "/no/such/folder");
    model->AutomatJournalTable = &broken;
    a1->Status.ClearJournalPending();
    a2->Status.ClearJournalPending();
    EXPECT_NO_THROW(Rounds(6));
    a1->Status.SetJournalPending();
    // With the flag set the same journal is reached while the frame is built, and the exception
    // gets out to the caller. This proves that the quiet rounds above really skipped the table.
    EXPECT_ANY_THROW(controller->BuildControllerFrame(1, std::array<uint8_t, 254>().data()));
    // The model outlives the local journal, so the pointer is taken back.
    model->AutomatJournalTable = nullptr;
}

TEST_F(AutomatLinkTest, DataIsCappedAtWhatAPacketCarries) {
    BindWithAutomats();
    TPumpAutomatCommand& slot = ASlot(a1);
    TFuelLockGuard guard;
    const Bytes big(251, 1);
    // 250 bytes is the limit: one more is refused with 0 and leaves the slot free for the next
    // call.
    EXPECT_EQ(slot.Queue(AutomatCodeHead, nullptr, nullptr, big.data(), 251), 0);
    EXPECT_EQ(slot.Queue(AutomatCodeHead, nullptr, nullptr, big.data(), 250), 1);
    slot.Complete(0);
    Bytes head;
    for (int line = 0; line < 7; ++line) {
        head.insert(head.end(), {0x10, 0x00, ' '});
        // Each line has 3 leading bytes, 37 characters and a line end, 42 bytes together.
        head.insert(head.end(), 37, static_cast<uint8_t>('A' + line));
        head.insert(head.end(), {'\r', '\n'});
    }
    ASSERT_EQ(head.size(), 294u);
    ASSERT_EQ(slot.LoadHead(head.data(), static_cast<int>(head.size()), nullptr), 1);
    // Five lines make 210 bytes and a sixth would make 252, over the limit of 250, so the heading
    // is cut at a line end.
    EXPECT_EQ(slot.Length(), 210) << "five whole lines";
    EXPECT_EQ(slot.Data()[209], '\n');
}

// Adds a journal table in the test's folder. Rows may be written before or after binding, but the
// table is handed to the model only after Bind has made it.
class AutomatJournalTest : public AutomatLinkTest {
protected:
    void SetUp() override {
        AutomatLinkTest::SetUp();
        journal.Open(dir);
    }
    // Appends one sale row of fixed content, 10.000 at 1.250 making 12.50. Automat, number and
    // card are what the tests tell rows apart by.
    void Sale(int32_t automat, int32_t number, const std::string& card = "") {
        TQuantity q;
        q.SetText("10.000");
        TSumm s;
        s.SetText("12.50");
        TFuelPrice p;
        p.SetText("1.250");
        journal.AppendSale(automat, 1, 1, 1, q, s, 0, TQuantity(), TSumm(), 'A', TSumm(), 0, number, 0, 1, p,
                           platform::EncodeDateTime(2024, 5, 6, 7, 8, 0), card, "", "", "", "", "");
    }
    // (automat, number, sended) of every row in table order.
    std::vector<std::array<int, 3>> Rows() {
        std::vector<std::array<int, 3>> rows;
        TFuelLockGuard guard;
        journal.OpenIfExists();
        journal.ForEachRecord(
            [&](void*, void*) {
                rows.push_back({journal.GetFieldValue("Automat").AsInteger(), journal.GetFieldValue("Number").AsInteger(),
                                journal.GetFieldValue("Sended").AsInteger()});
                // Returning true keeps the walk going to the next row.
                return true;
            },
            nullptr, nullptr);
        journal.Close();
        return rows;
    }
    TZirAutomatJournal journal;
};

TEST_F(AutomatJournalTest, RowsGoToTheirAutomatInTableOrderOneAckAtATime) {
    Sale(1, 11, "CARD");
    journal.AppendZMarker(1, 3, 7, platform::EncodeDateTime(2024, 5, 6, 22, 0, 0));
    Sale(2, 21);
    Sale(1, 12);
    BindWithAutomats();
    model->AutomatJournalTable = &journal;
    a1->Status.SetJournalPending();
    a2->Status.SetJournalPending();
    // Finishes when no row is left with Sended 0. The limit is 80 rounds, since each row needs its
    // own frame and acknowledgement, among the polls of pumps and automats.
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& r : Rows())
            if (r[2] == 0) return false;
        return true;
    }, 80));
    std::vector<std::pair<int, int32_t>> sent4, sent5;   // (code, number)
    for (const Bytes& f : sim.Received()) {
        if (f.size() < 2 || (f[0] != 50 && f[0] != 52)) continue;
        // Past code and channel, a sale (50) has its number at offset 21. A Z record (52) has it
        // at 4, behind another four-byte number.
        const int at = f[0] == 50 ? 2 + 21 : 2 + 4;
        const int32_t n = f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24;
        (f[1] == 4 ? sent4 : sent5).push_back({f[0], n});
        if (f[0] == 50 && n == 11) {
            // The 60 bytes of a record without texts plus the four characters of CARD.
            EXPECT_EQ(f.size(), 2u + 64u);
        }
        if (f[0] == 52) {
            EXPECT_EQ(f.size(), 2u + 13u);
        }
    }
    // Exact lists, so a row sent twice, out of order or to the wrong automat fails here. The Z
    // marker keeps its place between the two sales.
    EXPECT_EQ(sent4, (std::vector<std::pair<int, int32_t>>{{50, 11}, {52, 3}, {50, 12}}));
    EXPECT_EQ(sent5, (std::vector<std::pair<int, int32_t>>{{50, 21}}));
    EXPECT_FALSE(a1->Status.IsJournalPending()) << "a walk that found nothing clears the flag";
}

TEST_F(AutomatJournalTest, AnAckMarksOnlyItsOwnAutomatsRow) {
    Sale(1, 11);
    Sale(2, 21);
    BindWithAutomats();
    model->AutomatJournalTable = &journal;
    const Bytes other = Le32(21), own = Le32(11);
    // Number 21 exists, but in the other automat's row. Looking up by number alone would mark it
    // wrongly.
    ASlot(a1).OnResponse(AutomatCodeSale, other.data(), 4);
    EXPECT_EQ(Rows(), (std::vector<std::array<int, 3>>{{1, 11, 0}, {2, 21, 0}}));
    ASlot(a1).OnResponse(AutomatCodeSale, own.data(), 4);
    EXPECT_EQ(Rows(), (std::vector<std::array<int, 3>>{{1, 11, 1}, {2, 21, 0}}));
}

// The acknowledgement has to mark a row, and the journal can't be used, so handling it throws. The
// command must still end, or the slot would stay busy.
TEST_F(AutomatJournalTest, AFailingAckHandlerFailsItsCommand) {
    BindWithAutomats();
    TZirAutomatJournal broken;
    broken.Open(dir + "/no/such/folder");
    model->AutomatJournalTable = &broken;
    std::vector<int> results;
    TPumpAutomatCommand& slot = ASlot(a1);
    const Bytes data(60, 0), ack = Le32(11);
    ASSERT_EQ(slot.Queue(AutomatCodeSale, [&](void*, uint8_t r) { results.push_back(r); }, nullptr, data.data(), 60), 1);
    {
        TFuelLockGuard guard;
        slot.MarkSent(AutomatCodeSale);
    }
    // The exception goes on to the caller, but before that the callback has got result 6 and the
    // slot has been emptied.
    EXPECT_ANY_THROW(slot.OnResponse(AutomatCodeSale, ack.data(), 4));
    EXPECT_EQ(results, std::vector<int>{6});
    EXPECT_EQ(slot.Code(), 0);
}

}  // namespace
