#pragma once
// The receipt. The controller owns exactly one TCheck for the whole run and
// reuses it for every receipt: NewReceipt starts one, Cancel and
// CancelReceipt drop it, Clear empties it.
//
// Signs: goods, payment and prepayment lines hold positive amounts in sales
// and returns alike; the totals called signed below turn the sign in a
// return (head type 2).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "platform/datetime/datetime.h"
#include "receipt/check_item.h"
#include "receipt/check_pay.h"
#include "receipt/customer.h"
#include "receipt/items.h"

struct BarcodeParseResult;

class TReceiptFiscal;
class TCheck;

// A receipt number; its text has eight digits, zero-filled.
class TCheckNumber : public TZirObject {
public:
    int32_t value = 0;
    std::string ToString() const override;
};

// Receipt states.
enum : uint8_t {
    CheckEmpty = 0,         // no receipt
    CheckCompleted = 1,     // the last receipt was closed
    CheckGoodsEntry = 2,
    CheckPayment = 3,
    CheckLinkedGoods = 4,   // goods entry; the last line has linked goods to offer
};

// Head types (the journal Operation of the receipt) this part of the
// program names.
enum : uint8_t { HeadSale = 1, HeadReturn = 2 };

class TCheckHead {
public:
    platform::TDateTime dateTime = 0;
    TCheckNumber number;
    TCustomerData customer;
    TDiscount discount;     // the receipt discount
    uint8_t type = HeadSale;
    std::string checkGuid;

    // A new receipt of the type: now, the device's next receipt number, no
    // receipt discount, a new guid; the shop video and the customer display
    // hear of it.
    void Start(uint8_t headType);
    // Sale type and no customer.
    void Clear();
    // Loads the customer's card and takes its discount for the receipt.
    void LoadCardDiscount();
    void SetCustomer(std::string_view idText, std::string_view code, std::string_view name, std::string_view address,
                     std::string_view regCode, std::string_view documentNumber) {
        customer.SetValues(idText, code, name, address, regCode, documentNumber);
    }
    void LoadCustomerFromDataset() { customer.LoadFromDataset(); }
};

// One group of lines sharing the receipt discount: the lines of one
// department and tax number.
struct tagTotalDiscountItem {
    int32_t depart = 0;
    int32_t taxNumber = 0;
    TSumm baseSum;
    TDiscount discount;
    TSumm discountSum;
};
using TTotalDiscountItems = TItems<tagTotalDiscountItem>;

// What one grid row shows: line number and markers, text, amount.
struct TGridRow {
    std::string cells[3];
    bool struckOut = false;          // a voided line's text
    uint32_t textColour = 0;         // 0xRRGGBB of column 1; 0 = the grid's own
    uint32_t selectionColour = 0;    // 0xRRGGBB; 0 = the grid's own
};

// The receipt grid of the main window, as far as the receipt drives it.
class TReceiptGrid {
public:
    virtual ~TReceiptGrid() = default;
    virtual int SelectedRow() const = 0;
    // Clears every row but the header: row 1 gets height 0, the grid two rows.
    virtual void ClearRows() = 0;
    // Redraws the rows from the receipt.
    virtual void Refresh() = 0;
    // Row access for the receipt's own drawing (row 0 is the header).
    virtual int RowCount() const { return 2; }
    virtual void SetRowCount(int /*rows*/) {}
    // The row's cells; its height follows the wrapped text of column 1.
    virtual void SetRow(int /*row*/, const TGridRow& /*content*/) {}
    // The row back at the grid's default height.
    virtual void ResetRowHeight(int /*row*/) {}
    virtual void SelectRow(int /*row*/) {}
};

// The totals of a receipt; computed on demand, lines visited last first.
class TCheckTotals {
public:
    explicit TCheckTotals(TCheck* check) : check_(check) {}

    TSumm GetItemsTotal();
    TSumm GetItemsTotalSigned();
    TSumm GetItemsTotalAllLines();
    TSumm GetItemsTotalByTax(int32_t taxNumber);
    TSumm GetItemsTotalByDepart(int32_t depart);
    TSumm GetDiscountTotalByDepart(int32_t depart);
    TSumm GetPaidTotal();
    TSumm GetChange();
    TSumm GetRestToPay();
    TSumm GetPaidTotalByMode(int32_t mode);
    TSumm GetCardPaidTotal(bool unsignedTotal);
    TSumm GetCurrencyPaidTotal();
    TSumm GetCashPaidTotal();
    std::unique_ptr<TTotalDiscountItems> GetDiscountGroups(int32_t depart, int32_t taxNumber);
    TSumm GetDiscountGroupsTotal(const TTotalDiscountItems* groups, int32_t depart, int32_t taxNumber);

private:
    TSumm Signed(const TSumm& total) const;
    TCheck* check_;
};

// The fuel lines of the receipt (filled in by the fuel-line operations).
class TCheckFuel {
public:
    explicit TCheckFuel(TCheck* check) : check_(check) {}
    TCheck* Check() const { return check_; }
    // Some line that is not voided is bound to a pump / is not.
    bool HasFuelLines() const;
    bool HasNonFuelLines() const;
    // A line of the pump has the filling whose number (its id plus 1) is
    // given; the cashier is told so.
    bool IsResumedFillingInReceipt(const std::string& numberText, int32_t selectedPump) const;

private:
    TCheck* check_;
};

// The correction of a stored sale: a full return of it and a new sale with
// the right contents, the stored sale marked so that it cannot be corrected
// twice. Modes: 1 idle; 0 a prepaid fuel receipt returned and sold again
// with what the pumps delivered; 2 correct a stored sale (3 the same for
// fuel receipts with unpaid fillings); 4 return a stored sale as prepared;
// 5 a stored sale reloaded as a return by its number.
class TCheckCorection {
public:
    explicit TCheckCorection(TCheck* check) : check_(check) {}
    TCheck* Check() const { return check_; }
    // A correction is rebuilding the receipt: its lines are not sent to the
    // fiscal device one by one, and the sale checks stay out of it.
    bool IsActive() const { return mode != 1; }
    void Reset();

    bool OpenStoredCheck(int32_t number, uint8_t newMode);
    bool Finish();
    // Called by completion right after the fiscal close: the stored sale is
    // marked the moment its return exists, so a journal write that fails
    // afterwards can never let it be returned a second time.
    void OnFiscalClose();

    uint8_t mode = 1;
    uint8_t pendingStep = 0;
    uint8_t pendingCause = 0;
    int32_t storedNumber = 0;
    TSumm returnCash;
    TSumm paidTotal;
    TSumm change;

private:
    bool SnapshotCurrent();
    bool ReturnStored();
    // The return of the stored sale, built and paid, not yet completed.
    bool BuildReturn();
    // The receipt is still the one a failed step started (not cleared or
    // cancelled since), so the step goes on with it.
    bool SameReceipt() const;
    bool RebuildAsSale();
    // Mode 0: the stored sale sold again with what the pumps delivered.
    bool ReopenStoredAsSale();
    // The fillings the return bound, for the new sale's fuel lines.
    void CopyFillingIds();
    void MarkOriginal();

    TCheck* check_;
    bool snapshotTaken_ = false;
    bool closingReturn_ = false;
    // How far the new sale of a rebuild or reopening got: a step that
    // failed goes on from there with the same receipt.
    bool returnStarted_ = false;
    bool saleStarted_ = false;
    std::string startedGuid_;
    size_t linesDone_ = 0;
    size_t paysDone_ = 0;
    std::vector<std::unique_ptr<TCheckItem>> snapshotLines_;
    std::vector<std::pair<int32_t, TSumm>> snapshotPays_;
    int32_t snapshotSubclientCode_ = 0;
    int32_t snapshotCard_ = 0;
    int32_t snapshotCustomerId_ = 0;
    TDiscount snapshotDiscount_;
};

// What a completion has done outside the receipt so far. A completion that
// failed is run again by the cashier; every step and every line already
// done is skipped then, so no outside call (a card committed, a gift card
// registered, a service paid, the fiscal close, the journal store) happens
// twice. Emptied when the receipt is cleared.
struct TCompletionProgress {
    // A bill payment registered before the close, confirmed after it.
    struct TBill {
        std::string reference;
        std::string barcode;
        double amount = 0;
        bool confirmed = false;
    };
    std::vector<int> payCardsCommitted;    // line indexes
    std::vector<int> giftCardsRegistered;
    std::vector<int> giftCardsCharged;     // pay line indexes
    std::vector<int> servicesPaid;         // SalePayment made
    std::vector<TBill> bills;
    bool fiscalClosed = false;
    bool bankCommitted = false;
    bool stored = false;
    bool ticketsPrinted = false;
    // The head type a pay-mode-6 payment replaced with "not stored"; put
    // back when no such payment is left.
    uint8_t typeBeforeUnstored = 0;

    static bool Has(const std::vector<int>& done, int index);
};

class TJournalRecord;
namespace outside_steps {
struct TCharge;
}

using TCheckItems = TItems<TCheckItem>;
using TCheckPays = TItems<TCheckPayItem>;
using TCheckPrePays = TItems<TCheckPrePayItem>;
using TTextList = std::vector<std::string>;

class TCheck {
public:
    static constexpr int VoucherSlots = 1024;

    TCheck();
    ~TCheck();
    TCheck(const TCheck&) = delete;
    TCheck& operator=(const TCheck&) = delete;

    uint8_t state = CheckEmpty;
    // Journal CheckMode: 1 normal, 2 and 3 the two return commands.
    uint8_t checkMode = 1;
    std::unique_ptr<TCheckHead> head;
    std::unique_ptr<TCheckItems> items;
    std::unique_ptr<TCheckPays> pays;
    std::unique_ptr<TCheckPrePays> prePays;
    std::unique_ptr<TCheckTotals> totals;
    // 2 while a customer with a price policy is attached: new lines get the
    // policy at once.
    uint8_t policyMode = 0;
    std::unique_ptr<TCheckCorection> correction;
    std::unique_ptr<TCheckFuel> fuel;
    // Paid-service vouchers, filled at completion.
    std::array<std::unique_ptr<TTextList>, VoucherSlots> vouchers;
    // The unpaid filling the last lookup matched, for the fuel line adders.
    int32_t resumedFillingIndex = 0;
    uint8_t resumedFillingIsCurrent = 0;
    std::unique_ptr<TTextList> extraVoucher;
    // The receipt view's grid; null when the receipt has no view.
    TReceiptGrid* grid = nullptr;
    TCompletionProgress progress;

    TCheckNumber& GetNumber() { return head->number; }
    int GetCurrentIndex() const { return grid ? grid->SelectedRow() - 1 : -1; }
    // The value (its callers pass the policy mode) is 0 and the device's
    // print mode is 0.
    bool IsMarkModeOff(uint8_t value);

    bool IsIdle() const { return state == CheckEmpty || state == CheckCompleted; }
    bool IsOpen() const { return state == CheckGoodsEntry || state == CheckLinkedGoods; }
    bool IsInPayment() const { return state == CheckPayment; }
    bool IsOpenOrInPayment() const { return IsOpen() || IsInPayment(); }
    bool IsReturn() const { return head->type == HeadReturn; }

    // The controller's fiscal device; raises "NoFiskmod" when there is none.
    TReceiptFiscal& GetFiscalDevice();

    // Start, clear and cancel. The state is left to the caller by NewReceipt
    // and Clear; Cancel and CancelReceipt end in state 0. A refusal of the
    // device's cancel reaches the caller before anything is cleared.
    void NewReceipt(uint8_t headType);
    void Clear();
    // Cancels on the device only when an open receipt has lines.
    void Cancel();
    void CancelReceipt();
    void CopyLastReceipt();

    // --- Adding goods (sale_entry.cpp). Refusals are exceptions with a
    // catalogue text; false means the code is not in the goods table.
    bool SaleEntry(const std::string& code, const std::string& barcode, const BarcodeParseResult* parsed = nullptr);
    bool AddGoodsItem(const std::string& code, const std::string& barcode,
                      const BarcodeParseResult* parsed = nullptr);
    // Appends the line; state 4 when its goods has linked goods, else 2.
    void AddLine(std::unique_ptr<TCheckItem> line);
    // Adds the linked goods of the last line the cashier gave a quantity.
    void AddLinkedItems();
    bool ApplyPriceAction(TCheckItem& line, bool allRows);
    void ApplyStandingPrice(TCheckItem& line);
    // Today lies in the action window of the current goods record.
    bool IsTodayInGoodsDates();
    // The customer's policy applied to every line, rows redrawn.
    void ApplyPricePolicy();
    bool HasCustomerPolicy() const;
    [[noreturn]] void ShowKeyDisabledByPolicy(const TCheckItem& line);

    // --- Changing lines (line_changes.cpp).
    bool SetItemQuantity(const std::string& text);
    void SetItemPriceText(const std::string& text, bool force);
    void SetItemPrice(float price, int index);
    void SetItemDiscountText(const std::string& text);
    bool SetItemDiscount(float value, int index, bool money, bool force);
    // The same with the discount as it is, to the last digit of its amount.
    bool SetItemDiscount(const TDiscount& discount, int index, bool force);
    bool SetReceiptDiscount(const std::string& text);
    bool CanDiscountReceipt() const { return IsOpen(); }

    // --- The grid and the line operations (line_ops.cpp). Nothing is drawn
    // while no grid is bound.
    void RefreshGrid();
    void AddGridItemRows();
    void ShowPayRows();
    void SetGridRowCount();
    void ShowItemRow(int index);
    void ShowPayRow(int row);
    void SelectLastRow();
    TGridRow ItemRowOf(int index);
    TGridRow PayRowOf(int row);
    bool VoidItem(int index = -1);
    void StornoLine(int index);
    void ClearMarks();
    void SetLastItemDepart(const std::string& text);
    TCheckItem* GetLastItem() const { return items->Count() ? items->Last() : nullptr; }
    void AddTaxTestItem(const std::string& taxText);
    void PrintGoodsLabel(const std::string& code, const std::string& weight);

    // --- Stock (stock_moves.cpp).
    void MoveStockOfCode(int32_t goodsId, const TQuantity& quantity);
    void MoveStockItem(TCheckItem& line);
    void MoveStock(TCheckItem& line);
    void CloseStockMoves();
    bool CheckStock(TCheckItem& line, const std::string& quantityText, bool newLine);
    [[noreturn]] void ShowRestSaleDeny(const TCheckItem& line);
    void CopyComponents(TCheckItem& line);

    // --- Payments (payments.cpp). Refusals are exceptions with a user text.
    bool AddPayment(int32_t payMode, const std::string& amountText);
    bool IsFullyPaid();
    bool VoidSelectedPayLine();
    bool AddPrePayItem(const void* record);
    bool PayByPrePays();
    bool PayPrePaysOfMode(int32_t payMode);
    std::string GetBonusBalance(const std::string& cardKey, TSumm& balance);
    void CheckBonusPayAllowed(int32_t payMode);

    // --- Completion (completion.cpp).
    bool CompleteReceipt();
    void SetPayCardSlip(std::unique_ptr<TTextList> slip);
    std::unique_ptr<TTextList> BuildPayCardSlip();
    void RegisterGiftCardSales();
    void SettleGiftCards();
    std::string PaidServiceReference(int index);
    void BuildPaidServiceReferences();
    void BuildPaidServiceSlips();
    void SendPaidServices();
    // The bill payments registered before the close are confirmed after it.
    void ConfirmBills();
    void ComputeBonus();
    void RefreshPumpFrames();
    void PrintTickets(bool copy);
    void PrintTicketCopies() { PrintTickets(true); }

    // --- Storing in the journal (storing.cpp). Every value of the record
    // is computed first, then written; a store that fails leaves nothing.
    void StoreReceipt(bool openJournal);
    void StoreReceiptAll();
    TJournalRecord BuildJournalRecord(bool allTaxRows);
    void MarkCorrected();
    void UpdateStoredHead();
    void AddMoneyOperation(uint8_t kind, const TSumm& amount);
    int AddChangeLine();
    void DeletePayLine(int index);

    // --- The customer (customer_links.cpp).
    std::string FindCustomerCard(const std::string& key);
    void SetCustomer(std::string_view idText, std::string_view code, std::string_view name, std::string_view address,
                     std::string_view regCode, std::string_view documentNumber) {
        head->SetCustomer(idText, code, name, address, regCode, documentNumber);
    }
    void LoadCustomerFromTable() { head->LoadCustomerFromDataset(); }
    void LoadBonusBalance();
    std::unique_ptr<TTextList> GetCustomerPrintLines();
    std::string GetCustomerIdText() const { return std::to_string(head->customer.id); }
    std::string GetCustomerCode() const { return head->customer.code; }
    std::string GetCustomerName() const { return head->customer.name; }
    std::string GetCustomerAddress() const { return head->customer.address; }
    std::string GetCustomerRegCode() const { return head->customer.regCode.ToString(); }
    std::string GetCustomerPprNum() const { return head->customer.documentNumber; }
    void SetCustomerCardNumber(const std::string& text, int32_t number);
    void ResetPolicyEffects();
    void SetItemDiscountMoney(float amount);
    void SetItemDiscountPercent(float percent);

    // --- Corrections of stored receipts (correction.cpp).
    bool CorrectByNumber(const std::string& numberText);
    bool CorrectFuelReceipt(const std::string& numberText);
    bool ReturnFuelReceipt(const std::string& numberText);

    // --- Fuel lines (fuel_lines.cpp). The pumps are the ones bound as the
    // receipt's (receipt_fuel.h); without them no line has a pump to find and
    // nothing is released.
    // A filling as a new line, quantity and price fixed; starts a sale when
    // the receipt is idle. False when the code is not in the goods table;
    // "InvalidTaxPercent" when the device does not know the goods' tax.
    bool AddFuelItem(const std::string& code, const TQuantity& quantity, const TFuelPrice& price, int32_t pump,
                     int32_t nozzle, int32_t fillingId, uint8_t fuelFlag);
    // A line of a stored receipt rebuilt (or of an unpaid filling): no new
    // receipt, no refusal. False when nothing was added (the code is gone or
    // the device does not know its tax), so the caller puts no discount on
    // a line that is not its own.
    bool AddResumedFillingItem(const std::string& code, const TQuantity& quantity, const TFuelPrice& price,
                               int32_t pump, int32_t nozzle, bool noDeviceUpdate, int32_t fillingId);
    // The pump's unpaid filling of the receipt number (its tag); sets
    // resumedFillingIndex and resumedFillingIsCurrent.
    bool FindResumedFilling(const std::string& numberText, int32_t pump);
    // The pumps the receipt's lines hold (voided lines too) are let go.
    void ReleasePumps();
    // Some line that is not voided is bound to the selected pump.
    bool HasCurrentPumpItem(int32_t selectedPump) const;
    // Some pump has an unpaid filling of the receipt number (its tag), or
    // unpaid fillings and a current order of that number.
    bool IsResumedFillingKnown(const std::string& numberText) const;
    // No unpaid filling of the receipt number has anything poured.
    bool IsResumedFillingZero(const std::string& numberText) const;

    // --- Returns (returns.cpp).
    void SetReturnMode(bool on);
    bool NegateLastItemQuantity();
    bool LoadStoredAsReturn(const std::string& numberText);

    // The fiscal device closed the receipt and the journal does not hold it
    // yet: it can only be stored, never cancelled.
    bool AwaitsStore() const { return progress.fiscalClosed && !progress.stored && pending_ != nullptr; }
    // Raises the refusal text when the receipt awaits its store, or when its
    // completion delivered something outside that nothing can take back (a
    // prepaid card committed, a gift card sold): such a receipt is completed.
    void RefuseCancelOfClosed() const;
    // The gift cards a completion charged for a receipt that is then not
    // closed get their money back; raises when the credit server does not
    // take one back (the receipt stays as it is).
    void GiveBackGiftCards();
    // The card payments the terminal approved for this receipt go back to
    // unpaid (voided as the cashier's void does) when the terminal no longer
    // holds the approval; true when there was one.
    bool VoidUnheldTerminalPays();

private:
    bool StorePending();
    void KeepBeforeClose(TJournalRecord& record);
    // The gift-card charge of a pay line, as its step is written down.
    outside_steps::TCharge ChargeOf(int payIndex) const;
    // Gives back what the completion charged the gift card of a pay line.
    void GiveBackGiftCard(int payIndex);
    // Writes down what the completion delivered that cannot be taken back.
    void NoteDelivered(const std::string& what);
    // The record of a fiscally closed receipt not yet in the journal.
    std::unique_ptr<TJournalRecord> pending_;

public:
    // What a store sets off: the profiles' stock moves and the customer's
    // local turnover. Never raises.
    void AfterStoreMoves();

    // Totals (see TCheckTotals).
    TSumm GetItemsTotal() { return totals->GetItemsTotal(); }
    TSumm GetItemsTotalSigned() { return totals->GetItemsTotalSigned(); }
    TSumm GetItemsTotalAllLines() { return totals->GetItemsTotalAllLines(); }
    TSumm GetItemsTotalByTax(int32_t taxNumber) { return totals->GetItemsTotalByTax(taxNumber); }
    TSumm GetItemsTotalByDepart(int32_t depart) { return totals->GetItemsTotalByDepart(depart); }
    TSumm GetDiscountTotalByDepart(int32_t depart) { return totals->GetDiscountTotalByDepart(depart); }
    TSumm GetPaidTotal() { return totals->GetPaidTotal(); }
    TSumm GetChange() { return totals->GetChange(); }
    TSumm GetRestToPay() { return totals->GetRestToPay(); }
    TSumm GetPaidTotalByMode(int32_t mode) { return totals->GetPaidTotalByMode(mode); }
    TSumm GetCardPaidTotal(bool unsignedTotal = false) { return totals->GetCardPaidTotal(unsignedTotal); }
    TSumm GetCurrencyPaidTotal() { return totals->GetCurrencyPaidTotal(); }
    TSumm GetCashPaidTotal() { return totals->GetCashPaidTotal(); }
    // The groups sharing the receipt discount (0 = no filter); null when the
    // receipt discount is zero.
    std::unique_ptr<TTotalDiscountItems> GetDiscountGroups(int32_t depart = 0, int32_t taxNumber = 0) {
        return totals->GetDiscountGroups(depart, taxNumber);
    }
    // The discount of the given groups, or of groups built for the filters.
    TSumm GetDiscountGroupsTotal(const TTotalDiscountItems* groups, int32_t depart = 0, int32_t taxNumber = 0) {
        return totals->GetDiscountGroupsTotal(groups, depart, taxNumber);
    }
};
