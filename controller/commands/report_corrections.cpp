// Corrections of stored receipts, the return-permission key, the cancel key
// of the error regim and the cashier key that writes an operation record.
#include <charconv>
#include <exception>
#include <functional>

#include "base/catalogue/messages.h"
#include "controller/commands/report_commands.h"
#include "controller/commands/pay_commands.h"
#include "base/dialogs/dialogs.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "devices/display/customer_display.h"
#include "fuel/fuel_subsystem.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check.h"

namespace {

// A plain membership test, so a command can accept several regims in one condition; an empty list
// matches nothing.
bool In(uint8_t regim, std::initializer_list<uint8_t> list) {
    for (uint8_t r : list)
        if (r == regim) return true;
    return false;
}

// The number tags an unpaid slot or the open order of some pump.
bool IsResumedFillingKnown(TState& state, const std::string& numberText) {
    // Without fuel no pump can hold the number, so the answer is "not known" and the correction
    // may go on.
    if (!state.FuelSubsystem) return false;
    int32_t tag = 0;
    const std::string text = platform::Trim(numberText);
    // The whole trimmed text has to be a 32-bit number: " 57 " gives 57, while "57a" stops at the
    // "a", and an overflowing number sets ec. Such texts, and 0, count as not known here and are
    // left for CorrectByNumber to judge.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), tag);
    if (ec != std::errc() || end != text.data() + text.size() || tag == 0) return false;
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    for (int i = 0; i < pumps.Count(); ++i) {
        FuelSubsystem::TResumedFillings& fillings = pumps.Get(i)->Fillings();
        for (int place = 0; place < FuelSubsystem::TResumedFillings::kSlots; ++place) {
            // A slot can be absent or empty; an empty one is passed over whatever its tag reads.
            const FuelSubsystem::TResumedFillingItem* slot = fillings.GetSlot(place);
            if (slot && !slot->IsEmpty() && slot->GetTag() == tag) return true;
        }
        // The order counts beside the slots, so a receipt whose dose is still on order is found
        // too.
        if (fillings.HasCurrentOrder() && fillings.GetOrderTag() == tag) return true;
    }
    return false;
}

// A correction step that fails leaves the desk in the error regim, whose
// only key cancels the receipt.
template <typename Step>
void CorrectionStep(TState& state, Step step) {
    // The step's result decides the regim. True enters regKorekcija, false leaves the regim as it
    // was, and an exception of whatever type sets regException before it is passed on, so the
    // caller's error handling already finds the desk in the error regim.
    try {
        if (step()) state.SetRegim(regKorekcija);
    } catch (...) {
        state.SetRegim(regException);
        throw;
    }
}

// The refusals come before the question, so the cashier is not asked to confirm a correction that
// cannot start. An open receipt is refused first, then a number that a pump still holds as an
// unpaid slot or an order.
void CorrectionByNumberKey(TState& state, const std::string& text) {
    if (text.empty()) {
        SignalBeep(BeepInfo);
        return;
    }
    if (!RequireIdleReceipt(state)) return;
    if (IsResumedFillingKnown(state, text)) {
        ShowInfo(MessageText("CorectionNotCompleted"), BeepDefault);
        return;
    }
    if (!AskYesNo(MessageText("AskComplete"), BeepQuestion, "Korekcija")) return;
    // The lambda holds text by reference, which is fine because CorrectionStep runs it before
    // returning.
    CorrectionStep(state, [&] { return state.Check->CorrectByNumber(text); });
}

// Leaving a correction: a receipt it opened on the device (lines printed,
// not closed) is cancelled there, never just forgotten.
void CorrectionQuitKey(TState& state) {
    TCheck& check = *state.Check;
    // One printed line is enough: of three lines with only the second printed, the result is true.
    // It must be worked out before the receipt is cancelled or cleared.
    bool printed = false;
    for (int i = 0; i < check.items->Count(); ++i) printed = printed || check.items->Get(i)->printed;
    // A receipt already closed on the device is only cleared here, like one of which nothing was
    // printed. If CancelReceipt throws, the steps below are skipped and the regim stays
    // regKorekcija.
    if (printed && !check.progress.fiscalClosed)
        check.CancelReceipt();
    else
        check.Clear();
    check.correction->Reset();
    check.state = CheckCompleted;
    state.SetRegim(regStartCheck);
}

// Manual discounts are open only to a receipt without a subclient code and with policy 0. Both
// discount keys pass over the discount otherwise, without a message, and still refresh the totals.
bool CustomerAllowsDiscounts(const TCheck& check) {
    const TCustomerData& c = check.head->customer;
    return c.subclientCode.empty() && c.policy == 0;
}

// The typed number, or false when the text is none.
bool ReadNumber(const std::string& text, TPercent& value) {
    // FromString reports bad text by throwing; that becomes false here, so the keys can beep
    // instead of failing.
    try {
        value.FromString(platform::Trim(text));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Shared ending of the commands that change discounts; the totals are refreshed before they are
// shown.
void AfterDiscount(TState& state) {
    state.RefreshTotals();
    ShowTotalOnDisplay(state);
}

void CorrectionDiscountKey(TState& state, const std::string& text) {
    // With no cashier, or no maximum set for the cashier, the maximum is empty and the key does
    // nothing.
    const std::string maximumText = state.Sman ? state.Sman->MaxDiscount : std::string();
    if (maximumText.empty() || text.empty()) return;
    TPercent value, maximum;
    if (!ReadNumber(text, value) || !ReadNumber(maximumText, maximum)) {
        SignalBeep(BeepInfo);
        return;
    }
    // The maximum itself is allowed: with a maximum of 10, typing 10 passes and 11 is refused.
    if (maximum.value < value.value) {
        ShowInfo(MessageText("MaxDisc") + maximumText + "%", BeepInfo);
        return;
    }
    TCheck& check = *state.Check;
    const int index = check.GetCurrentIndex();
    // The order of the conditions matters: the index is proved to be in range before the line is
    // touched, here and in the message. DiscDeny appears only when SetItemDiscount itself refuses;
    // a missing current line or a customer with a policy gives no message. The third argument
    // false marks a percent; the money key passes true.
    if (CustomerAllowsDiscounts(check) && index >= 0 && index < check.items->Count() &&
        !check.SetItemDiscount(static_cast<float>(value.AsFloat()), index, false, false))
        ShowInfo(platform::Format(MessageText("DiscDeny"), {check.items->Get(index)->GetName()}));
    AfterDiscount(state);
}

// The money discount per unit is held to the cashier's maximum as a share
// of the line's price, like a percent discount.
void CorrectionDiscountMoneyKey(TState& state, const std::string& text) {
    if (text.empty()) return;
    TSumm amount;
    try {
        amount.FromString(platform::Trim(text));
    } catch (const std::exception&) {
        SignalBeep(BeepInfo);
        return;
    }
    TCheck& check = *state.Check;
    const int index = check.GetCurrentIndex();
    // The current line is needed before the limit can be checked, since the share is taken from
    // its price.
    if (index < 0 || index >= check.items->Count()) return;
    const std::string maximumText = state.Sman ? state.Sman->MaxDiscount : std::string();
    TPercent maximum;
    if (maximumText.empty() || !ReadNumber(maximumText, maximum)) return;
    const long double price = check.items->Get(index)->price.AsFloat();
    // The amount as a percentage of the unit price: 2.00 off a price of 25.00 is 2 * 100 / 25 = 8,
    // which a maximum of 10 allows and a maximum of 5 refuses. The division is made only for a
    // price above zero.
    const long double share = price > 0 ? amount.AsFloat() * 100.0L / price : 0;
    // The 0.005 absorbs the remainder of the division: 1.00 off 30.00 is 3.3333 percent and passes
    // a maximum of 3.33, as the limit becomes 3.335. A negative amount is refused with the same
    // message.
    if (amount.value < 0 || share > maximum.AsFloat() + 0.005L) {
        ShowInfo(MessageText("MaxDisc") + maximumText + "%", BeepInfo);
        return;
    }
    if (CustomerAllowsDiscounts(check))
        check.SetItemDiscount(static_cast<float>(amount.AsFloat()), index, true, false);
    AfterDiscount(state);
}

// Permission is tested before the regim, so a cashier without it gets the message in whichever
// regim the key is pressed. With permission, the key is ignored outside regStartCheck and
// regKorekcija2.
void ReturnPermissionKey(TState& state) {
    if (!state.Sman || state.Sman->ReturnAllowed == 0) {
        ShowInfo(MessageText("ReturnNotAllowed"), BeepDefault);
        return;
    }
    if (!In(state.Regim, {regStartCheck, regKorekcija2})) return;
    if (!AskYesNo(MessageText("AskReturnPermissions"), BeepQuestion, "")) return;
    // The receipt is switched to return mode before the regim changes and the totals are
    // refreshed, so both steps already meet a return.
    state.Check->SetReturnMode(true);
    state.Check->checkMode = 3;
    state.SetRegim(regStep);
    state.RefreshTotals();
}

// --- prepaid fuel receipts (regim Korekcija3) ---

std::function<int()>& ShownSlotSource() {
    // The holder is created at first use and stays empty until SetShownFuelSlot fills it. Callers
    // must test it first, because calling an empty std::function throws.
    static std::function<int()> source;
    return source;
}

// The pump shown by the fuel payment frame and the unpaid slot it shows.
struct TShownSlot {
    FuelSubsystem::TPump* pump = nullptr;
    FuelSubsystem::TResumedFillingItem* slot = nullptr;
    int place = -1;
};

// Only a non-null slot means that something is shown; pump and place may be filled while slot is
// null. The fuel keys therefore test slot before using the rest. A non-null slot also proves that
// the fuel subsystem exists.
TShownSlot ShownSlot(TState& state) {
    TShownSlot shown;
    if (!state.FuelSubsystem || !ShownSlotSource()) return shown;
    const int n = ShownSlotSource()();
    if (n < 1 || n > FuelSubsystem::TResumedFillings::kSlots) return shown;
    // The current pump is a place in the pump list, not a pump number.
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    if (state.CurrentPump < 0 || state.CurrentPump >= pumps.Count()) return shown;
    shown.pump = pumps.Get(state.CurrentPump);
    // The frame counts slots from 1 and the pump's list from 0, so shown slot 1 is place 0 and
    // slot 4 is place 3.
    shown.place = n - 1;
    shown.slot = shown.pump->Fillings().GetSlot(shown.place);
    if (shown.slot && shown.slot->IsEmpty()) shown.slot = nullptr;
    return shown;
}

// No pump is still filling a dose ordered for the receipt of the tag.
bool TaggedOrderDone(TState& state, int32_t tag) {
    // The subsystem is used without a test; the caller must already have a shown slot, which
    // proves it is there. All pumps are searched, since the tag belongs to the receipt and not to
    // one pump.
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    for (int i = 0; i < pumps.Count(); ++i) {
        const FuelSubsystem::TResumedFillings& fillings = pumps.Get(i)->Fillings();
        if (fillings.HasCurrentOrder() && fillings.GetOrderTag() == tag) return false;
    }
    return true;
}

// Nothing of the receipt's prepaid doses was filled.
bool IsResumedFillingZero(TState& state, int32_t tag) {
    // Looks only at the slots, so orders still running have to be ruled out with TaggedOrderDone
    // first. One dose with any volume decides: volumes of 0 and 5 under the same tag give false, 0
    // and 0 give true.
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    for (int i = 0; i < pumps.Count(); ++i) {
        const FuelSubsystem::TResumedFillings& fillings = pumps.Get(i)->Fillings();
        for (int place = 0; place < FuelSubsystem::TResumedFillings::kSlots; ++place) {
            const FuelSubsystem::TResumedFillingItem* slot = fillings.GetSlot(place);
            if (slot && !slot->IsEmpty() && slot->GetTag() == tag && slot->GetDoneVolume().value != 0) return false;
        }
    }
    return true;
}

// The shown slot only supplies the tag; what follows concerns the whole receipt, on all pumps.
void FuelReceiptCorrectKey(TState& state) {
    const TShownSlot shown = ShownSlot(state);
    if (!shown.slot) {
        SignalBeep(BeepInfo);
        return;
    }
    const int32_t tag = shown.slot->GetTag();
    if (!TaggedOrderDone(state, tag)) {
        ShowInfo(MessageText("FromFuelToCheck"), BeepDefault);
        return;
    }
    if (!AskYesNo(MessageText("AskComplete"), BeepQuestion, MessageText("AskCorection"))) return;
    // With nothing filled the receipt is returned whole, otherwise it is corrected. Two doses of
    // which one was partly filled therefore go to CorrectFuelReceipt.
    if (IsResumedFillingZero(state, tag))
        ReturnFuelReceipt(state, std::to_string(tag));
    else
        CorrectFuelReceipt(state, std::to_string(tag));
}

void FuelCorrectionContinueKey(TState& state) {
    const TShownSlot shown = ShownSlot(state);
    if (!shown.slot) {
        SignalBeep(BeepInfo);
        return;
    }
    const uint8_t pumpState = shown.pump->Status().State();
    // The filling can be continued only while the pump is idle or has its nozzle up; in other
    // states the key beeps and changes nothing.
    if (pumpState != FuelSubsystem::PumpIdle && pumpState != FuelSubsystem::PumpNozzleUp) {
        SignalBeep(BeepInfo);
        return;
    }
    if (!AskYesNo(MessageText("AskComplete"), BeepQuestion, MessageText("AskFillup"))) return;
    // CorrectSlot takes the place counted from 0, not the number shown. When it refuses, the regim
    // stays, so the cashier can choose another key.
    if (shown.pump->Fillings().CorrectSlot(shown.place))
        state.RestoreSavedRegim();
    else
        ShowInfo(MessageText("FillupActive"), BeepDefault);
}

void FuelCorrectionDeleteKey(TState& state) {
    const TShownSlot shown = ShownSlot(state);
    if (!shown.slot) {
        SignalBeep(BeepInfo);
        return;
    }
    // The release goes by tag and so addresses the receipt's fillings, not just the shown slot.
    // The saved regim comes back only when it succeeds.
    if (state.FuelSubsystem->ReleaseCheckFillings(shown.slot->GetTag()))
        state.RestoreSavedRegim();
    else
        ShowInfo(MessageText("FuelCheckResetError"), BeepDefault);
}

}  // namespace

void ExceptionCancelKey(TState& state, bool silent) {
    // Stands before the silent test, so a cancel without questions goes through it too.
    state.Check->RefuseCancelOfClosed();
    if (!silent) {
        if (!state.Test(TRegimTest::CanCancelCheck)) return;
        if (!AskYesNo(MessageText("SureToCancelCheck"), BeepQuestion, "")) return;
    }
    // The cancel comes before the resets: if it throws, the correction data and the regim stay as
    // they were and the key can be used again.
    state.Check->CancelReceipt();
    state.Check->correction->Reset();
    state.SetRegim(regStartCheck);
    state.RefreshTotals();
    state.ShowPaidState();
    if (state.CustomerDisplay) state.CustomerDisplay->Clear();
}

// The new source replaces the former one; an empty function unbinds the frame, after which
// ShownSlot finds nothing.
void SetShownFuelSlot(std::function<int()> slot) { ShownSlotSource() = std::move(slot); }

void CorrectFuelReceipt(TState& state, const std::string& number) {
    CorrectionStep(state, [&] { return state.Check->CorrectFuelReceipt(number); });
}

void ReturnFuelReceipt(TState& state, const std::string& number) {
    CorrectionStep(state, [&] { return state.Check->ReturnFuelReceipt(number); });
}

bool RunCorrectionCommand(TState& state, int command, const std::string& text) {
    // The regim is read once, before a handler can change it. True means that the command was
    // consumed, even if its handler only beeped or showed a refusal; false leaves it to the
    // caller.
    const uint8_t regim = state.Regim;
    switch (command) {
    case 141:
        if (!In(regim, {regStartCheck, regStep})) return false;
        // The refusal has already beeped, so the command counts as handled.
        if (!RequireIdleReceipt(state)) return true;
        state.SubState = 2;
        state.SetRegim(regKorekcija2);
        return true;
    case 142:
        if (regim != regKorekcija2) return false;
        state.SetRegim(regStartCheck);
        return true;
    case 140:
        if (regim != regKorekcija2) return false;
        CorrectionByNumberKey(state, text);
        return true;
    case 150:
        if (regim != regKorekcija) return false;
        CorrectionQuitKey(state);
        return true;
    case 151:
        if (regim != regKorekcija) return false;
        state.SetRegim(regKorekcijaCustomer);
        return true;
    case 152:
        if (regim != regKorekcijaCustomer) return false;
        state.SetRegim(regKorekcija);
        return true;
    case 153:
        if (regim != regKorekcijaCustomer) return false;
        state.Check->ResetPolicyEffects();
        AfterDiscount(state);
        return true;
    case 154:
        if (regim != regKorekcijaCustomer) return false;
        CorrectionDiscountKey(state, text);
        return true;
    case 155:
        if (regim != regKorekcijaCustomer) return false;
        CorrectionDiscountMoneyKey(state, text);
        return true;
    case 156:
        if (regim != regException) return false;
        ExceptionCancelKey(state, false);
        return true;
    case 147:
        // No regim test here: the handler makes its own after checking the permission.
        ReturnPermissionKey(state);
        return true;
    case 146:
        if (regim != regStartCheck) return false;
        if (!RequireIdleReceipt(state)) return true;
        // The record is written before key 3 is processed, and only from regStartCheck with no
        // receipt open.
        WriteImportRecord(state);
        state.ProcessKey(3, text);
        return true;
    case 1027:
        // A return receipt leaves the command unhandled, while a receipt that is merely not idle
        // gets a beep and counts as handled.
        if (!In(regim, {regStartCheck, regStep}) || state.Check->IsReturn()) return false;
        if (state.Check->IsIdle())
            state.SetRegim(regKorekcija3);
        else
            SignalBeep(BeepInfo);
        return true;
    case 1023:
        if (regim != regKorekcija3) return false;
        state.RestoreSavedRegim();
        return true;
    case 1024:
        if (regim != regKorekcija3) return false;
        FuelReceiptCorrectKey(state);
        return true;
    case 1025:
        if (regim != regKorekcija3) return false;
        FuelCorrectionContinueKey(state);
        return true;
    case 1026:
        if (regim != regKorekcija3) return false;
        FuelCorrectionDeleteKey(state);
        return true;
    default:
        return false;
    }
}
