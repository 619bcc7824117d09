#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "receipt/receipt_fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "data/journal/journal.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"
#include "receipt/outside_steps.h"
#include "data/policy/policy.h"
#include "receipt/sale_links.h"

namespace {

// The close settles the fuel lines: returned litres get their unpaid place
// only then, so the record made before the close takes that place now.
// The goods rows are the lines not voided, in their order.
void KeepSettledFillings(TJournalRecord& record, const TItems<TCheckItem>& items) {
    int index = 0;
    for (TJournalRow& row : record.lines) {
        const platform::Variant* type = row.Find("Type");
        if (!type || type->AsInteger() != 1) continue;
        while (index < items.Count() && items.Get(index)->deleted) ++index;
        if (index >= items.Count()) return;
        const TCheckItem& line = *items.Get(index++);
        for (auto& [field, value] : row.fields)
            if (field == "R_Filling") value = platform::Variant(static_cast<int32_t>(line.fillingId));
    }
}

constexpr uint8_t kHeadNotStored = 15;

void LogFailure(const std::string& text) { ProgramLogs().WriteErrorLog("CheckComplete", text, LogError); }

// After the fiscal close nothing may stop the completion: a failure is
// logged and shown, and the completion goes on.
template <typename Step>
void AfterClose(Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        LogFailure(e.what());
        ShowInfo(e.what());
    }
}

// The receipt is cancelled, unless its completion delivered something that
// cannot be taken back: then it stays, to be completed.
void CancelUnlessDelivered(TCheck& check) {
    try {
        check.Cancel();
    } catch (const std::exception& e) {
        LogFailure(e.what());
    }
}

std::string TerminalReversedText() { return platform::Utf8ToCp1257("Kartes maksājums atcelts terminālī."); }

// Waits while the credit link is offline and the cashier asks to try
// again; false when the cashier cancelled.
bool WaitForCreditLink() {
    TCompletionPeers& peers = CompletionPeers();
    while (peers.CreditOffline()) {
        if (!peers.AskTryAgainOffline()) return false;
        peers.WaitBeforeRetry();
    }
    return true;
}

// Prints a non-fiscal document; repeats while the cashier answers yes.
void PrintWithRetry(TReceiptFiscal& device, const TTextList& lines, const std::string& question) {
    for (;;) {
        try {
            device.PrintNonFiscal(lines);
            return;
        } catch (const std::exception&) {
            if (!AskYesNo(question)) return;
        }
    }
}

// The caption filled with blanks so that the amount ends at the last column.
std::string AmountLine(const std::string& caption, const std::string& amountText, int width) {
    const std::string amount = platform::FormatV("%8.2f", platform::StrToFloat(amountText));
    const int blanks = width - static_cast<int>(caption.size()) - static_cast<int>(amount.size());
    return caption + std::string(blanks > 0 ? static_cast<size_t>(blanks) : 0, ' ') + amount;
}

}  // namespace

void TCheck::SetPayCardSlip(std::unique_ptr<TTextList> slip) { extraVoucher = std::move(slip); }

std::unique_ptr<TTextList> TCheck::BuildPayCardSlip() {
    // The texts of cards committed by an earlier, failed run stay.
    std::unique_ptr<TTextList> slip = std::move(extraVoucher);
    try {
        const int width = GetFiscalDevice().GetLineWidth();
        for (int i = 0; i < items->Count(); ++i) {
            TCheckItem& line = *items->Get(i);
            if (line.deleted || !SaleSettings().IsPayCardGoods(line.code.type) || !line.special) continue;
            if (TCompletionProgress::Has(progress.payCardsCommitted, i)) continue;
            const std::string text = CompletionPeers().CommitPayCard(*line.special);
            progress.payCardsCommitted.push_back(i);
            NoteDelivered(platform::Utf8ToCp1257("Priekšapmaksas karte ") + line.code.barcode +
                          platform::Utf8ToCp1257(" nodota"));
            if (!slip) slip = std::make_unique<TTextList>();
            WrapText(text, *slip, width, false);
        }
    } catch (...) {
        extraVoucher = std::move(slip);
        throw;
    }
    return slip;
}

void TCheck::RegisterGiftCardSales() {
    for (int i = 0; i < items->Count(); ++i) {
        TCheckItem& line = *items->Get(i);
        if (line.deleted || !SaleSettings().IsGiftCardGoods(line.code.type)) continue;
        if (TCompletionProgress::Has(progress.giftCardsRegistered, i)) continue;
        const auto* card = dynamic_cast<const TGiftCardData*>(line.special.get());
        bool ok = WaitForCreditLink();
        if (ok) {
            const std::string number = card ? FixedTextToString(card->number) : std::string();
            const std::string error = CompletionPeers().GiftCardSale(card ? std::to_string(card->cardId) : "0", number,
                                                                     card ? card->amount : 0.0);
            ok = error.empty();
        }
        if (!ok) {
            CancelUnlessDelivered(*this);
            throw platform::Exception(MessageText("KeyErrorTCP_TESTCONNECTION"));
        }
        progress.giftCardsRegistered.push_back(i);
        NoteDelivered(platform::Utf8ToCp1257("Dāvanu karte ") + (card ? FixedTextToString(card->number) : std::string()) +
                      platform::Utf8ToCp1257(" pārdota"));
    }
}

// Each gift-card payment line is charged what it pays, once: the card the
// line holds, the line's amount (given back on a return).
void TCheck::SettleGiftCards() {
    const TCompletionSettings& settings = CompletionSettings();
    std::vector<int> due;
    for (int i = 0; i < pays->Count(); ++i) {
        const TCheckPayItem& line = *pays->Get(i);
        if (!line.deleted && line.giftCard.IsSet() && !TCompletionProgress::Has(progress.giftCardsCharged, i))
            due.push_back(i);
    }
    if (!settings.giftCardFeature || due.empty()) return;
    if (!WaitForCreditLink()) {
        CancelUnlessDelivered(*this);
        throw platform::Exception(MessageText("KeyErrorTCP_TESTCONNECTION"));
    }
    for (int i : due) {
        const TCheckPayItem& line = *pays->Get(i);
        const outside_steps::TCharge charge = ChargeOf(i);
        // Written down before the server is asked: whatever stops the
        // program from here on, the next start knows what to give back.
        outside_steps::NoteCharging(settings.dataFolder, head->checkGuid, charge);
        const std::string error = CompletionPeers().GiftCardPay(line.giftCard, static_cast<double>(charge.cents) / 100.0);
        if (!error.empty()) {
            // A charge the credit server refused stops the completion before
            // the fiscal close: the receipt stays in payment and can be
            // completed again, instead of selling against a card not charged.
            AfterClose([&] { outside_steps::NoteRefused(settings.dataFolder, head->checkGuid, charge); });
            throw platform::Exception(error);
        }
        progress.giftCardsCharged.push_back(i);
        AfterClose([&] { outside_steps::NoteCharged(settings.dataFolder, head->checkGuid, charge); });
    }
}

outside_steps::TCharge TCheck::ChargeOf(int payIndex) const {
    const TCheckPayItem& line = *pays->Get(payIndex);
    outside_steps::TCharge charge;
    charge.index = payIndex;
    charge.id = line.giftCard.id;
    charge.number = line.giftCard.number;
    charge.cents = IsReturn() ? -static_cast<int64_t>(line.amount.value) : line.amount.value;
    return charge;
}

void TCheck::GiveBackGiftCards() {
    if (progress.fiscalClosed) return;
    while (!progress.giftCardsCharged.empty()) {
        const int i = progress.giftCardsCharged.back();
        if (i < 0 || i >= pays->Count())
            progress.giftCardsCharged.pop_back();
        else
            GiveBackGiftCard(i);
    }
}

void TCheck::GiveBackGiftCard(int payIndex) {
    const outside_steps::TCharge charge = ChargeOf(payIndex);
    const std::string error =
        CompletionPeers().GiftCardPay(pays->Get(payIndex)->giftCard, -static_cast<double>(charge.cents) / 100.0);
    if (!error.empty()) throw platform::Exception(error);
    std::erase(progress.giftCardsCharged, payIndex);
    AfterClose([&] { outside_steps::NoteGivenBack(CompletionSettings().dataFolder, head->checkGuid, charge); });
}

void TCheck::NoteDelivered(const std::string& what) {
    AfterClose([&] { outside_steps::NoteDelivered(CompletionSettings().dataFolder, head->checkGuid, what); });
}

bool TCheck::VoidUnheldTerminalPays() {
    TCompletionPeers& peers = CompletionPeers();
    if (peers.BankHoldsApproval()) return false;
    bool voided = false;
    const int count = pays->Count();
    for (int i = 0; i < count; ++i) {
        TCheckPayItem& line = *pays->Get(i);
        if (line.deleted || !line.viaTerminal) continue;
        // As the cashier's void: the line and its negative copy cancel out,
        // also on a device that has printed the line already.
        line.deleted = 1;
        auto copy = std::make_unique<TCheckPayItem>();
        copy->Assign(line);
        copy->amount = TSumm::Negate(line.amount);
        pays->Add(std::move(copy));
        voided = true;
    }
    if (voided) RefreshGrid();
    return voided;
}

std::string TCheck::PaidServiceReference(int index) {
    std::string a = "1234567890";
    if (FiscalModulePresent()) {
        const std::string shift = GetFiscalDevice().GetShiftId();
        const std::string part = shift.size() > 5 ? shift.substr(5, 3) : std::string();
        a = platform::FormatV("%.4d", platform::StrToIntDef(part, 0));
    }
    const int32_t system = platform::StrToInt(SaleSettings().system);
    return a + platform::FormatV("%.3d", system) + platform::FormatV("%.6d", head->number.value) +
           platform::FormatV("%.3d", index + 1);
}

void TCheck::BuildPaidServiceReferences() {
    for (int i = 0; i < items->Count(); ++i) {
        TCheckItem& line = *items->Get(i);
        if (!line.deleted && line.paid) line.paid->reference = PaidServiceReference(i);
    }
}

void TCheck::BuildPaidServiceSlips() {
    const int width = GetFiscalDevice().GetLineWidth();
    for (int i = 0; i < items->Count() && i < VoucherSlots; ++i) {
        TCheckItem& line = *items->Get(i);
        if (line.deleted || !line.paid) continue;
        const TPaid& paid = *line.paid;
        const std::string text = "Barcode=" + paid.barcode + "\n" +
                                 AmountLine(paid.paymentName, paid.paymentAmount, width) + "\n" +
                                 AmountLine(paid.commissionName, paid.commissionAmount, width) +
                                 "\nPIF=" + paid.reference;
        // Built afresh, so a completion run again does not print it twice.
        vouchers[static_cast<size_t>(i)] = std::make_unique<TTextList>();
        WrapText(text, *vouchers[static_cast<size_t>(i)], width, false);
    }
}

void TCheck::SendPaidServices() {
    TCompletionPeers& peers = CompletionPeers();
    for (int i = 0; i < items->Count(); ++i) {
        TCheckItem& line = *items->Get(i);
        if (line.deleted || !line.paid) continue;
        const std::string reference = PaidServiceReference(i).substr(0, 1023);
        const std::string barcode = line.paid->barcode.substr(0, 1023);
        const double amount = platform::StrToFloat(line.paid->paymentAmount);
        if (!TCompletionProgress::Has(progress.servicesPaid, i)) {
            // The payment is registered now and confirmed once the receipt
            // is closed; the confirmation is promised on disk first, so a
            // program stopped after the close confirms it at the next start,
            // and a receipt never closed leaves it unconfirmed.
            outside_steps::NoteBill(CompletionSettings().dataFolder, head->checkGuid, {reference, barcode, amount});
            peers.SalePayment(reference, barcode, amount);
            progress.servicesPaid.push_back(i);
            progress.bills.push_back({reference, barcode, amount, false});
        }
        line.paid.reset();
    }
}

void TCheck::ConfirmBills() {
    for (TCompletionProgress::TBill& bill : progress.bills) {
        if (bill.confirmed) continue;
        CompletionPeers().ConfirmSale(bill.reference, bill.barcode, bill.amount);
        bill.confirmed = true;
        AfterClose([&] {
            outside_steps::NoteConfirmed(CompletionSettings().dataFolder, head->checkGuid,
                                         {bill.reference, bill.barcode, bill.amount});
        });
    }
}

void TCheck::ComputeBonus() {
    const TCompletionSettings& settings = CompletionSettings();
    TCustomerData& customer = head->customer;
    if (!settings.bonusFeature || customer.card.key.empty()) return;
    const int32_t rule = CompletionPeers().BonusRuleOf(customer.id);
    TPolicy* policy = SaleTables().policy;
    if (rule <= 0 || !policy) return;
    TSumm base;
    const TDiscount& receiptDiscount = head->discount;
    TQuantity one;
    one.FromInt(1);
    for (int i = 0; i < items->Count(); ++i) {
        TCheckItem& line = *items->Get(i);
        if (line.deleted || !policy->IsBonusRuleApplicable(rule, line.code.id, false)) continue;
        TSumm sum = line.GetDiscountedSum();
        if (!receiptDiscount.IsZero() && line.IsReceiptDiscountAllowed()) sum = receiptDiscount.ApplyTo(sum, one);
        base.Add(sum);
    }
    TSumm paidByBonus = GetPaidTotalByMode(settings.bonusPayMode);
    if (IsReturn()) paidByBonus = TSumm::Negate(paidByBonus);
    // In whole cents: a single-precision difference loses cents on large sums.
    base = TSumm::Difference(base, paidByBonus);
    const TSumm earned = policy->GetBonusAmount(rule, base);
    if (IsReturn()) {
        customer.bonusAdded = TSumm::Difference(paidByBonus, earned);
        customer.bonusUsed = TSumm();
    } else {
        customer.bonusAdded = earned;
        customer.bonusUsed = GetPaidTotalByMode(settings.bonusPayMode);
    }
}

void TCheck::RefreshPumpFrames() {
    for (int i = 0; i < items->Count(); ++i) {
        const TCheckItem& line = *items->Get(i);
        if (!line.deleted && line.HasFuelLink()) CompletionPeers().MarkFillingsChanged(line.pump);
    }
}

void TCheck::PrintTickets(bool copy) {
    const bool withQuantity = CompletionSettings().printQuantityOnTicket;
    for (int i = 0; i < items->Count(); ++i) {
        TCheckItem& line = *items->Get(i);
        if (line.deleted || !SaleSettings().IsMTicketGoods(line.code.type)) continue;
        auto* ticket = dynamic_cast<TMTicket*>(line.special.get());
        if (!ticket) continue;
        for (;;) {
            try {
                if (withQuantity) {
                    ticket->quantity = line.quantity;
                    ticket->price.Assign(line.GetDiscountedSum());
                    if (copy && ticket->number.find(" Kopija ") == std::string::npos) ticket->number += " Kopija";
                    CompletionPeers().PrintTicket(*ticket);
                } else {
                    ticket->quantity.FromInt(1);
                    ticket->price.Assign(line.price);
                    const std::string base = ticket->number;
                    for (int n = 0; n < line.quantity.AsFloat(); ++n) {
                        if (copy && ticket->number.find(" Kopija ") == std::string::npos) {
                            ticket->number = ticket->base + "-" + std::to_string(n + 1) + " Kopija";
                        } else {
                            ticket->number = base + "-" + std::to_string(n + 1);
                            ticket->base = base;
                        }
                        CompletionPeers().PrintTicket(*ticket);
                    }
                }
                break;
            } catch (const std::exception&) {
                if (!AskYesNo(MessageText("Termo Printer Error , retry ?"))) break;
            }
        }
    }
}

bool TCheck::CompleteReceipt() {
    TCompletionPeers& peers = CompletionPeers();
    TReceiptFiscal& device = GetFiscalDevice();
    const bool kept = head->type != kHeadNotStored;

    if (!progress.fiscalClosed) {
        // A card payment the terminal no longer holds is never closed on: its
        // line goes back to unpaid, and paying again asks the terminal again.
        if (VoidUnheldTerminalPays()) throw platform::Exception(TerminalReversedText());
        SetPayCardSlip(BuildPayCardSlip());
        RegisterGiftCardSales();
        SettleGiftCards();
        BuildPaidServiceReferences();
        BuildPaidServiceSlips();
        SendPaidServices();
        ComputeBonus();
        // Every journal value is known before the close: a receipt whose
        // record cannot be made is not closed either.
        std::optional<TJournalRecord> record;
        if (kept) record = BuildJournalRecord(false);
        const std::string folder = CompletionSettings().dataFolder;
        try {
            if (record) KeepBeforeClose(*record);
            device.CloseCheck();
        } catch (...) {
            // Not closed: the receipt stays in payment and its record goes.
            // The terminal's approval is reversed, so its card line goes back
            // to unpaid: paying again asks the terminal again.
            if (record) unstored::Drop(folder, record->Guid());
            peers.BankRollBack();
            if (VoidUnheldTerminalPays()) ShowInfo(TerminalReversedText());
            throw;
        }
        progress.fiscalClosed = true;
        AfterClose([&] { outside_steps::NoteClosed(folder, head->checkGuid); });
        CompletionStep("closed");
        if (correction->IsActive()) AfterClose([&] { correction->OnFiscalClose(); });
        if (record) {
            // The close gives the receipt its number and time; the record on
            // disk has the number from the device's counter.
            record->SetNumber(head->number.value);
            KeepSettledFillings(*record, *items);
            for (auto& [field, value] : record->head.fields)
                if (field == "Time") value = platform::Variant::DateTime(head->dateTime);
            pending_ = std::make_unique<TJournalRecord>(std::move(*record));
        }
        AfterClose([&] { peers.BankCommit(); });
        progress.bankCommitted = true;
        AfterClose([&] { ConfirmBills(); });
    }

    if (!progress.ticketsPrinted) {
        AfterClose([&] { RefreshPumpFrames(); });
        if (extraVoucher) PrintWithRetry(device, *extraVoucher, MessageText("PayCardErrorPrint"));
        for (auto& slot : vouchers)
            if (slot) PrintWithRetry(device, *slot, "Error printing Paid checks");
    }

    // A record the journal did not take stays for another run (progress
    // tells the caller); its file waits for the next start as well.
    if (kept && !progress.stored && pending_) progress.stored = StorePending();

    if (!progress.ticketsPrinted) {
        if (!IsReturn()) AfterClose([&] { PrintTickets(false); });
        progress.ticketsPrinted = true;
    }
    // Nothing outside waits for this receipt any more: a confirmation that
    // failed keeps its step for the next start.
    if (std::all_of(progress.bills.begin(), progress.bills.end(), [](const auto& b) { return b.confirmed; }))
        outside_steps::Forget(CompletionSettings().dataFolder, head->checkGuid);
    state = CheckCompleted;
    AfterClose([&] { peers.TriggerUpload(); });
    return true;
}

// The receipt's whole record goes to disk, with the device's next receipt
// number, before the close is sent: whatever stops the program from here on,
// the next start finds the record and asks the device whether it closed it.
// A record that cannot be kept stops the completion before the close.
void TCheck::KeepBeforeClose(TJournalRecord& record) {
    TReceiptFiscal& device = GetFiscalDevice();
    const std::string folder = CompletionSettings().dataFolder;
    if (unstored::HasUnsettled()) {
        // A record the start could not settle is settled before the device's
        // counter moves on.
        std::lock_guard<std::recursive_mutex> lock(JournalLock());
        if (TZirJournal* journal = CompletionPeers().Journal())
            unstored::Settle(folder, *journal, [&device]() -> std::optional<int32_t> {
                try {
                    return device.GetNextCheckNumber();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            });
    }
    record.deviceNumber = device.GetNextCheckNumber();
    if (!unstored::Keep(folder, record))
        throw platform::Exception(platform::Utf8ToCp1257("Čeku nevar saglabāt diskā; čeks nav noslēgts."));
}

// Stores the record made before the close. A failure is logged and shown and
// the store offered again; a receipt still not stored keeps its record for
// another run and waits in its file for the next start.
bool TCheck::StorePending() {
    const std::string folder = CompletionSettings().dataFolder;
    for (;;) {
        try {
            {
                std::lock_guard<std::recursive_mutex> lock(JournalLock());
                TZirJournal* journal = CompletionPeers().Journal();
                if (!journal) throw platform::Exception("The sale journal is not open");
                unstored::StoreAndDrop(folder, *journal, *pending_);
            }
            pending_.reset();
            AfterStoreMoves();
            return true;
        } catch (const std::exception& e) {
            LogFailure(e.what());
            ShowInfo(e.what());
            if (!AskYesNo("The receipt is not stored in the journal. Try again?")) {
                LogFailure("The receipt " + head->checkGuid + " waits for the next start");
                return false;
            }
        }
    }
}
