/*
 * Turns the cashier's sale entry commands into operations on the current receipt. A numbered
 * command enters TSaleCommands::Run and goes to a handler that changes the receipt, then brings
 * the totals, the regim and the customer display in line with it. Typed codes and barcodes meet in
 * CodeEntered, which opens the goods lookup when it has no code and passes the result to the
 * receipt's SaleEntry. The handlers share one TState, whose Regim decides which keys act and where
 * scanner text goes. While the group lives, the receipt reaches the desk through the sale peers
 * installed by it, and the goods tables are bound before a command is dispatched.
 */
#include "controller/commands/sale_commands.h"

#include <QDialog>

#include <cstring>

#include "base/catalogue/messages.h"
#include "controller/commands/sale_display.h"
#include "controller/config/configuration.h"
#include "base/dialogs/dialogs.h"
#include "controller/profile/profile.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "controller/state/state_screen.h"
#include "data/access/data_access.h"
#include "devices/checkshow/check_show.h"
#include "devices/display/customer_display.h"
#include "devices/dll_plugins.h"
#include "devices/printers/m_printer.h"
#include "dll_plugin.h"
#include "exchange/threads/exchange_threads.h"
#include "fuel/fuel_subsystem.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "devices/sale/sale_devices.h"
#include "receipt/sale_links.h"
#include "links/credit/global_credit.h"
#include "links/central/rests.h"
#include "screens/documents/frame_barcode.h"
#include "screens/gift_cards/form_gift_cards.h"
#include "screens/goods_lookup/form_select_code.h"

namespace {

// ---- the forms' runners ----------------------------------------------------

std::string ShowSelectCode(TFormSelectCode& form) {
    // Any ending other than Accepted gives an empty string, which the callers read as cancelled.
    return form.exec() == QDialog::Accepted ? form.GetSelectedCode() : std::string();
}

std::string ShowNewBarcode(TFrameBarcode& form) {
    return form.exec() == QDialog::Accepted ? form.ResultCode() : std::string();
}

// The modal forms are called through these two variables, so SetSaleFormRunners can put other
// functions in their place.
TSelectCodeRunner g_selectCodeRunner = ShowSelectCode;
TNewBarcodeRunner g_newBarcodeRunner = ShowNewBarcode;

// The goods lookup while it is open: scanner lines go to it.
TFormSelectCode* g_selectForm = nullptr;

// ---- adapters over the controller -------------------------------------------

// What the receipt asks of the desk while goods are added: the devices, and
// what the controller answers itself.
class TStateSalePeers : public TDeviceSalePeers {
public:
    // The device pointers are taken from the state once, at construction. The overrides below go
    // through state_ at the moment of the call instead.
    explicit TStateSalePeers(TState& state)
        : TDeviceSalePeers(state.PayCard.get(), state.CheckShow.get(), state.Scales.get(), state.ScaleEtiketka.get()),
          state_(state) {}
    void PaidServiceKey() override { state_.RunGroupCommand(130, ""); }
    std::string CashierCode() override { return state_.Sman ? state_.Sman->Code : std::string(); }
    bool CashierMayChangePrice() override { return state_.Sman && state_.Sman->PriceChangeAllowed != 0; }
    void RefreshCentralRests(const std::vector<int32_t>& goodsIds, const std::string& departId) override {
        if (state_.Rests) state_.Rests->GetCodeRest(goodsIds, departId);
    }
    // True says that a profile was there and has been asked, not that the stock changed; false
    // means there was no configuration or no profile to ask.
    bool UpdateStockMove(TCheck& check, TCheckItem& line) override {
        if (!state_.Configuration || !state_.Configuration->Profile) return false;
        state_.Configuration->Profile->UpdateStockMove(check, line);
        return true;
    }
    // The gift-card form in sale mode reads the card from the credit server.
    bool SellGiftCard(TGiftCardSale& sale, std::string& error) override {
        // Without the credit module the sale ends with an error text for the caller, before any
        // form is made.
        if (!state_.CreditModule) {
            error = MessageText("KeyErrorTCP");
            return false;
        }
        // The offline and return conditions are passed as functions, so the service gets the
        // answer of the moment it asks and not that of the moment the form opened.
        TCreditGiftCardService service(
            *state_.CreditModule, [this] { return state_.GlobalCredit && state_.GlobalCredit->IsOffline(); },
            [this] { return state_.Check && state_.Check->IsReturn(); });
        TFormGiftCards form(service, &state_.Layouts, state_.MainWindowWidget());
        return SellGiftCardWithForm(form, sale, error);
    }

private:
    TState& state_;
};

// Without a configuration the department is 1.
std::string OwnDepartmentText(TState& state) {
    return std::to_string(state.Configuration ? state.Configuration->OwnDepartId : 1);
}

// Lets the lookup form act on the desk while it is open: its keys and its request for rests go
// back through the controller's usual command paths. It holds a reference, so the state must
// outlive it.
class TSaleSelectCodeHost : public TSelectCodeHost {
public:
    explicit TSaleSelectCodeHost(TState& state) : state_(state) {}
    // The controller's own request (command 175): nothing while the
    // replication is busy, and the central database's errors stay there.
    void RequestAllRests() override { state_.RunGroupCommand(175, ""); }
    void ProcessKey(int command, const std::string& text) override { state_.ProcessKey(command, text); }
    std::string OwnDepartmentId() override { return OwnDepartmentText(state_); }
    void PrintLabel(const std::string& name, const std::string& barcode, const std::string& price) override {
        if (state_.LabelEtiketka) state_.LabelEtiketka->PrintLabel(name, barcode, price);
    }

private:
    TState& state_;
};

// What the new-barcode form needs of the desk.
class TSaleBarcodeHost : public TDocumentHost {
public:
    explicit TSaleBarcodeHost(TState& state) : state_(state) {}
    void SetPrompt(const std::string& text) override { state_.SetPrompt(text); }
    std::string Sman() override { return state_.Sman ? state_.Sman->Code : std::string(); }
    bool PressServiceActive() override { return state_.IsPressActive(); }
    // The leading :: selects the free function. Without it the name would find this member, which
    // takes no argument, and the call would not compile.
    std::string PressServiceCode() override { return ::PressServiceCode(state_); }
    std::string SystemIniOwnName() override {
        return state_.Configuration ? state_.Configuration->SystemIniOwnName() : std::string();
    }
    void LockExchange() override {
        if (state_.Exchange) state_.Exchange->Lock();
    }
    void UnlockExchange() override {
        if (state_.Exchange) state_.Exchange->Unlock();
    }
    void TriggerUpload() override {
        if (state_.Upload) state_.Upload->TriggerUpload();
    }

private:
    TState& state_;
};

// A parse result the parser may overwrite at its next call, copied.
struct TParsedBarcode {
    // The pointers in result refer to the two buffers of this same object, so they are valid only
    // as long as it lives, and a memberwise copy would still point into the source.
    char code[BARCODE_CODE_SIZE] = {};
    char barcode[BARCODE_BARCODE_SIZE] = {};
    BarcodeParseResult result{};

    explicit TParsedBarcode(const BarcodeParseResult& from) {
        result.flags = from.flags;
        result.number = from.number;
        // The buffers start zeroed and at most size - 1 characters are copied, so a longer text is
        // cut and the terminator stays. A null source leaves an empty string, and result then
        // points to that instead of null.
        if (from.code) std::strncpy(code, from.code, sizeof code - 1);
        if (from.barcode) std::strncpy(barcode, from.barcode, sizeof barcode - 1);
        result.code = code;
        result.barcode = barcode;
    }
};

// ---- helpers -----------------------------------------------------------------

bool InRegim(const TState& state, std::initializer_list<uint8_t> regims) {
    for (uint8_t r : regims)
        if (state.Regim == r) return true;
    return false;
}

void Refuse() { SignalBeep(BeepInfo); }

void RefreshLine(TState& state) {
    state.RefreshTotals();
    ShowLastLineOnDisplay(state);
}

// The receipt total for the buyer.
void ShowTotal(TState& state) {
    if (!state.CustomerDisplay) return;
    state.CustomerDisplay->ShowTotalLines(
        state.CustomerDisplay->FormatLabelValue(MessageText("CheckTotalSumm"), state.Check->GetItemsTotal()), "");
}

// A voided line stays in the list with its deleted mark, so the item count alone does not tell
// whether anything is left to sell.
bool HasLiveLine(const TCheck& check) {
    for (const TCheckItem* line : *check.items)
        if (!line->deleted) return true;
    return false;
}

// A discount text in hundredths: the typed value rounded to two decimals as
// the "000.00" pattern does; false when it is no number.
bool Hundredths(const std::string& text, int64_t& value) {
    // Any standard exception from the conversion becomes false, which lets the caller choose
    // between a beep and a message.
    TPercent p;
    try {
        p.SetText(text);
    } catch (const std::exception&) {
        return false;
    }
    // The cast comes before the multiplication so that the product is formed in 64 bits. With a
    // scale of 10000, for example, 12.5 is held as 125000 and 125000 * 100 / 10000 gives 1250.
    value = static_cast<int64_t>(p.value) * 100 / p.scale;   // 214748.37 and up leave 32 bits
    return true;
}

// ---- the sale entry commands ----------------------------------------------------

void BarcodeLookup(TState& state, const std::string& text, const BarcodeParseResult* parsed);

// A parser result with flags set is final: a goods code goes straight to the sale, a barcode text
// is looked up, and the code wins when both flags are set. The raw scanner text is looked up when
// there is no parser, no result or no flag.
void BarcodeInSale(TState& state, const std::string& text) {
    const BarcodeParseResult* result = state.BarcodeParser ? state.BarcodeParser->Parse(text) : nullptr;
    if (result && result->flags != 0) {
        // The steps below can open the goods lookup, which is given the same parser. The copy
        // keeps code, barcode and number intact if that form parses something in the meantime.
        const TParsedBarcode copy(*result);
        if (copy.result.flags & BARCODE_CODE_SET) {
            CodeEntered(state, copy.code, text, &copy.result);
        } else if (copy.result.flags & BARCODE_BARCODE_SET) {
            // The parser's barcode text is looked up once, not parsed again.
            BarcodeLookup(state, copy.barcode, &copy.result);
        }
        return;
    }
    BarcodeLookup(state, text, nullptr);
}

// Tries the goods table first, then the offer to add the barcode, and last the not-found message.
// The parse result is passed along unchanged, so what the parser read reaches the sale whichever
// way the code was found.
void BarcodeLookup(TState& state, const std::string& text, const BarcodeParseResult* parsed) {
    TZirCode* goods = state.DataAccess ? state.DataAccess->Code.get() : nullptr;
    if (goods && goods->FindBarcode(text)) {
        CodeEntered(state, goods->GetCode(), text, parsed);
        return;
    }
    // The question is asked only when the setting allows new barcodes and the data access exists.
    // Answering no falls through to the not-found message.
    if (state.Configuration && state.Configuration->AddNewBarcode && state.DataAccess &&
        AskYesNo(platform::Utf8ToCp1257("Svītrkods nav atrasts, pievienot?"), BeepQuestion, "")) {
        TSaleBarcodeHost host(state);
        // The form calls this when it needs a goods code; false tells it that the lookup was
        // cancelled.
        TFrameBarcode form(state.MainWindowWidget(), *state.DataAccess, host, &state.Layouts, [&state](std::string& code) {
            code = SelectCodeDialog(state);
            return !code.empty();
        });
        form.AddBarcode(text);
        // An accepted form gives the goods code and the sale goes on with it, so the cashier need
        // not scan again. A cancelled one ends the entry without a further message.
        const std::string code = g_newBarcodeRunner(form);
        if (!code.empty()) CodeEntered(state, code, text, parsed);
        return;
    }
    ShowInfo(platform::Format(MessageText("BarcodeNotFound"), {text}));
}

// A typed number the cashier can read about: a text that is no number is
// refused with the catalogue's text (`key`, formatted with the text), not
// the conversion's.
template <typename Amount>
Amount TypedNumber(const std::string& text, const char* key) {
    // Only a conversion error is replaced by the catalogue's text; other exceptions pass through
    // as they are.
    Amount amount;
    try {
        amount.SetText(text);
    } catch (const platform::EConvertError&) {
        throw platform::Exception(platform::Format(MessageText(key), {text}));
    }
    return amount;
}

// An empty text is refused unless force is set. Command 22 uses force to hand the receipt an empty
// quantity on purpose.
void QuantityKey(TState& state, const std::string& text, bool force) {
    if (text.empty() && !force) {
        Refuse();
        return;
    }
    // The number itself is dropped: the call is made for its exception, so a bad text is reported
    // in the catalogue's words before the receipt sees it.
    if (!text.empty()) TypedNumber<TQuantity>(text, "QuantityNotDefined");
    if (state.Check->SetItemQuantity(text))
        RefreshLine(state);
    else
        Refuse();
}

void PriceKey(TState& state, const std::string& text) {
    if (text.empty() || !state.Check->IsOpen() || state.Check->items->Count() == 0) {
        Refuse();
        return;
    }
    // A price is never below nothing: refused where it is typed.
    const TFuelPrice price = TypedNumber<TFuelPrice>(text, "IllegalSummForOperation");
    // Zero passes and only a negative price is stopped. The parsed value serves this check alone;
    // the receipt gets the typed text below.
    if (price.value < 0)
        throw platform::Exception(platform::Format(MessageText("IllegalSummForOperation"), {price.ToString()}));
    state.Check->SetItemPriceText(text, false);
    RefreshLine(state);
}

void DepartmentKey(TState& state, const std::string& text) {
    // A department the device does not have is refused with the beep; the
    // line keeps its department.
    try {
        state.Check->SetLastItemDepart(text);
    } catch (const std::exception&) {
        Refuse();
    }
}

// The shared first steps of the two discount keys; false ends the command.
bool DiscountAllowed(TState& state, const std::string& text) {
    // The cashier must be set before a discount key is run. An empty limit is replaced by 99 in
    // the cashier's own record, so later calls find it there as well.
    TSman& sman = *state.Sman;
    if (sman.MaxDiscount.empty()) sman.MaxDiscount = "99";
    // An empty text ends the key silently, without the beep that a bad number gets.
    if (text.empty()) return false;
    int64_t value = 0, maximum = 0;
    // A discount must take something off: nothing, or a negative one that
    // would raise the price, is refused.
    if (!Hundredths(text, value) || value <= 0) {
        Refuse();
        return false;
    }
    // Both sides are compared in hundredths and the limit itself is allowed: with a limit of 99, a
    // typed 99.00 gives 9900 and passes, while 99.01 gives 9901 and is refused. A limit that is no
    // number refuses the discount too.
    if (!Hundredths(sman.MaxDiscount, maximum) || maximum < value) {
        ShowInfo(MessageText("MaxDisc") + sman.MaxDiscount + "%");
        return false;
    }
    return true;
}

void ReceiptDiscountKey(TState& state, const std::string& text) {
    if (!DiscountAllowed(state, text)) return;
    // The receipt may still turn the discount down. The regim moves on to payment only after it
    // accepted, so a refused key leaves the cashier where he was.
    if (!state.Check->SetReceiptDiscount(text)) {
        Refuse();
        return;
    }
    state.SetRegim(regPay);
    state.RefreshTotals();
    ShowTotal(state);
}

void LineDiscountKey(TState& state, const std::string& text) {
    if (!DiscountAllowed(state, text)) return;
    // The limit is checked before the receipt, so a discount that is too high gives its message
    // even when there is no line to put it on.
    if (!state.Check->IsOpen() || state.Check->items->Count() == 0) {
        Refuse();
        return;
    }
    state.Check->SetItemDiscountText(text);
    state.RefreshTotals();
    if (state.Configuration && state.Configuration->Profile)
        state.Configuration->Profile->AfterSaleDisplay(state);
    else
        ShowLastLineOnDisplay(state);
}

// Works in two ways. Without a number it starts an open return, to which goods are then added in
// regStep; with a number it loads that stored receipt as a return and moves to regReturnByNumber.
// Both need the cashier's permission first.
void ReturnKey(TState& state, const std::string& text) {
    if (!state.Sman->ReturnAllowed) {
        ShowInfo(MessageText("ReturnNotAllowed"));
        return;
    }
    TCheck& check = *state.Check;
    if (text.empty()) {
        // An open return can start only from these two regims; elsewhere the key does nothing,
        // with no beep.
        if (!InRegim(state, {regStartCheck, regKorekcija2})) return;
        if (!AskYesNo(MessageText("AskReturnPermissions"), BeepQuestion, "")) return;
        check.SetReturnMode(true);
        check.checkMode = 2;
        state.SetRegim(regStep);
        state.RefreshTotals();
        return;
    }
    // Return mode is set before loading, so every way out that does not end in a return has to
    // undo it: the catch block below and the not-found branch do so separately.
    check.SetReturnMode(true);
    check.checkMode = 2;
    bool found = false;
    try {
        found = check.LoadStoredAsReturn(text);
    } catch (...) {
        // Puts the receipt back to a completed sale and the desk back to the start before the
        // exception goes on, so the next receipt does not begin as a return.
        check.head->type = HeadSale;
        check.state = CheckCompleted;
        state.SetRegim(regStartCheck);
        check.Clear();
        throw;
    }
    if (!found) {
        ShowInfo(MessageText("ReturnCheckNotFound"));
        check.Cancel();
        state.SetRegim(regStartCheck);
        return;
    }
    state.SetRegim(regReturnByNumber);
    if (!state.CustomerDisplay) return;
    TCustomerDisplay& display = *state.CustomerDisplay;
    const TCheckCorection& c = *check.correction;
    // The sign of the change picks the label: -1.50 is shown as 1.50 under CheckChange, while 1.50
    // appears as it is under CheckGotMoney.
    const std::string first = c.change.value < 0
                                  ? display.FormatLabelValue(MessageText("CheckChange"), TSumm::Negate(c.change))
                                  : display.FormatLabelValue(MessageText("CheckGotMoney"), c.change);
    display.ShowTotalLines(first, display.FormatLabelValue(MessageText("TotalSummToReturn"), c.returnCash));
}

void DeletePositionKey(TState& state) {
    if (!state.Test(TRegimTest::CanDeletePosition)) return;
    TCheck& check = *state.Check;
    // The pump of the line is known before the void, and its order is
    // released only once the line is really voided.
    int32_t pump = 0;
    // The index is tested against the list because there may be no current line. The pump then
    // stays 0, which below means that there is no order to release.
    const int index = check.GetCurrentIndex();
    if (state.FuelSubsystem && index >= 0 && index < check.items->Count()) pump = check.items->Get(index)->pump;
    if (!check.VoidItem(-1)) return;
    if (pump != 0) {
        if (FuelSubsystem::TPump* p = FindPumpByNumber(state.FuelSubsystem->Pumps(), pump)) p->ReleaseOrder(1);
    }
    if (!HasLiveLine(check)) {
        // Voiding the last live line cancels the whole receipt. It is done silently, as the
        // cashier has already chosen to remove the line.
        CancelReceiptKey(state, true);
    } else if (state.Regim == regStep) {
        // The layout again: the keys follow what the receipt now allows.
        state.LoadRegimLayout(state.FuncKeyboard.get(), regStep);
    }
    RefreshLine(state);
}

// ---- the group --------------------------------------------------------------------

class TSaleCommands : public TCommandGroup {
public:
    // Installing the peers returns those that were set before; they are kept so that the
    // destructor can put them back.
    explicit TSaleCommands(TState& state)
        : state_(state), previousPeers_(SetSalePeers(std::make_shared<TStateSalePeers>(state))) {}
    ~TSaleCommands() override {
        SetSalePeers(previousPeers_);
        // Bound tables are replaced by an empty set, so the receipt code does not go on using them
        // after the group is gone.
        SetSaleTables(TSaleTables());
    }

    // False means that the command was not taken, because the number is unknown, the regim is
    // wrong or there is no receipt. True means that it was taken, even if the handler then refused
    // it with a beep.
    bool Run(int command, const std::string& text) override {
        // Done for each command because the goods table may be opened after the group was made;
        // when nothing changed, the bound tables are left alone.
        BindSaleTables(state_);
        if (!state_.Check) return false;
        TState& s = state_;
        switch (command) {
        case 5:
            if (!InRegim(s, {regStartCheck, regStep, regKalvenWeight})) return false;
            CodeEntered(s, text, "", nullptr);
            return true;
        case 6: DepartmentKey(s, text); return true;
        case 7:
            // The lookup screen and the screens of other groups take their
            // own scanner lines.
            if (InRegim(s, {regPointTicket, regPaidForm})) return false;
            BarcodeEntered(s, text);
            return true;
        case 9: ReturnKey(s, text); return true;
        case 16:
            // CancelReceiptKey makes the same test, but returns nothing. It is made here so that
            // Run can report the command as not taken.
            if (!s.Test(TRegimTest::CanCancelCheck)) return false;
            CancelReceiptKey(s, false);
            return true;
        case 17:
            if (!s.Test(TRegimTest::CanDeletePosition)) return false;
            DeletePositionKey(s);
            return true;
        case 18: ReceiptDiscountKey(s, text); return true;
        case 19: LineDiscountKey(s, text); return true;
        case 20: PriceKey(s, text); return true;
        case 21: QuantityKey(s, text, false); return true;
        // The text that came with the command is ignored.
        case 22: QuantityKey(s, "", true); return true;
        case 24:
            if (s.Regim != regStep) return false;
            // The paid state is redrawn only when a payment line was really voided.
            if (s.Check->VoidSelectedPayLine()) s.ShowPaidState();
            return true;
        case 38:
            if (s.Regim != regPayInfo) return false;
            s.SetRegim(regStep);
            return true;
        case 39:
            if (!InRegim(s, {regStartCheck, regAskSman})) return false;
            s.Check->CopyLastReceipt();
            return true;
        default: return false;
        }
    }

private:
    TState& state_;
    std::shared_ptr<TSalePeers> previousPeers_;
};

}  // namespace

// The group keeps a reference to the state, so the state must outlive it.
std::unique_ptr<TCommandGroup> MakeSaleCommands(TState& state) { return std::make_unique<TSaleCommands>(state); }

void BindSaleTables(TState& state) {
    // The goods table is what sale entry needs; the simplified mode opens
    // it without the cashier and tax tables.
    if (!state.DataAccess || !state.DataAccess->Code || !state.DataAccess->Code->IsActive()) return;
    // The three table pointers are compared with those already bound, and one difference is enough
    // to bind the whole set again. Until the goods table is active this point is not reached and
    // an earlier binding stays.
    const TSaleTables tables = SaleTablesOf(*state.DataAccess);
    const TSaleTables& bound = SaleTables();
    if (bound.code != tables.code || bound.rests != tables.rests || bound.policy != tables.policy) SetSaleTables(tables);
}

// An empty function brings the program's own modal form back.
void SetSaleFormRunners(TSelectCodeRunner selectCode, TNewBarcodeRunner newBarcode) {
    g_selectCodeRunner = selectCode ? std::move(selectCode) : ShowSelectCode;
    g_newBarcodeRunner = newBarcode ? std::move(newBarcode) : ShowNewBarcode;
}

void CodeEntered(TState& state, const std::string& typed, const std::string& barcode,
                 const BarcodeParseResult* parsed) {
    TCheck& check = *state.Check;
    // Where "nopaypanel" is allowed, a receipt cannot be started by a code until a prepayment has
    // been taken; the entry ends without a message.
    if (state.Regim == regStartCheck && state.IsOperationAllowed("nopaypanel") && check.prePays->Count() == 0) return;
    std::string code = typed;
    // No typed code means that the cashier wants to choose one. If it is still empty afterwards,
    // the lookup was cancelled and the receipt stays untouched.
    if (code.empty()) code = SelectCodeDialog(state);
    if (code.empty()) return;
    // A new receipt starts from an idle one; prepayments taken in StartCheck
    // stay with the receipt they were taken for.
    if (state.Regim == regStartCheck && check.IsIdle()) check.Cancel();
    // The message names the code actually tried, which may come from the lookup and not from the
    // keyboard. The regim is left as it was.
    if (!check.SaleEntry(code, barcode, parsed)) {
        ShowInfo(platform::Format(MessageText("CodeNotFound"), {code}));
        return;
    }
    // The simplified mode leaves here, so its regim, totals and customer display are not touched
    // by this function.
    if (state.IsKalvenZirMode()) return;
    // A receipt that stopped for linked goods gets the regim for choosing them; otherwise entry
    // goes on in regStep.
    state.SetRegim(check.state == CheckLinkedGoods ? regLinkedGoods : regStep);
    RefreshLine(state);
}

void BarcodeEntered(TState& state, const std::string& text) {
    // The regim decides who gets the scanner line: the sale, or the open lookup, which receives it
    // as its own command 7. In any other regim, or when no lookup form is registered, it is
    // refused.
    if (InRegim(state, {regStartCheck, regStep})) {
        BarcodeInSale(state, text);
    } else if (state.Regim == regSelectCode && g_selectForm) {
        g_selectForm->ProcessKey(7, text);
    } else {
        Refuse();
    }
}

void CancelReceiptKey(TState& state, bool silent) {
    // A receipt the fiscal device closed is refused before any question.
    state.Check->RefuseCancelOfClosed();
    if (!silent) {
        if (!state.Test(TRegimTest::CanCancelCheck)) return;
        if (!AskYesNo(MessageText("SureToCancelCheck"), BeepQuestion, "")) return;
    }
    // Forced, because the whole receipt goes and no line may keep a pump.
    ReleasePumps(state, true);
    state.Check->Cancel();
    state.SetRegim(regStartCheck);
    state.RefreshTotals();
    state.ShowPaidState();
    if (state.CustomerDisplay) state.CustomerDisplay->Clear();
    if (state.CheckShow) state.CheckShow->CancelReceipt();
}

TGoodsListSettings GoodsListSettingsOf(TState& state) {
    const TConfiguration* config = state.Configuration.get();
    TGoodsListSettings settings;
    if (config && config->Profile) settings = config->Profile->GoodsListSettings();
    // Set after the profile's settings were copied in, since that copy replaces the whole
    // structure and would overwrite these values.
    settings.RestControl = SaleSettings().restControl;
    if (config) settings.FuelType = config->FuelType;
    settings.SimplifiedMode = state.IsKalvenZirMode();
    return settings;
}

// Gathers what the form needs, runs it under its own regim and restores the old one on both the
// normal and the exception path. The host and the rests reader are declared outside the try block,
// so they outlive the form that points to them.
std::string SelectCodeDialog(TState& state) {
    if (!state.DataAccess) return {};
    TGoodsListSettings settings = GoodsListSettingsOf(state);
    TSaleSelectCodeHost host(state);
    std::unique_ptr<TCentralSelectedRest> rests;
    if (state.Rests) rests = std::make_unique<TCentralSelectedRest>(*state.Rests);
    TFormSelectCode::Peers peers;
    peers.goods = state.DataAccess->Code.get();
    peers.host = &host;
    peers.rests = rests.get();
    peers.layouts = &state.Layouts;
    peers.parser = state.BarcodeParser.get();
    peers.check = state.Check.get();
    peers.tobacco = state.DataAccess->Tobacco.get();

    const uint8_t saved = state.Regim;
    std::string code;
    try {
        // The form sets its list up for the profile it is given (the query
        // run once, the stock column as the settings ask).
        TFormSelectCode form(settings, state.DataAccess->DataFolder, peers, state.MainWindowWidget());
        // The regim and the form pointer belong together: BarcodeEntered passes scanner lines to
        // the lookup only while both are set.
        state.Regim = regSelectCode;
        g_selectForm = &form;
        code = g_selectCodeRunner(form);
    } catch (...) {
        // Cleared before rethrowing, because the form has already been destroyed and a later scan
        // must not reach it.
        g_selectForm = nullptr;
        state.Regim = saved;
        throw;
    }
    g_selectForm = nullptr;
    state.Regim = saved;
    return code;
}

void ReleasePumps(TState& state, bool force) {
    if (!state.FuelSubsystem) return;
    FuelSubsystem::TPumpsList& pumps = state.FuelSubsystem->Pumps();
    for (int i = pumps.Count() - 1; i >= 0; --i) {
        FuelSubsystem::TPump* pump = pumps.Get(i);
        // Voided lines still count as naming their pump, so an unforced release leaves it held;
        // DeletePositionKey releases it directly. Without a receipt no pump is named and all of
        // them are released.
        bool named = false;
        if (state.Check)
            for (const TCheckItem* line : *state.Check->items) named = named || line->pump == pump->Number();
        if (force || !named) pump->ReleaseOrder(1);
    }
}
