/*
 * Drives an outside fiscal printer through the function table of a loaded library and keeps the
 * receipt in step with its answers. LoadConfig has to bind a driver first: it creates the driver
 * object, checks its table and version and initialises it. Calls that produce a document fill the
 * shared reply_, from which CopyReplyToCheck updates the receipt. The Configure methods compare
 * settings with the device tables and mirror what the device holds in lists, which the name, rate
 * and ForEach methods read. Counters are asked from the driver.
 */
#include "devices/fiscal/external/fiscal_external.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "devices/fiscal/external/driver_texts.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/check.h"

namespace {

// A static inside a function is built on first use, so the order in which source files initialise
// their globals does not matter.
std::shared_ptr<TExternalFiscalPeers>& PeersSlot() {
    static std::shared_ptr<TExternalFiscalPeers> peers;
    return peers;
}

// Lines handed to the driver with one print attribute each. The texts live
// as long as the object, which outlives the call.
class TextList {
public:
    // The lines are copied first, because each record keeps a pointer into texts_; texts_ must not
    // change once the records are made. An empty list gives a count of 0 and a null pointer.
    TextList(const std::vector<std::string>& lines, int attribute) : texts_(lines) {
        records_.reserve(texts_.size());
        for (const auto& t : texts_) records_.push_back({t.c_str(), attribute});
        list_.count = static_cast<int32_t>(records_.size());
        list_.lines = records_.empty() ? nullptr : records_.data();
    }
    const FiscalTextList* get() const { return &list_; }

private:
    std::vector<std::string> texts_;
    std::vector<FiscalTextLine> records_;
    FiscalTextList list_{};
};

// Amounts cross to the driver as double; SummOf is the way back.
double Money(const TBaseFinance& amount) { return static_cast<double>(amount.AsFloat()); }

TSumm SummOf(double value) {
    TSumm s;
    s.FromDouble(value);
    return s;
}

// Kinds of service money: the driver call, its money code and flag.
struct MoneyKind {
    bool in;
    int32_t code;
    int32_t flag;
};
// Indexed by the kind passed to ServiceMoney, which has refused anything above 9 by then. Kind 5
// finds {false, 21, 1}: MoneyOut with code 21 and flag 1. Kinds 2 and 3 are the same call to the
// driver and differ only in the kind given to AddMoneyOperation.
constexpr MoneyKind MoneyKinds[10] = {
    {true, 0, 0},   {false, 0, 0},  {false, 10, 1}, {false, 10, 1}, {false, 20, 1},
    {false, 21, 1}, {false, 22, 1}, {true, 20, 0},  {true, 21, 0},  {true, 22, 0},
};

// A counter of the packed currency record, copied out: it sits unaligned.
double CurrencyCounter(const FiscalCurrencyRecord& record, int i) {
    double value = 0;
    // memcpy reads at any alignment, which a double pointer may not. Counter i starts 8 * i bytes
    // into the array, so i = 3 takes bytes 24 to 31. The caller keeps i inside the array.
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + offsetof(FiscalCurrencyRecord, counters) + 8 * i,
                sizeof value);
    return value;
}

// A driver whose table lacks an operation the adapter calls is not usable:
// the gap would be found only when the call comes, in the middle of a sale.
bool HasEveryOperation(const TFiscalInterfaceTable* table) {
    if (table == nullptr) return false;
    // The table is viewed as a plain row of pointers, which holds only while its members are all
    // function pointers of that size.
    constexpr size_t Slots = sizeof(TFiscalInterfaceTable) / sizeof(void*);
    void* entries[Slots];
    std::memcpy(entries, table, sizeof entries);
    for (size_t i = 0; i < Slots; ++i) {
        // The exempt entries are named by position. Moving or inserting a table member shifts
        // these indices, and an operation the adapter starts to use must lose its exemption here.
        const bool unused = i == 3 || i == 5 || i == 7 || i == 8 || i == 9 || i == 23 || i == 32 || i == 40;
        if (!unused && entries[i] == nullptr) return false;
    }
    return true;
}

}  // namespace

// The code is kept beside the finished message, so a handler can tell errors apart without parsing
// text.
FiscalDriverError::FiscalDriverError(int code, const char* driverText)
    : platform::Exception(DriverErrorMessage(code, driverText)), code_(code) {}

// Returns the previous peers, so the caller can put them back later. Setting null empties the
// slot, and the next ExternalFiscalPeers call then fills it with a default object.
std::shared_ptr<TExternalFiscalPeers> SetExternalFiscalPeers(std::shared_ptr<TExternalFiscalPeers> peers) {
    return std::exchange(PeersSlot(), std::move(peers));
}

// The reference is good only while the object stays in the slot or someone else shares it.
TExternalFiscalPeers& ExternalFiscalPeers() {
    if (!PeersSlot()) PeersSlot() = std::make_shared<TExternalFiscalPeers>();
    return *PeersSlot();
}

// The new object passes to the caller as a plain pointer, and LoadConfig has to bind a driver
// before it can print.
TFiscal* MakeFiscalExternal() { return new TFiscalExternal(); }

TFiscalExternal::TFiscalExternal(std::shared_ptr<TFiscalHost> host, std::shared_ptr<TExternalFiscalPeers> peers)
    : host_(std::move(host)), peers_(std::move(peers)) {}

TFiscalExternal::~TFiscalExternal() { Release(); }

// Serves the destructor, a fresh load and a failed one, so it has to work at any stage of binding.
// Both interface pointers lead into the library and are cleared before it is unloaded.
void TFiscalExternal::Release() {
    // The library owns its object: unloading it disposes of the object.
    driver_ = nullptr;
    fuel_ = nullptr;
    receiptOpened_ = false;
    library_.Unload();
}

// Throws when no driver is bound. Methods that pass driver_ itself rely on one having been bound
// before they run.
TFiscalInterface* TFiscalExternal::Driver() {
    if (driver_ == nullptr) throw platform::Exception(MessageText("IllegalFiskmod"));
    return driver_;
}

// Zero is success. For any other code the driver is asked for its text; without a GetErrorText
// entry, or with a null answer, the message carries the code and an empty text.
void TFiscalExternal::CheckResult(int32_t code) {
    if (code == 0) return;
    const char* text = Ops().GetErrorText ? Ops().GetErrorText(driver_, code) : nullptr;
    throw FiscalDriverError(code, text);
}

// Hands out the one shared reply record, blanked. Used as an argument it runs before the driver is
// entered, so validity marks left by an earlier document cannot reach CopyReplyToCheck.
FiscalReplyRecord& TFiscalExternal::ZeroReply() {
    std::memset(&reply_, 0, sizeof reply_);
    return reply_;
}

// ---------------------------------------------------------------------------
// Binding and settings

void TFiscalExternal::LoadConfig(platform::IniFile& settings, bool first) {
    const std::string section = FiscalSectionName();
    // A driver that is already bound is kept unless the caller asks for a first load; then only
    // the header lines and copy rules below are read again.
    if (first || driver_ == nullptr) {
        Release();
        try {
            fisPrintMode_ = static_cast<uint8_t>(settings.ReadInteger(section, "FisPrintMode", 0));
            SetPrintMode(fisPrintMode_);
            const std::string dll = settings.ReadString(section, "Dll", "");
            // An empty name, a library that does not load, a missing CreateObject and a null
            // object all leave driver_ null, which ends in the IllegalFiskmod exception below.
            if (!dll.empty() && library_.Load(dll)) {
                auto create = library_.Function<FiscalCreateObjectFn>("CreateObject");
                driver_ = create ? create() : nullptr;
                // Tested before the first call through the table, which may have gaps until then.
                if (driver_ != nullptr && !HasEveryOperation(driver_->table)) driver_ = nullptr;
            }
            if (driver_ != nullptr) {
                int32_t version = 0;
                CheckResult(Ops().GetVersion(driver_, &version));
                // The version is compared before Initialize, so a driver made for another
                // interface is never initialised. Release leaves driver_ null, and the test after
                // the try block reports it.
                if (version != FISCALDRV_VERSION) {
                    Release();
                } else {
                    // The present value is the default, so a missing key leaves the attribute
                    // unchanged.
                    commentAttribute_ = settings.ReadInteger(section, "FiscalCommentAttribute", commentAttribute_);
                    CheckResult(Ops().Initialize(driver_, settings.FileName().c_str()));
                    // Drops a receipt the printer may still hold open, so the first OpenCheck
                    // starts clean. A refusal here fails the whole load.
                    CheckResult(Ops().CancelCheck(driver_));
                    // When the fuel view is not wanted fuel_ stays null, and fuel items are
                    // refused in SendItem.
                    if (WantsFuelView()) fuel_ = driver_->fuel;
                }
            }
        } catch (...) {
            Release();
            throw;
        }
        if (driver_ == nullptr) {
            Release();
            throw platform::Exception(MessageText("IllegalFiskmod"));
        }
    }
    ReadHeaderLines(settings);
    ReadCopyRules(settings);
}

void TFiscalExternal::ReadHeaderLines(platform::IniFile& settings) {
    try {
        headerTexts_.clear();
        headerRecords_.clear();
        std::vector<int> attributes;
        for (const auto& [key, value] : settings.ReadSectionValues(FiscalSectionName())) {
            // rfind with position 0 tests only the start of the key, in upper case, so
            // "CheckHead2" matches and "MyCheckHead" does not.
            if (platform::UpperCase(key).rfind("CHECKHEAD", 0) != 0) continue;
            auto [attribute, text] = SplitHeaderLine(value);
            attributes.push_back(attribute);
            headerTexts_.push_back(std::move(text));
        }
        // The records are made in a second pass, because headerTexts_ may move its strings while
        // it grows and a pointer taken earlier would then be stale.
        for (size_t i = 0; i < headerTexts_.size(); ++i)
            headerRecords_.push_back({headerTexts_[i].c_str(), attributes[i]});
        if (headerRecords_.empty()) return;
        FiscalTextList list{static_cast<int32_t>(headerRecords_.size()), headerRecords_.data()};
        Ops().SetHeaderLines(driver_, &list);  // its answer does not matter
    } catch (const std::exception&) {
        // Header lines are a courtesy: a printer that cannot take them still sells.
    }
}

void TFiscalExternal::ReadCopyRules(platform::IniFile& settings) {
    // Rebuilt on every load so that a rule taken out of the settings is gone.
    copyRules_.clear();
    // The key is the pay mode and the value the number of copies, so "2=3" asks for three copies
    // in mode 2. A text that is not a number counts as 0, and a rule with 0 copies prints nothing.
    for (const auto& [key, value] : settings.ReadSectionValues("CheckCopies"))
        copyRules_.push_back({IntOrZero(platform::Trim(key)), IntOrZero(platform::Trim(value))});
}

// ---------------------------------------------------------------------------
// Receipts

void TFiscalExternal::PrintComments(const std::vector<std::string>& lines) {
    TextList list(lines, commentAttribute_);
    CheckResult(Ops().PrintComment(driver_, list.get()));
}

void TFiscalExternal::PrintCashierLine() {
    // A negative width has to become 0: as a string length it would turn into a huge unsigned
    // number.
    const int width = std::max(0, static_cast<int>(Ops().GetCommentWidth(driver_)));
    TextList list({MessageText("CheckSman") + Host().CashierName(), std::string(width, '-')}, commentAttribute_);
    CheckResult(Ops().PrintCashierLine(driver_, list.get()));
}

// Sends one receipt line to the printer. The text is fitted to the printer's widths first, then
// the item record is filled and goes to the fuel interface or the ordinary one.
void TFiscalExternal::SendItem(int index) {
    TCheck& check = Host().Check();
    TCheckItem* line = check.items->Get(index);
    const int nameWidth = Ops().GetNameWidth(driver_);
    std::vector<std::string> wrapped;
    const std::string text = line->GetPrintText();
    WrapText(text, wrapped, std::max(0, nameWidth), false);
    // A text that needs several rows is wrapped again to the narrower of the two widths, because
    // its upper rows print as comments. With a name width of 40 and a comment width of 32 the
    // second pass uses 32.
    if (wrapped.size() > 1) {
        const int width = std::min(nameWidth, static_cast<int>(Ops().GetCommentWidth(driver_)));
        wrapped.clear();
        WrapText(text, wrapped, std::max(0, width), false);
    }
    // The last row becomes the item name and the rows before it go out as comments: rows A, B, C
    // print A and B first, then the item named C. The comments must precede the item to keep this
    // order on paper.
    const std::string name = wrapped.empty() ? std::string() : wrapped.back();
    if (wrapped.size() > 1) PrintComments(std::vector<std::string>(wrapped.begin(), wrapped.end() - 1));

    const bool negative = line->quantity.value < 0;
    const bool fuel = line->HasFuelLink();
    // The quantity goes out unsigned with a flag for negative, while the fuel sum and the discount
    // amount carry the sign. A quantity of -2 with a discount of 1.50 is sent as 2, the flag and
    // -1.50.
    const double sign = negative ? -1.0 : 1.0;
    FiscalItem item;
    std::memset(&item, 0, sizeof item);  // the driver sees the padding too
    item.flags = (negative ? FISCAL_ITEM_NEGATIVE : 0) | (fuel ? FISCAL_ITEM_FUEL : 0);
    // The record holds only a pointer, so the local name has to live until the driver call is
    // over.
    item.name = name.c_str();
    item.price = Money(line->price);
    item.quantity = std::fabs(Money(line->quantity));
    if (fuel) item.fuelSum = sign * std::fabs(Money(line->GetSum()));
    item.discountRate = line->discount.kind == 0 ? Money(line->discount.percent) : 0.0;
    // A fuel discount that is no percentage travels in the rate field as an amount, and
    // discountPerUnit tells the driver to read it that way. For other goods such a discount shows
    // only in discountAmount.
    if (fuel && item.discountRate == 0.0 && !line->discount.IsZero()) {
        item.discountRate = Money(line->discount.amount);
        item.discountPerUnit = 1;
    }
    item.discountAmount = sign * std::fabs(Money(line->GetDiscountAmount()));
    item.unitDecimals = line->code.unit.decimals;
    item.unitName = line->code.unit.name.c_str();
    // The receipt counts departments, taxes, pumps and nozzles from 1 and the driver from 0, so
    // department 1 is sent as 0.
    item.department = line->depart.number - 1;
    item.tax = line->taxNumber - 1;
    if (fuel) {
        item.pump = line->pump - 1;
        item.nozzle = line->nozzle - 1;
    }
    item.returnReceipt = check.IsReturn() ? 1 : 0;

    if (fuel) {
        if (fuel_ == nullptr) throw platform::Exception("FiscalUnsupportedFeature_Fuel");
        CheckResult(fuel_->table->AddFuelItem(fuel_, &item));
    } else {
        CheckResult(Ops().AddItem(driver_, &item));
    }
    // Set only after the driver has accepted the line, so a refused line is sent again by the next
    // PrintCheckItems.
    line->printed = 1;
}

// Sends the lines not yet printed and opens the receipt before the first of them. It can be called
// again as goods are added, since each line carries its own printed mark.
void TFiscalExternal::PrintCheckItems() {
    TCheck& check = Host().Check();
    // A printed first line shows that the receipt is open already. receiptOpened_ covers the time
    // before that: in print mode 1 the receipt is opened at once but its lines wait, and the next
    // call must not open it again.
    if (!receiptOpened_ && check.items->Count() > 0 && !check.items->Get(0)->printed) {
        CheckResult(Ops().OpenCheck(driver_));
        // The number is asked from the printer once its receipt is open; the reply to the close
        // may replace it later.
        check.head->number.value = GetNextCheckNumber();
        PrintCashierLine();
        receiptOpened_ = true;
    }
    // Print mode 1 holds the lines back while goods are still being entered.
    if (check.IsOpen() && fisPrintMode_ == 1) return;
    for (int i = 0; i < check.items->Count(); ++i) {
        TCheckItem* line = check.items->Get(i);
        if (line->printed) continue;
        // Only print mode 1 can leave a deleted line out, because its lines have been held back;
        // in the other modes an unprinted deleted line is sent like the rest.
        if (fisPrintMode_ == 1 && line->deleted) continue;
        SendItem(i);
    }
    receiptOpened_ = false;
}

// Prints what is still waiting, then the extra text blocks, and closes the receipt with its
// discount groups and pay totals. Text has to go out before the close, while the receipt is still
// open.
void TFiscalExternal::CloseCheck() {
    TCheck& check = Host().Check();
    PrintCheckItems();

    const int width = std::max(0, static_cast<int>(Ops().GetCommentWidth(driver_)));
    const std::string rule(width, '-');
    // The customer lines print before the bank's. The loop variable is a copy, so the rules are
    // added without touching the source, and an empty block prints no rules either.
    for (auto block : {Host().CustomerPrintLines(GetLineWidth()), Peers().BankReceiptLines()}) {
        if (block.empty()) continue;
        block.insert(block.begin(), rule);
        block.push_back(rule);
        PrintComments(block);
    }

    FiscalCloseRecord record;
    std::memset(&record, 0, sizeof record);
    const TDiscount& discount = check.head->discount;
    record.discountRate = discount.kind == 0 ? Money(discount.percent) : 0.0;
    std::vector<FiscalDiscountGroup> groups;
    if (auto found = check.GetDiscountGroups()) {
        for (int g = 0; g < found->Count(); ++g) {
            const tagTotalDiscountItem* group = found->Get(g);
            // Departments and taxes are counted from 0 here too: department 3 with tax 1 is sent
            // as 2 and 0.
            groups.push_back({group->depart - 1, group->taxNumber - 1, Money(group->discountSum)});
        }
    }
    // The last pay line's mode comes first: the driver and the copy rules
    // take entry 0 as the receipt's pay mode.
    const bool fuelStation = Peers().HasFuelSubsystem();
    std::vector<FiscalPayItem> pays;
    // Runs parallel to pays. The amounts are added up as TSumm and converted once at the end, so
    // no rounding of double builds up over the lines.
    std::vector<TSumm> sums;
    // Walks backwards and merges lines of the same mode. Lines of mode 0 for 10, mode 2 for 5 and
    // mode 0 for 3 give mode 0 with 13 first, then mode 2 with 5.
    for (int i = check.pays->Count() - 1; i >= 0; --i) {
        const TCheckPayItem* pay = check.pays->Get(i);
        if (pay->deleted) continue;
        int mode = pay->payMode.mode;
        // Changed before the grouping, so these lines join any that already have mode 8.
        if (mode == 6 && fuelStation) mode = 8;
        size_t at = 0;
        while (at < pays.size() && pays[at].payMode != mode) ++at;
        if (at == pays.size()) {
            pays.push_back({mode, 0.0});
            sums.emplace_back();
        }
        sums[at].Add(pay->amount);
    }
    for (size_t i = 0; i < pays.size(); ++i) pays[i].sum = Money(sums[i]);
    // Pointers are taken only when the vectors are complete, since growing would move their
    // entries; both must live until the driver returns.
    record.groups = groups.empty() ? nullptr : groups.data();
    record.groupCount = static_cast<int32_t>(groups.size());
    record.pays = pays.empty() ? nullptr : pays.data();
    record.payCount = static_cast<int32_t>(pays.size());

    receiptOpened_ = false;
    int32_t result = 0;
    // The answer is stored and not checked at once, so the cash drawer can open before an error is
    // thrown.
    AroundDriverClose([&] { result = Ops().CloseCheck(driver_, &record, check.IsReturn() ? 1 : 0, &ZeroReply()); });
    // The drawer opens for every answer of the driver but 161 (out of paper).
    if (result != 161) Peers().OpenCashDrawer();
    CheckResult(result);

    // The receipt is fiscalised now. Whatever fails from here on is told, but
    // must not reach the caller: a failed close there would print the receipt
    // a second time.
    try {
        CopyReplyToCheck();
        if (!pays.empty()) PrintCopies(pays.front().payMode);
    } catch (const std::exception& e) {
        ProgramLogs().WriteErrorLog("TFiscalExternal::CloseCheck", e.what(), LogError);
        ShowError(e.what());
    }
}

void TFiscalExternal::PrintCopies(int payMode) {
    const CopyRule* rule = nullptr;
    for (const auto& r : copyRules_)
        if (r.payMode == payMode) rule = &r;  // the rule read last wins
    // A count outside 1 to 5 is not clamped: a rule with 6 copies prints none.
    if (rule == nullptr || rule->copies < 1 || rule->copies > 5) return;
    for (int i = 0; i < rule->copies; ++i) PrintCheckCopy();
}

// Takes over only what the driver marks as valid; otherwise the receipt keeps the number and time
// it has.
void TFiscalExternal::CopyReplyToCheck() {
    TCheck& check = Host().Check();
    const FiscalReplyRecord reply = reply_;
    if (reply.numberValid) check.head->number.value = reply.number;
    if (reply.timeValid) check.head->dateTime = reply.time;
}

void TFiscalExternal::PrintCheckCopy() { CheckResult(Ops().PrintCopy(Driver())); }

void TFiscalExternal::CancelCheck() {
    // Cleared before the call, so the next receipt is opened anew even if the driver refuses the
    // cancel.
    receiptOpened_ = false;
    CheckResult(Ops().CancelCheck(Driver()));
}

void TFiscalExternal::PrintHeader() { CheckResult(Ops().PrintHeader(Driver())); }

// ---------------------------------------------------------------------------
// Reports and documents

void TFiscalExternal::XReport() {
    // Called for its check alone: without a driver the current receipt must not be replaced by the
    // new one below.
    Driver();
    // The new receipt has to exist before CopyReplyToCheck, which writes the report's number and
    // time into it.
    Host().Check().NewReceipt(6);
    CheckResult(Ops().XReport(driver_, &ZeroReply()));
    CopyReplyToCheck();
    Peers().OpenCashDrawer();
}

void TFiscalExternal::ZReport() {
    Driver();
    // Forgets the shift number before the report runs, so GetShiftNumber asks the printer again
    // whatever the outcome.
    shiftCache_ = 0;
    CheckResult(Ops().ZReport(driver_, &ZeroReply()));
    CopyReplyToCheck();
    AfterZReport();
    Peers().OpenCashDrawer();
}

void TFiscalExternal::PeriodicReport(bool full, int fromNumber, int toNumber, platform::TDateTime fromDate,
                                     platform::TDateTime toDate) {
    Driver();
    Host().Check().NewReceipt(full ? 9 : 8);
    // The whole days of fromDate choose the kind of range. A date of 0, or a value below 1 that is
    // only a time, selects the report by numbers, and the dates are then ignored.
    if (std::trunc(fromDate) != 0) {
        auto op = full ? Ops().FullReportByDates : Ops().ShortReportByDates;
        CheckResult(op(driver_, fromDate, toDate, &ZeroReply()));
    } else {
        auto op = full ? Ops().FullReportByNumbers : Ops().ShortReportByNumbers;
        CheckResult(op(driver_, fromNumber, toNumber, &ZeroReply()));
    }
    CopyReplyToCheck();
}

void TFiscalExternal::PrintNonFiscal(const std::vector<std::string>& lines) {
    // Nothing to print is no error, even without a driver, because this test comes before the
    // check for one.
    if (lines.empty()) return;
    Driver();
    // Gives a printer that has just finished a document time to settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CheckResult(Ops().OpenNonFiscal(driver_));
    TextList list(lines, 0);
    CheckResult(Ops().PrintNonFiscalLines(driver_, list.get()));
    CheckResult(Ops().CloseNonFiscal(driver_, &ZeroReply()));
    CopyReplyToCheck();
}

void TFiscalExternal::PrintCashierChange(const std::string& cashier) {
    CheckResult(Ops().PrintCashierChange(Driver(), cashier.c_str()));
}

void TFiscalExternal::ServiceMoney(const TSumm& amount, uint8_t kind) {
    Driver();
    // Refused before anything is recorded: a kind the driver has no call for
    // would leave a journal record of money that never moved.
    if (kind > 9) throw platform::Exception(MessageText("IllegalMoneyMode"));
    // The direction comes from the kind and never from the sign, so zero and negative amounts are
    // refused.
    if (amount.value <= 0)
        throw platform::Exception(platform::FormatV(MessageText("IllegalSummForOperation"), amount.ToString()));
    if (kind >= 1 && kind <= 6) {
        // Kinds 1 to 3 draw on the base cash and kinds 4 to 6 on currencies 1 to 3. Kind 5 checks
        // currency 2, which GetCurrencyCash reads as pay mode 21, the same code MoneyKinds sends.
        const TSumm cash = kind <= 3 ? GetCurrentCash() : GetCurrencyCash(kind - 3);
        if (cash.value < amount.value)
            throw platform::Exception(platform::FormatV(MessageText("LowCash"), cash.ToString()));
    }
    Host().AddMoneyOperation(amount, kind);
    const MoneyKind& k = MoneyKinds[kind];
    auto op = k.in ? Ops().MoneyIn : Ops().MoneyOut;
    CheckResult(op(driver_, k.code, k.flag, Money(amount), &ZeroReply()));
    Peers().OpenCashDrawer();
    CopyReplyToCheck();
}

// ---------------------------------------------------------------------------
// Device tables

int TFiscalExternal::NumberOf(const std::string& text) { return platform::StrToInt(platform::Trim(text)); }

// Numbers start at 1 and the driver gets number - 1, so 0 would ask for index -1. The upper end is
// left to the driver's answer.
void TFiscalExternal::RequireTaxNumber(int number) {
    if (number < 1) throw platform::Exception(platform::FormatV(MessageText("IllegalTaxNumber"), number));
}

void TFiscalExternal::RequireDepartmentNumber(int number) {
    if (number < 1) throw platform::Exception(platform::FormatV(MessageText("IllegalDepartNumber"), number));
}

// Searches from the end, so of two entries with one number the later counts. The pointer is good
// until the list changes.
TFiscalExternal::TaxItem* TFiscalExternal::FindTax(int number) {
    for (auto it = taxes_.rbegin(); it != taxes_.rend(); ++it)
        if (it->number == number) return &*it;
    return nullptr;
}

TFiscalExternal::CurrencyItem* TFiscalExternal::FindCurrency(int number) {
    for (auto it = currencies_.rbegin(); it != currencies_.rend(); ++it)
        if (it->number == number) return &*it;
    return nullptr;
}

TFiscalExternal::NamedItem* TFiscalExternal::FindNamed(std::vector<NamedItem>& list, int number) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->number == number) return &*it;
    return nullptr;
}

// Takes "rate,code": "20,3" is rate 20 with code 3. A missing code becomes 0, and ConfigureTax
// then leaves its list alone.
bool TFiscalExternal::ConfigureTaxText(const std::string& number, const std::string& rateAndCode) {
    auto [rateText, codeText] = SplitFirstTwo(rateAndCode);
    const double rate = platform::StrToFloat(platform::Trim(rateText));
    const int code = IntOrZero(platform::Trim(codeText));
    return ConfigureTax(NumberOf(number), static_cast<float>(rate), code);
}

// Brings the device's rate in line with the settings. False means that the device keeps another
// rate; a failed read throws.
bool TFiscalExternal::ConfigureTax(int number, float rate, int code) {
    RequireTaxNumber(number);
    FiscalTaxRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetTax(Driver(), &record));
    bool answer = true;
    double driverRate = record.rate;
    // Rates compare as percents with two decimals.
    if (std::llround(driverRate * 100.0) != std::llround(static_cast<double>(rate) * 100.0)) {
        // A rate that already has turnover or tax booked on it is not changed.
        if (record.turnover != 0.0 || record.tax != 0.0) {
            answer = false;
        } else {
            FiscalTaxRecord change{};
            change.index = number - 1;
            change.rate = rate;
            if (Ops().SetTax(driver_, &change) != 0) answer = false;
            else driverRate = rate;
        }
    }
    // The list takes the rate the device really holds. If 20 was wanted but the device stays at
    // 18, the answer is false and 18 is kept here.
    if (code > 0) {
        if (TaxItem* item = FindTax(number)) {
            item->code = code;
            item->rate = driverRate;
        } else {
            taxes_.push_back({number, driverRate, code});
        }
    }
    return answer;
}

bool TFiscalExternal::ConfigureDepartment(const std::string& numberText, const std::string& name) {
    const int number = NumberOf(numberText);
    RequireDepartmentNumber(number);
    FiscalDepartmentRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetDepartment(Driver(), &record));
    bool answer = true;
    // The record holds 24 characters: a longer name is compared as it will
    // be stored, or every load would set it again.
    if (name.substr(0, sizeof record.name) != FixedTextToString(record.name)) {
        if (record.turnover != 0.0) {
            answer = false;
        } else {
            // The record that was read goes back with only its name replaced, so its other fields
            // return as the device gave them.
            StringToFixedText(name, record.name);
            CheckResult(Ops().SetDepartment(driver_, &record));
        }
    }
    // Read back from the record, so after a refused change the list shows the device's name and
    // not the wanted one.
    const std::string kept = FixedTextToString(record.name);
    if (NamedItem* item = FindNamed(departments_, number)) item->name = kept;
    else departments_.push_back({number, kept});
    return answer;
}

bool TFiscalExternal::ConfigureCardPay(const std::string& numberText, const std::string& name) {
    const int number = NumberOf(numberText);
    // The count comes from the device through Driver(), so from here on a driver is known to be
    // bound and driver_ can be used directly.
    if (number < 1 || number > GetCardPayCount())
        throw platform::Exception(platform::FormatV(MessageText("IllegalCardPayNumber"), number));
    FiscalCardPayRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetCardPay(driver_, &record));
    bool answer = true;
    // The record holds 24 characters: a longer name is compared as it will
    // be stored, or every load would set it again.
    if (name.substr(0, sizeof record.name) != FixedTextToString(record.name)) {
        if (record.turnover != 0.0) {
            answer = false;
        } else {
            StringToFixedText(name, record.name);
            CheckResult(Ops().SetCardPay(driver_, &record));
        }
    }
    const std::string kept = FixedTextToString(record.name);
    if (NamedItem* item = FindNamed(cardPays_, number)) item->name = kept;
    else cardPays_.push_back({number, kept});
    return answer;
}

// Takes "code,rate". With allowChange false the device is only compared: a difference gives false
// and nothing is written.
bool TFiscalExternal::ConfigureCurrency(const std::string& numberText, const std::string& codeAndRate,
                                        bool allowChange) {
    auto [code, rateText] = SplitFirstTwo(codeAndRate);
    const double rate = platform::StrToFloat(platform::Trim(rateText));
    const int number = NumberOf(numberText);
    if (number < 1 || number > GetCurrencyCount())
        throw platform::Exception(platform::FormatV(MessageText("IllegalCurNumber"), number));
    FiscalCurrencyRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetCurrency(driver_, &record));
    bool answer = true;
    const double recordRate = record.rate;
    const bool sameCode = FixedTextToString(record.code) == code.substr(0, 4);
    // Nothing is written when the code matches and the rate differs by less than 0.00001. With a
    // matching code a negative rate accepts whatever rate the device has.
    if (!(sameCode && (rate < 0 || std::fabs(rate - recordRate) < 0.00001))) {
        if (CurrencyCounter(record, 1) != 0.0 || CurrencyCounter(record, 2) != 0.0 ||
            CurrencyCounter(record, 3) != 0.0) {
            answer = false;
        } else if (allowChange) {
            FiscalCurrencyRecord change{};
            change.index = number - 1;
            StringToFixedText(code, change.code);
            change.rate = rate;
            // The record is replaced only when the device accepts the change, so the list below
            // follows the device in either case.
            if (Ops().SetCurrency(driver_, &change) == 0) record = change;
            else answer = false;
        } else {
            answer = false;
        }
    }
    // The old entry is always removed, and a new one is added only for a code with a positive
    // rate. Being listed is what IsCurrencyEnabled tests, so a currency without either is switched
    // off.
    currencies_.erase(std::remove_if(currencies_.begin(), currencies_.end(),
                                     [&](const CurrencyItem& c) { return c.number == number; }),
                      currencies_.end());
    const std::string heldCode = FixedTextToString(record.code);
    const double heldRate = record.rate;
    if (!heldCode.empty() && heldRate > 0) currencies_.push_back({number, heldCode, heldRate});
    return answer;
}

bool TFiscalExternal::IsCurrencyEnabled(int number) { return FindCurrency(number) != nullptr; }

bool TFiscalExternal::IsDepartmentValid(int number) { return FindNamed(departments_, number) != nullptr; }

TPercent TFiscalExternal::GetTaxRate(int number) {
    const TaxItem* item = FindTax(number);
    // ConfigureTax lists a tax only when its code is above 0, so a tax without a code counts as
    // unknown here.
    if (item == nullptr) throw platform::Exception(platform::FormatV(MessageText("IllegalTaxNumber"), number));
    TPercent rate;
    rate.FromDouble(item->rate);
    return rate;
}

std::string TFiscalExternal::GetDepartmentName(int number, bool useDefault) {
    const NamedItem* item = FindNamed(departments_, number);
    std::string name = item ? item->name : std::string();
    // An empty stored name counts as missing when the caller wants a default; otherwise the empty
    // text is returned.
    if (name.empty() && useDefault) name = DefaultDepartName(number);
    return name;
}

std::string TFiscalExternal::GetCardPayName(int number) {
    const NamedItem* item = FindNamed(cardPays_, number);
    return item ? item->name : DefaultCardPayName(number);
}

std::string TFiscalExternal::GetCurrencyName(int number) {
    const CurrencyItem* item = FindCurrency(number);
    return item ? item->code : DefaultCurName(number);
}

std::string TFiscalExternal::GetCurrencyInfoText(int currencyIndex, const TSumm& amount) {
    // The argument counts from 0 and the list from 1, so index 0 looks up currency 1.
    const CurrencyItem* item = FindCurrency(currencyIndex + 1);
    if (item == nullptr)
        throw platform::Exception(platform::FormatV(MessageText("IllegalCurNumber"), currencyIndex + 1));
    return item->code + " " + amount.ToString() + "\n" + platform::FloatToFixed(item->rate, 4);
}

bool TFiscalExternal::CanTakeCurrencyCash(int currency, const TSumm& delta) {
    if (!IsCurrencyEnabled(currency)) return false;
    // The delta is negative for a payout. With 50 in the drawer, -50 leaves 0 and is allowed,
    // while -60 leaves -10 and is not.
    return TSumm::Sum(GetCurrencyCash(currency), delta).value >= 0;
}

bool TFiscalExternal::IsTaxRate(int number, float rate) {
    const TaxItem* item = FindTax(number);
    // The argument is a float and the list holds doubles, so a small tolerance takes the place of
    // equality.
    return item != nullptr && std::fabs(item->rate - static_cast<double>(rate)) < 0.00001;
}

int TFiscalExternal::GetTaxCode(int number) {
    const TaxItem* item = FindTax(number);
    return item ? item->code : 0;
}

double TFiscalExternal::GetCurrencyRate(int number) {
    const CurrencyItem* item = FindCurrency(number);
    return item ? item->rate : 0.0;
}

// Visits mode 0, the card pays under their own numbers, then the currencies from 20 on: currency 1
// is mode 20, as in GetCurrencyCash. A false answer ends the whole walk, not only the current
// group.
void TFiscalExternal::ForEachPayMode(const ForEachFn& callback) {
    if (!callback(0)) return;
    // Copies: a callback may configure the device while the walk runs.
    const auto cards = cardPays_;
    for (const auto& c : cards)
        if (!callback(c.number)) return;
    const auto currencies = currencies_;
    for (const auto& c : currencies)
        if (!callback(c.number + 19)) return;
}

void TFiscalExternal::ForEachTax(const ForEachFn& callback) {
    const auto taxes = taxes_;
    for (const auto& t : taxes)
        if (!callback(t.number)) return;
}

void TFiscalExternal::ForEachDepartment(const ForEachFn& callback) {
    const auto departments = departments_;
    for (const auto& d : departments)
        if (!callback(d.number)) return;
}

// ---------------------------------------------------------------------------
// Queries

bool TFiscalExternal::IsPrinterReady() { return Ops().GetPrinterState(Driver(), 0) == 0; }

int TFiscalExternal::GetLineWidth() { return Ops().GetLineWidth(Driver()); }

void TFiscalExternal::ShowOnDisplay(const std::string& line1, const std::string& line2) {
    Ops().ShowOnDisplay(Driver(), line1.c_str(), line2.c_str());  // its answer does not matter
}

TSumm TFiscalExternal::GetCurrencyCash(int currency) { return GetPayModeTurnover(19 + currency); }

// The time is sent only after the date was accepted, so false can also mean that the date alone
// was set.
bool TFiscalExternal::SetDateTime(platform::TDateTime value) {
    if (Ops().SetDate(Driver(), value) != 0) return false;
    return Ops().SetTime(driver_, value) == 0;
}

int TFiscalExternal::GetNextCheckNumber() {
    int32_t number = 0;
    CheckResult(Ops().GetCheckNumber(Driver(), &number));
    return number;
}

int TFiscalExternal::GetShiftNumber() {
    // The cache keeps the driver's number and 0 stands for not read, so a driver that answers 0 is
    // asked each time. The result is one higher: 41 from the driver gives 42.
    if (shiftCache_ == 0) {
        int32_t number = 0;
        CheckResult(Ops().GetShiftNumber(Driver(), &number));
        shiftCache_ = number;
    }
    return shiftCache_ + 1;
}

bool TFiscalExternal::GetTaxFlag() {
    uint8_t flag = 0;
    CheckResult(Ops().GetTaxFlag(Driver(), &flag));
    return flag != 0;
}

void TFiscalExternal::SetTaxFlag(bool value) { CheckResult(Ops().SetTaxFlag(Driver(), value ? 1 : 0)); }

// The member pointer names the table entry to call, so the three device texts share this code. The
// driver is asked once; an empty answer is not remembered and is asked for again.
std::string TFiscalExternal::CachedText(std::string& cache,
                                        int32_t (*TFiscalInterfaceTable::*op)(TFiscalInterface*, char*)) {
    if (cache.empty()) {
        // One byte more than the driver may fill: a full field has no terminator.
        char buffer[65] = {};
        CheckResult((Ops().*op)(Driver(), buffer));
        cache = FixedTextToString(buffer, 64);
    }
    return cache;
}

std::string TFiscalExternal::GetSerialNumber() { return CachedText(serial_, &TFiscalInterfaceTable::GetSerialNumber); }
std::string TFiscalExternal::GetChassisNumber() {
    return CachedText(chassis_, &TFiscalInterfaceTable::GetChassisNumber);
}
std::string TFiscalExternal::GetIdentityCode() {
    return CachedText(identity_, &TFiscalInterfaceTable::GetIdentityCode);
}

// Shares the call, check and conversion among the plain amount queries; the member pointer selects
// the table entry.
TSumm TFiscalExternal::AmountOf(int32_t (*TFiscalInterfaceTable::*op)(TFiscalInterface*, double*)) {
    double value = 0;
    CheckResult((Ops().*op)(Driver(), &value));
    return SummOf(value);
}

TSumm TFiscalExternal::GetGrandTotal() { return AmountOf(&TFiscalInterfaceTable::GetGrandTotal); }
TSumm TFiscalExternal::GetGrandTotalTax() { return AmountOf(&TFiscalInterfaceTable::GetGrandTotalTax); }
TSumm TFiscalExternal::GetTurnover() { return AmountOf(&TFiscalInterfaceTable::GetTurnover); }
TSumm TFiscalExternal::GetTurnoverTax() { return AmountOf(&TFiscalInterfaceTable::GetTurnoverTax); }
TSumm TFiscalExternal::GetTurnoverNoTax() { return AmountOf(&TFiscalInterfaceTable::GetTurnoverNoTax); }
TSumm TFiscalExternal::GetReturnTotal() { return AmountOf(&TFiscalInterfaceTable::GetReturnTotal); }
TSumm TFiscalExternal::GetCancelSumm() { return AmountOf(&TFiscalInterfaceTable::GetCancelSumm); }
TSumm TFiscalExternal::GetExchange() { return AmountOf(&TFiscalInterfaceTable::GetExchange); }
TSumm TFiscalExternal::GetInkas1() { return AmountOf(&TFiscalInterfaceTable::GetInkas1); }
TSumm TFiscalExternal::GetInkas2() { return AmountOf(&TFiscalInterfaceTable::GetInkas2); }
TSumm TFiscalExternal::GetInkas3() { return AmountOf(&TFiscalInterfaceTable::GetInkas3); }
TSumm TFiscalExternal::GetCurrentCash() { return AmountOf(&TFiscalInterfaceTable::GetCurrentCash); }

int TFiscalExternal::GetCheckCount() {
    int32_t n = 0;
    CheckResult(Ops().GetCheckCount(Driver(), &n));
    return n;
}

int TFiscalExternal::GetCancelCount() {
    int32_t n = 0;
    CheckResult(Ops().GetCancelCount(Driver(), &n));
    return n;
}

TSumm TFiscalExternal::GetPayModeTurnover(int mode) {
    double value = 0;
    CheckResult(Ops().GetPayModeTurnover(Driver(), mode, &value));
    return SummOf(value);
}

TSumm TFiscalExternal::GetPayModeTurnoverInBase(int mode) {
    double value = 0;
    CheckResult(Ops().GetPayModeTurnoverInBase(Driver(), mode, &value));
    return SummOf(value);
}

// Reads the counter from the device and not from taxes_, so it also works for a tax that was never
// listed.
TSumm TFiscalExternal::GetTaxTurnover(int number) {
    RequireTaxNumber(number);
    FiscalTaxRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetTax(Driver(), &record));
    return SummOf(record.turnover);
}

TSumm TFiscalExternal::GetTaxAmount(int number) {
    RequireTaxNumber(number);
    FiscalTaxRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetTax(Driver(), &record));
    return SummOf(record.tax);
}

TSumm TFiscalExternal::GetDepartTurnover(int number) {
    RequireDepartmentNumber(number);
    FiscalDepartmentRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetDepartment(Driver(), &record));
    return SummOf(record.turnover);
}

TSumm TFiscalExternal::GetDepartTurnoverNoTax(int number) {
    RequireDepartmentNumber(number);
    FiscalDepartmentRecord record{};
    record.index = number - 1;
    CheckResult(Ops().GetDepartment(Driver(), &record));
    return SummOf(record.turnoverNoTax);
}

int TFiscalExternal::GetCardPayCount() { return Ops().GetCardPayCount(Driver()); }
int TFiscalExternal::GetCurrencyCount() { return Ops().GetCurrencyCount(Driver()); }

// Says no by throwing the same exception as SendItem, so a caller never receives false.
bool TFiscalExternal::IsFuelSupported() {
    if (fuel_ == nullptr) throw platform::Exception("FiscalUnsupportedFeature_Fuel");
    return true;
}
