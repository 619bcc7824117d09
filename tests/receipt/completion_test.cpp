// Completion: every outside step happens once, also over a failure and the
// cashier's retry; the journal holds the receipt once, also over a full disk
// or a crash between the fiscal close and the store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <functional>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/catalogue/messages.h"
#include "devices/fiscal/fiscal.h"
#include "platform/text/text.h"
#include "receipt/outside_steps.h"
#include "tests/receipt/pay_rig.h"

namespace {

// The numbers are free choices. They get their meaning when FillReceipt and the single tests write
// them into the sale settings, and lines are then added with the same numbers.
enum Types { PaidPlu = 10, PayCard = 11, GiftCard = 12, Ticket = 13 };

// Every write fails with ENOSPC while armed; each failure counts down.
class FullDisk : public platform::dbf::FileIo {
public:
    explicit FullDisk(int failures) : failures_(failures) {}
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        // A count of zero lets writes through, a positive count is used up one failure at a time,
        // and a negative one is not counted down, so it fails for as long as the object is
        // installed.
        if (failures_ != 0) {
            if (failures_ > 0) --failures_;
            // The caller sees what a failed system write gives: -1 and the reason in errno.
            // Nothing reaches the file, not even a part of the data.
            errno = ENOSPC;
            return -1;
        }
        return FileIo::Write(fd, path, data, size, offset);
    }

private:
    int failures_;  // -1: for ever
};

class DiskScope {
public:
    // Has to be declared after the FullDisk it installs. It is then destroyed first and takes the
    // pointer out before the object behind it goes.
    explicit DiskScope(platform::dbf::FileIo* io) { platform::dbf::SetFileIo(io); }
    ~DiskScope() { platform::dbf::SetFileIo(nullptr); }
};

// The next start: every waiting record settled against the (recording)
// device; answers how many were stored.
int Restart(PayRig& rig) {
    // The device answers here each time, so every waiting record can be judged. The lambda reads
    // the counter when it is called, which lets a test move the counter before the restart.
    return unstored::Settle(rig.dir.path(), rig.journal, [&rig]() -> std::optional<int32_t> {
               return rig.fiscal->nextCheckNumber;
           }).stored;
}

// A receipt with one line of every kind completion settles outside, paid by
// gift card and card: a prepaid card, a gift card sold, a paid service,
// plain goods.
void FillReceipt(PayRig& rig, bool prepaid = true) {
    rig.Settings([](TSaleSettings& s) {
        s.paidPLU = PaidPlu;
        s.payCardType = PayCard;
        s.giftCardType = GiftCard;
        s.mTicketType = Ticket;
        s.system = "7";
    });
    rig.completion.Settings([](TCompletionSettings& s) { s.giftCardFeature = true; });
    // The prepaid card is optional because it is delivered early in the completion, and a
    // delivered card changes what may be cancelled afterwards.
    if (prepaid) rig.Line("1300", 5.00, 1, PayCard).special = std::make_unique<TItemSpecialData>();
    auto card = std::make_unique<TGiftCardData>();
    card->cardId = 17;
    std::strcpy(card->number, "GC-1");
    card->amount = 10.0f;
    rig.Line("1400", 10.00, 1, GiftCard).special = std::move(card);
    TCheckItem& service = rig.Line("1200", 3.00, 1, PaidPlu);
    service.paid = std::make_unique<TPaid>(TPaid{"BILL1", "Payment", "Fee", "2.50", "0.50", "", "", ""});
    rig.Line("100", 2.00);
    // Set before the payment is added, so that pay type 6 is already known as a gift card when
    // AddPayment looks at it.
    rig.fiscal->cardPays[6] = "Gift";
    // The lines make 5.00 + 10.00 + 3.00 + 2.00 = 20.00. The gift card pays 4.00 and the next
    // payment takes the other 16.00. A failed ASSERT leaves only this helper, and the calling test
    // would go on.
    ASSERT_TRUE(rig.check.AddPayment(6, "4.00"));
    ASSERT_TRUE(rig.check.AddPayment(1, ""));
    ASSERT_TRUE(rig.check.IsFullyPaid());
}

// Fails one step at a time and counts the calls of all of them. Up to the fiscal close a failure
// is thrown and the receipt can be completed again. After the close the sale has happened, so
// later failures must not stop the completion.
TEST(CompleteReceipt, EveryOutsideCallOnceOverAFailureAndTheRetry) {
    struct Step {
        const char* name;
        std::function<void(PayRig&)> fail;
        bool retried;   // the cashier completes again after the failure
    };
    const Step steps[] = {
        {"CommitPayCard", [](PayRig& r) { r.completion->FailOn("CommitPayCard"); }, true},
        {"GiftCardSale", [](PayRig& r) { r.completion->FailOn("GiftCardSale"); }, true},
        {"GiftCardPay", [](PayRig& r) { r.completion->giftCardPayError = "refused"; }, true},
        {"SalePayment", [](PayRig& r) { r.completion->FailOn("SalePayment"); }, true},
        // Confirmed after the close: a failure there is told and left for
        // the next start.
        {"ConfirmSale", [](PayRig& r) { r.completion->FailOn("ConfirmSale"); }, false},
        {"CloseCheck", [](PayRig& r) { r.fiscal->FailOn("CloseCheck", "paper out"); }, true},
        {"BankCommit", [](PayRig& r) { r.completion->FailOn("BankCommit"); }, false},
        {"PrintNonFiscal", [](PayRig& r) { r.fiscal->FailOn("PrintNonFiscal", "jam"); }, false},
        {"store", [](PayRig&) {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A fresh rig for each step, so counts, files and the journal start empty.
        PayRig rig;
        FillReceipt(rig);
        step.fail(rig);
        // Only the "store" case needs a failing disk, and it fails one write. In the other cases
        // the count is zero and the object passes everything on.
        FullDisk disk(std::string(step.name) == "store" ? 1 : 0);
        DiskScope scope(&disk);
        rig.dialogs->answers = {true};  // retry the print or the store once
        bool failed = false;
        try {
            rig.check.CompleteReceipt();
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, step.retried);
        if (failed) {
            // The receipt stays in payment with nothing in the journal, which is what makes a
            // second CompleteReceipt possible.
            EXPECT_EQ(rig.check.state, CheckPayment);
            EXPECT_EQ(rig.HeadsWithGuid(rig.check.head->checkGuid), 0);
            // The device has to be told to stop failing before the retry. For steps that did not
            // fail on the device the call changes nothing.
            rig.fiscal->StopFailing("CloseCheck");
            rig.completion->giftCardPayError.clear();
            rig.check.CompleteReceipt();
        }
        rig.fiscal->StopFailing("PrintNonFiscal");
        EXPECT_EQ(rig.check.state, CheckCompleted);
        const int again = step.retried ? 1 : 0;
        // Only the step that failed and was retried may be called twice. If SalePayment fails,
        // SalePayment is expected 2 times, but CommitPayCard before it and BankCommit after it
        // once each: finished steps are remembered over the retry. The comparison goes through
        // std::string because two const char pointers would be compared by address.
        auto expected = [&](const char* name) { return 1 + (name == std::string(step.name) ? again : 0); };
        for (const char* name : {"CommitPayCard", "GiftCardSale", "GiftCardPay", "SalePayment", "ConfirmSale",
                                 "BankCommit", "TriggerUpload"})
            EXPECT_EQ(rig.completion->Count(name), expected(name)) << name;
        EXPECT_EQ(rig.fiscal->Count("CloseCheck"), expected("CloseCheck"));
        // The terminal is rolled back when the fiscal close fails. A failure in an earlier step
        // leaves the approval standing for the retry.
        EXPECT_EQ(rig.completion->Count("BankRollBack"), std::string(step.name) == "CloseCheck" ? 1 : 0);
        // One head row with this guid, whether the completion ran through, was repeated or had to
        // write twice.
        EXPECT_EQ(rig.HeadsWithGuid(rig.check.head->checkGuid), 1);
        EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
        // The prepaid-card voucher and the paid-service voucher.
        EXPECT_EQ(rig.fiscal->Count("PrintNonFiscal"), std::string(step.name) == "PrintNonFiscal" ? 3 : 2);
        // The retry must not add the voucher text a second time.
        EXPECT_EQ(rig.check.extraVoucher->size(), 1u);
    }
}

TEST(CompleteReceipt, AFailedCloseRollsBackTheTerminalAndStoresNothing) {
    PayRig rig;
    rig.Line("100", 10.00);
    rig.check.AddPayment(1, "");
    rig.fiscal->FailOn("CloseCheck", "paper out");
    EXPECT_THROW(rig.check.CompleteReceipt(), platform::Exception);
    EXPECT_EQ(rig.completion->Count("BankRollBack"), 1);
    // The bank commit comes after the close, so a refused close leaves an approval that can still
    // be taken back.
    EXPECT_EQ(rig.completion->Count("BankCommit"), 0);
    EXPECT_EQ(rig.check.state, CheckPayment);
    EXPECT_EQ(rig.HeadsWithGuid(rig.check.head->checkGuid), 0);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
}

// A receipt is never closed on a card payment the terminal does not hold.
// When the device refuses the close, the approval is reversed and the
// terminal's line goes back to unpaid (whatever device refused); paying
// again asks the terminal again. A line whose approval went before the
// completion is given back to unpaid before anything outside is done.
TEST(CompleteReceipt, ATerminalPaymentNoLongerHeldGoesBackToUnpaid) {
    const std::string reversed = platform::Utf8ToCp1257("Kartes maksājums atcelts terminālī.");
    for (bool closeFails : {true, false}) {
        SCOPED_TRACE(closeFails ? "the close refused" : "reversed before the completion");
        PayRig rig;
        rig.Line("100", 10.00);
        ASSERT_TRUE(rig.check.AddPayment(1, ""));
        rig.check.pays->Last()->viaTerminal = true;   // as the terminal's payment marks it
        if (closeFails)
            rig.fiscal->FailOn("CloseCheck", "paper out");
        else
            rig.completion->bankApproval = false;
        EXPECT_THROW(rig.check.CompleteReceipt(), platform::Exception);
        EXPECT_EQ(rig.check.state, CheckPayment);
        EXPECT_FALSE(rig.check.IsFullyPaid());
        EXPECT_EQ(rig.check.GetRestToPay().ToString(), "10.00");
        // Going back to unpaid keeps the payment line. The list holds two lines, both marked
        // deleted, and the rest to pay is the full 10.00 again.
        ASSERT_EQ(rig.check.pays->Count(), 2);
        EXPECT_TRUE(rig.check.pays->Get(0)->deleted && rig.check.pays->Get(1)->deleted);
        // With the approval gone beforehand the device is not asked to close at all.
        EXPECT_EQ(rig.fiscal->Count("CloseCheck"), closeFails ? 1 : 0);
        // The message about the reversal belongs to the case where the completion itself reversed
        // the payment.
        if (closeFails) {
            EXPECT_EQ(rig.dialogs->shown.back().text, reversed);
        }
        EXPECT_EQ(rig.HeadsWithGuid(rig.check.head->checkGuid), 0);

        rig.fiscal->StopFailing("CloseCheck");
        rig.completion->bankApproval = true;   // the terminal approves again
        ASSERT_TRUE(rig.check.AddPayment(1, ""));
        rig.check.pays->Last()->viaTerminal = true;
        rig.check.CompleteReceipt();
        EXPECT_EQ(rig.check.state, CheckCompleted);
        EXPECT_EQ(rig.completion->Count("BankCommit"), 1);
        const std::vector<std::string> rows = rig.Rows();
        // The deleted pair from the first attempt must not reach the journal, or the receipt would
        // show more card money than was taken. One row with this type is left, that of the second
        // payment.
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [](const std::string& r) { return r.find("Type=2") != std::string::npos; }),
                  1)
            << "one pay row";
    }
}

TEST(CompleteReceipt, OfflineGiftCardSaleCancelledCancelsTheReceipt) {
    PayRig rig;
    FillReceipt(rig);
    rig.completion->offline = true;
    // The link fails for one try, so a single wait is enough and the completion runs to its end.
    rig.completion->offlineTries = 1;  // one "try again", and the link is back
    rig.check.CompleteReceipt();
    EXPECT_EQ(rig.completion->Count("WaitBeforeRetry"), 1);
    EXPECT_EQ(rig.check.state, CheckCompleted);

    PayRig cancelled;
    // Without the prepaid line nothing has been delivered when the wait is given up, and the whole
    // receipt can be cancelled on the device.
    FillReceipt(cancelled, false);
    cancelled.completion->offline = true;
    EXPECT_THROW(cancelled.check.CompleteReceipt(), platform::Exception);
    EXPECT_EQ(cancelled.fiscal->Count("CancelCheck"), 1);
    EXPECT_EQ(cancelled.check.state, CheckEmpty);
    EXPECT_EQ(cancelled.fiscal->Count("CloseCheck"), 0);

    // A prepaid card committed before the wait is delivered: the receipt
    // is not cancelled under it, it stays to be completed.
    PayRig delivered;
    FillReceipt(delivered);
    delivered.completion->offline = true;
    EXPECT_THROW(delivered.check.CompleteReceipt(), platform::Exception);
    EXPECT_EQ(delivered.fiscal->Count("CancelCheck"), 0);
    EXPECT_EQ(delivered.check.state, CheckPayment);
    // The cashier's own cancel is refused too. Cancelling would take away the receipt of a card
    // that the customer can already use.
    EXPECT_THROW(delivered.check.Cancel(), platform::Exception);
    delivered.completion->offline = false;
    delivered.check.CompleteReceipt();
    EXPECT_EQ(delivered.check.state, CheckCompleted);
    // Counted over both attempts: the second one goes on from the wait and does not commit the
    // prepaid card again.
    EXPECT_EQ(delivered.completion->Count("CommitPayCard"), 1);
}

// A prepaid card paid by a type 6 payment under the oil profile goes through the close and prints
// its voucher. It leaves neither a journal entry nor a waiting file, so a later start cannot store
// it by accident.
TEST(CompleteReceipt, NotStoredReceiptIsClosedAndPrintedOnly) {
    PayRig rig;
    rig.completion.Settings([](TCompletionSettings& s) { s.oilProfile = true; });
    rig.fiscal->cardPays[6] = "Fleet";
    rig.Settings([](TSaleSettings& s) { s.payCardType = PayCard; });
    rig.Line("1300", 5.00, 1, PayCard).special = std::make_unique<TItemSpecialData>();
    rig.check.AddPayment(6, "5.00");
    rig.check.CompleteReceipt();
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 1);
    EXPECT_EQ(rig.fiscal->Count("PrintNonFiscal"), 1);
    EXPECT_EQ(rig.HeadsWithGuid(rig.check.head->checkGuid), 0);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
}

TEST(CompleteReceipt, TicketsAreNumberedAndNotPrintedForAReturn) {
    for (bool isReturn : {false, true}) {
        PayRig rig;
        rig.Settings([](TSaleSettings& s) { s.mTicketType = Ticket; });
        if (isReturn) rig.check.head->type = HeadReturn;
        // Gives the device 100.00 in cash, more than the 36.00 the three tickets come to.
        rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(10000);
        auto ticket = std::make_unique<TMTicket>();
        ticket->number = "7-00000001-0";
        rig.Line("1500", 12.00, 3, Ticket).special = std::move(ticket);
        rig.check.AddPayment(0, "");
        rig.check.CompleteReceipt();
        // The recorder holds every kind of outside call, so the ticket prints are picked out by
        // their prefix.
        std::vector<std::string> printed;
        for (const auto& c : rig.completion->calls)
            if (c.rfind("PrintTicket", 0) == 0) printed.push_back(c);
        if (isReturn) {
            EXPECT_TRUE(printed.empty());
        } else {
            // A line of quantity 3 prints three tickets. Each has the line's number with its own
            // ending, from 1 to 3, and the price of one ticket, 12.00, not the line's 36.00.
            EXPECT_EQ(printed, (std::vector<std::string>{"PrintTicket 7-00000001-0-1 12.00",
                                                         "PrintTicket 7-00000001-0-2 12.00",
                                                         "PrintTicket 7-00000001-0-3 12.00"}));
        }
    }
}

TEST(PaidServiceReference, IsBuiltFromShiftSystemReceiptAndLine) {
    PayRig rig;
    SetFiscalModulePresent(false);
    rig.Settings([](TSaleSettings& s) { s.system = "7"; });
    rig.check.head->number.value = 123;
    // The parts are joined without separators, so the padding keeps them apart. The last digits,
    // 005, are line index 4 counted from one, and receipt 123 stands before them with leading
    // zeros.
    EXPECT_EQ(rig.check.PaidServiceReference(4), "1234567890007000123005");
}

// The store fails whatever the cashier answers: the receipt waits in its
// file and the next start stores it, once.
TEST(UnstoredReceipt, AFullDiskLeavesItForTheNextStart) {
    PayRig rig;
    rig.Line("100", 8.00);
    rig.check.AddPayment(0, "10.00");
    const std::string guid = rig.check.head->checkGuid;
    {
        // The block ends the disk failure before the restart below, which has to be able to write.
        FullDisk disk(-1);
        DiskScope scope(&disk);
        // The cashier tries again once and then gives up, which makes two failed stores and the
        // two messages counted below.
        rig.dialogs->answers = {true, false};
        rig.check.CompleteReceipt();
    }
    // The receipt counts as completed although the journal lacks it, because the device has closed
    // it and it cannot be opened again.
    EXPECT_EQ(rig.check.state, CheckCompleted);
    EXPECT_EQ(rig.dialogs->Count("info"), 2);
    ASSERT_EQ(unstored::Waiting(rig.dir.path()).size(), 1u);
    EXPECT_EQ(rig.HeadsWithGuid(guid), 0);

    EXPECT_EQ(Restart(rig), 1);
    EXPECT_EQ(rig.HeadsWithGuid(guid), 1);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
    // A further start finds no file and adds nothing, so the count for this guid stays at one.
    EXPECT_EQ(Restart(rig), 0);
    EXPECT_EQ(rig.HeadsWithGuid(guid), 1);
}

TEST(UnstoredReceipt, AWriterKilledBetweenCloseAndStoreLosesNothing) {
    PayRig rig;
    rig.Line("100", 8.00);
    rig.check.AddPayment(0, "10.00");
    const std::string guid = rig.check.head->checkGuid;
    // Ends the child when the store is reached. _exit runs no destructors, so the child acts like
    // a killed process and does not clean up the folder it shares with the parent.
    rig.completion->onJournal = [] { ::_exit(0); };
    // The two processes share the files on disk but not the memory. The parent can find the
    // waiting file, while its own recorders know nothing of what the child did.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rig.check.CompleteReceipt();
        ::_exit(1);  // the store was reached: not the case under test
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Zero comes from the hook. The other exit code means that CompleteReceipt returned without
    // reaching it.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The parent still holds the same hook, and a journal call here would end the whole test run.
    rig.completion->onJournal = nullptr;
    EXPECT_EQ(rig.HeadsWithGuid(guid), 0);
    // The child's device closed the receipt; this one is the same device.
    ++rig.fiscal->nextCheckNumber;
    EXPECT_EQ(Restart(rig), 1);
    EXPECT_EQ(rig.HeadsWithGuid(guid), 1);
}

TEST(UnstoredReceipt, AReceiptStoredBeforeItsFileWentIsNotStoredAgain) {
    PayRig rig;
    rig.Line("100", 8.00);
    rig.check.AddPayment(0, "10.00");
    const TJournalRecord record = rig.check.BuildJournalRecord(false);
    // Storing first and keeping the file afterwards gives the state after a crash between the
    // journal write and the removal of the file.
    record.Store(rig.journal);
    ASSERT_TRUE(unstored::Keep(rig.dir.path(), record));
    // The guid is already in the journal, so nothing is stored and the file is simply removed.
    EXPECT_EQ(unstored::Replay(rig.dir.path(), rig.journal), 0);
    EXPECT_EQ(rig.HeadsWithGuid(record.Guid()), 1);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
}

// What a start makes of each file it may find, against a device whose next
// receipt number is 8.
TEST(UnstoredReceipt, EachWaitingFileIsSettledAgainstTheDevice) {
    struct Case {
        const char* name;
        // Compared with the device's next number, 8: a record with 7 was the last one closed, one
        // with 8 was not closed, and with 9 the two do not fit together, so the file is left for a
        // person to judge.
        int32_t deviceNumber;   // 0: kept after its close
        // The .tmp ending tells how far the writer came. A record with a device number is renamed
        // before it is sent, so one still named .tmp never reached the device. A record without a
        // number was kept after its close and is stored from either name.
        const char* suffix;     // the file's name after Unstored_<guid>
        size_t cutTo;           // bytes of the text on disk, 0: whole
        bool answers;           // the device tells its counter
        int stored, cancelled, left;
        bool fileStays;
        int32_t check;          // the stored receipt's number
    };
    const Case cases[] = {
        {"closed by the device", 7, ".rcp", 0, true, 1, 0, 0, false, 7},
        {"never closed", 8, ".rcp", 0, true, 0, 1, 0, false, 0},
        {"device behind the record", 9, ".rcp", 0, true, 0, 0, 1, true, 0},
        {"device silent", 7, ".rcp", 0, false, 0, 0, 1, true, 0},
        {"kept after its close", 0, ".rcp", 0, false, 1, 0, 0, false, 3},
        {"never renamed: never sent", 7, ".rcp.tmp", 0, true, 0, 0, 0, false, 0},
        {"old kind, never renamed", 0, ".rcp.tmp", 0, true, 1, 0, 0, false, 3},
        {"half written, renamed", 7, ".rcp", 60, true, 0, 0, 0, false, 0},
        {"half written, never renamed", 0, ".rcp.tmp", 60, true, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayRig rig;
        rig.Line("100", 8.00);
        rig.check.AddPayment(0, "10.00");
        // Differs from the device numbers in the table, so the stored rows show which number was
        // used: the device's 7 where the record has one, otherwise this 3.
        rig.check.head->number.value = 3;
        TJournalRecord record = rig.check.BuildJournalRecord(false);
        record.deviceNumber = c.deviceNumber;
        std::string text = record.Serialize();
        if (c.cutTo) text.resize(c.cutTo);
        const std::string path = rig.dir.path() + "/Unstored_" + record.Guid() + c.suffix;
        std::ofstream(path, std::ios::binary) << text;
        const unstored::TSettled settled =
            unstored::Settle(rig.dir.path(), rig.journal, [&c]() -> std::optional<int32_t> {
                if (!c.answers) return std::nullopt;
                return 8;
            });
        EXPECT_EQ(settled.stored, c.stored);
        EXPECT_EQ(settled.cancelled, c.cancelled);
        EXPECT_EQ(settled.left, c.left);
        // Only a device that gave no answer leaves receipts unsettled. In the "device behind the
        // record" case the file also stays, but the question was answered.
        EXPECT_EQ(unstored::HasUnsettled(), c.left > 0 && !c.answers);
        EXPECT_EQ(std::filesystem::exists(path), c.fileStays);
        EXPECT_EQ(rig.HeadsWithGuid(record.Guid()), c.stored);
        if (c.cutTo) {
            // A text that cannot be read is renamed and not deleted, so what was written of the
            // receipt can still be looked at.
            EXPECT_TRUE(std::filesystem::exists(path + ".broken")) << "a broken file is kept aside";
        }
        if (c.stored) {
            const std::vector<std::string> rows = rig.Rows();
            // All rows of the receipt have to carry the number, not just its head.
            const std::string number = "Check=" + std::to_string(c.check);
            EXPECT_TRUE(std::all_of(rows.begin(), rows.end(),
                                    [&](const std::string& r) { return r.find(number) != std::string::npos; }))
                << rows[0];
        }
        // A second start finds nothing more to do.
        if (!c.fileStays) {
            // No callback is needed, as no file is left that the device would have to be asked
            // about.
            EXPECT_EQ(unstored::Settle(rig.dir.path(), rig.journal, nullptr).stored, 0);
        }
    }
}

// What a start makes of the outside steps a stopped completion left, read
// against the journal: a closed receipt's bills are confirmed, a receipt
// never closed gets its gift cards' money back, once; what cannot be done
// now waits, and what nobody can undo is told.
TEST(OutsideSteps, EachReceiptsStepsAreFinishedOrGivenBackOnce) {
    // The amount is in cents, so 400 is the 4.00 seen in the give-back calls and in the messages.
    const outside_steps::TCharge charge{0, 17, "GC-1", 400};
    const outside_steps::TBill bill{"REF1", "BILL1", 2.5};
    struct Case {
        const char* name;
        // Writes the notes in the order a completion would, and stops where the process is
        // supposed to have died.
        std::function<void(const std::string& folder, const std::string& guid)> notes;
        bool inJournal, waiting;
        const char* refuse;              // the credit server's answer to a give-back
        // Compared with the full list of recorded calls, so an extra confirmation or a second
        // refund fails the case.
        std::vector<std::string> calls;
        const char* told;                // a part of what a person is told; null: nothing
        bool fileStays;
    };
    using namespace outside_steps;
    const Case cases[] = {
        {"closed: its bill is confirmed",
         [&](auto& f, auto& g) { NoteBill(f, g, bill); NoteClosed(f, g); }, false, false, "",
         {"ConfirmSale REF1 BILL1 2.500000"}, nullptr, false},
        {"in the journal, the close not noted: its bill is confirmed",
         [&](auto& f, auto& g) { NoteBill(f, g, bill); }, true, false, "", {"ConfirmSale REF1 BILL1 2.500000"},
         nullptr, false},
        {"closed: a bill confirmed already",
         [&](auto& f, auto& g) { NoteBill(f, g, bill); NoteClosed(f, g); NoteConfirmed(f, g, bill); }, false,
         false, "", {}, nullptr, false},
        {"never closed: a bill registered is left unconfirmed", [&](auto& f, auto& g) { NoteBill(f, g, bill); },
         false, false, "", {}, nullptr, false},
        {"never closed: a charged card gets its money back",
         [&](auto& f, auto& g) { NoteCharging(f, g, charge); NoteCharged(f, g, charge); }, false, false, "",
         {"GiftCardPay GC-1 -4.00"}, "atgriezti 4.00", false},
        {"never closed: given back already",
         [&](auto& f, auto& g) { NoteCharging(f, g, charge); NoteCharged(f, g, charge); NoteGivenBack(f, g, charge); },
         false, false, "", {}, nullptr, false},
        {"never closed: the charge refused",
         [&](auto& f, auto& g) { NoteCharging(f, g, charge); NoteRefused(f, g, charge); }, false, false, "", {},
         nullptr, false},
        {"never closed: stopped inside the charge", [&](auto& f, auto& g) { NoteCharging(f, g, charge); }, false,
         false, "", {}, "neskaidrs", false},
        {"never closed: stopped while the charge's outcome was written",
         [&](auto& f, auto& g) {
             // The charge was begun, and the line with its outcome breaks off at the 4 of 400 with
             // no newline. Such a line must not count as a charge of that smaller amount. The
             // outcome is reported as unclear and no money is moved.
             NoteCharging(f, g, charge);
             std::ofstream(f + "/Outside_" + g + ".steps", std::ios::app) << "charged 0 17 x47432d31 4";
         },
         false, false, "", {}, "neskaidrs", false},
        {"never closed: a prepaid card delivered", [&](auto& f, auto& g) { NoteDelivered(f, g, "Prepaid 1300"); },
         false, false, "", {}, "Prepaid 1300", false},
        {"the server takes nothing back now",
         [&](auto& f, auto& g) { NoteCharging(f, g, charge); NoteCharged(f, g, charge); }, false, false, "offline",
         {"GiftCardPay GC-1 -4.00"}, "offline", true},
        {"its record still waits",
         [&](auto& f, auto& g) { NoteCharging(f, g, charge); NoteCharged(f, g, charge); }, false, true, "", {},
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayRig rig;
        rig.Line("100", 8.00);
        rig.check.AddPayment(0, "8.00");
        const std::string folder = rig.dir.path();
        const std::string guid = rig.check.head->checkGuid;
        c.notes(folder, guid);
        // Built in every case but written only where the case asks for it. A receipt neither noted
        // as closed nor found in the journal is treated as never closed.
        const TJournalRecord record = rig.check.BuildJournalRecord(false);
        if (c.inJournal) record.Store(rig.journal);
        if (c.waiting) {
            // While the receipt's own record waits it is not yet known whether the device closed
            // it, so its steps are left alone and their file stays.
            ASSERT_TRUE(unstored::Keep(folder, record));
        }
        rig.completion->giftCardPayError = c.refuse;
        const std::vector<std::string> told = Settle(folder, rig.journal);
        EXPECT_EQ(rig.completion->calls, c.calls);
        std::string all;
        for (const std::string& t : told) all += t + "\n";
        if (c.told) {
            EXPECT_NE(all.find(platform::Utf8ToCp1257(c.told)), std::string::npos) << all;
        } else {
            EXPECT_EQ(all, "");
        }
        EXPECT_EQ(Has(folder, guid), c.fileStays);
        // The next start does nothing twice.
        rig.completion->calls.clear();
        // The credit server accepts again, so the give-back it refused in the first round can go
        // through in the second.
        rig.completion->giftCardPayError.clear();
        if (!c.waiting) {
            Settle(folder, rig.journal);
            // Where the first start finished everything, the second must make no call. The refused
            // give-back is the case that still has one to make, and afterwards its file is gone
            // too.
            if (!c.fileStays) {
                EXPECT_TRUE(rig.completion->calls.empty());
            }
            EXPECT_FALSE(Has(folder, guid));
        }
    }
}

// The start compares the device's last receipt with the journal's.
TEST(UnstoredReceipt, AGapBetweenDeviceAndJournalIsNamed) {
    PayRig rig;
    EXPECT_EQ(unstored::ReceiptGap(rig.journal, 5, true), "") << "an empty journal has nothing to compare";
    for (int32_t number : {3, 4}) {
        rig.check.NewReceipt(HeadSale);
        rig.Line("100", 1.00);
        rig.check.AddPayment(0, "1.00");
        // Replaces the number NewReceipt took from the device, so the journal ends with receipts 3
        // and 4.
        rig.check.head->number.value = number;
        rig.check.BuildJournalRecord(false).Store(rig.journal);
    }
    TJournalRecord login;
    // A login is a journal record that is no receipt, and it has the higher number 6. With the
    // last argument true it is passed over and the comparison uses 4; with false it uses 6.
    login.head.Set("Operation", platform::Variant(11));
    login.head.Set("Check", platform::Variant(6));
    login.Store(rig.journal);
    EXPECT_EQ(unstored::ReceiptGap(rig.journal, 4, true), "");
    EXPECT_EQ(unstored::ReceiptGap(rig.journal, 3, true), "") << "a journal ahead is no loss";
    EXPECT_EQ(unstored::ReceiptGap(rig.journal, 5, true),
              platform::Utf8ToCp1257("Fiskālās ierīces pēdējais čeks ir Nr. 5, žurnāla pēdējais saglabātais čeks "
                                     "ir Nr. 4: čeks Nr. 5 nav žurnālā."));
    // The device is at 7 and the journal at 4, so the whole range 5-7 is named and not just the
    // last number.
    EXPECT_NE(unstored::ReceiptGap(rig.journal, 7, true).find("Nr. 5-7"), std::string::npos);
    // A device that numbers every document: the login's number counts.
    EXPECT_EQ(unstored::ReceiptGap(rig.journal, 6, false), "");
    EXPECT_NE(unstored::ReceiptGap(rig.journal, 7, false).find("Nr. 7 nav"), std::string::npos);
}

TEST(UnstoredReceipt, TheTextFormKeepsEveryValue) {
    TJournalRecord record;
    record.head.Set("Time", platform::Variant::DateTime(46188.51234567));
    // Tab and newline are separators in the text form, so values holding them must be escaped, and
    // the backslash as well. Unescaped they would split one value into several fields or rows.
    record.head.Set("CheckGuid", platform::Variant("AB\tC\\D\nE"));
    record.head.Set("Check", platform::Variant(-5));
    record.head.SetAmount("Summ", TSumm::OfValue(10));
    // A variant without a value, next to the text value in the line below: the form has to carry
    // both kinds.
    record.head.Set("Memo", platform::Variant());
    TJournalRow line;
    line.Set("Code", platform::Variant(""));
    record.lines.push_back(line);
    const TJournalRecord back = TJournalRecord::Parse(record.Serialize());
    EXPECT_EQ(back.Serialize(), record.Serialize());
    EXPECT_EQ(back.Guid(), "AB\tC\\D\nE");
    // Ten cents come back as exactly 0.1. The comparison is exact on purpose, since the numbers
    // must not lose a bit on the way.
    EXPECT_EQ(back.head.Find("Summ")->AsFloat(), 0.1);
    const std::string text = record.Serialize();
    // Even the loss of the last byte is refused. The reader can therefore tell a half-written file
    // from a whole one, which the settling of waiting files relies on.
    for (size_t cut : {size_t(0), size_t(10), text.size() - 4, text.size() - 1})
        EXPECT_THROW(TJournalRecord::Parse(text.substr(0, cut)), platform::Exception) << cut;
}

// Numbers are written as printf's "%a" writes them, which earlier versions
// wrote and read, and come back with every bit.
TEST(UnstoredReceipt, NumbersAreWrittenAsBeforeAndComeBackBitForBit) {
    std::vector<double> values = {0.0, -0.0, 0.1, -2.25, 1.0 / 3.0, 46188.51234567, 1e300, -1e-300,
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // A fixed seed, so a failing value turns up again in the next run.
    std::mt19937_64 random(20261218);
    for (int i = 0; i < 2000; ++i) {
        // Random bits and not random numbers, so the values spread over all exponents and both
        // signs and include very small and very large ones.
        const uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isnan(d)) values.push_back(d);
    }
    for (double d : values) {
        TJournalRecord record;
        record.head.Set("Summ", platform::Variant(d));
        record.head.Set("Time", platform::Variant::DateTime(d));
        const std::string text = record.Serialize();
        char expected[64];
        std::snprintf(expected, sizeof expected, "%a", d);
        // The tag D marks a plain number and T a date and time. The closing tab or newline is part
        // of the search, so a number with extra digits at its end would not match.
        ASSERT_NE(text.find(std::string("\tD\t") + expected + "\t"), std::string::npos) << expected << "\n" << text;
        ASSERT_NE(text.find(std::string("\tT\t") + expected + "\n"), std::string::npos) << expected << "\n" << text;
        // Amounts and times are never infinite nor below the smallest normal
        // number; the reader takes those for broken.
        if (!std::isnormal(d) && d != 0) continue;
        const TJournalRecord back = TJournalRecord::Parse(text);
        const double got = back.head.Find("Summ")->AsFloat();
        // Compares the bytes, because == would take -0.0 and 0.0 for the same value.
        ASSERT_EQ(std::memcmp(&got, &d, sizeof d), 0) << expected;
    }
}

}  // namespace
