/*
 * Takes card payments through a terminal library loaded at run time and holds an approval until
 * the receipt is settled. LoadConfig has to load the library first; until then Sale and Report
 * answer true without a call. Sale copies the receipt lines, and during its call the library
 * fetches them and hands back status and slip text through static callbacks, which find the object
 * by one shared pointer. An approval is noted on disk until Commit or RollBack settles it, or
 * SettleNotedApproval does after a restart.
 */
#include "devices/bank/bank_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "base/common/helpers.h"
#include "base/logs/logs.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "receipt/check_item.h"

namespace {

// The terminal whose library calls back. The library keeps one set of
// callbacks, so the terminal that initialised it last is the one it reaches.
TBankTerminal* callbackTarget = nullptr;

// The cast comes before the division so the fraction survives: value 1250 with scale 100 gives
// 12.5.
double AsDouble(const TBaseFinance& value) { return static_cast<double>(value.value) / value.scale; }

}  // namespace

TBankTerminal::TBankTerminal() = default;

TBankTerminal::~TBankTerminal() {
    // Another terminal may have taken the callbacks over since, so the pointer is cleared only
    // when it is still this one.
    if (callbackTarget == this) callbackTarget = nullptr;
}

void TBankTerminal::LoadConfig(platform::IniFile& ini) {
    dllName_ = platform::Trim(ini.ReadString("BankTerminal", "Dll", ""));
    // Reaches the library only at the first successful load; a later call refreshes the pay type
    // and codes but not the port.
    int32_t port = ini.ReadInteger("BankTerminal", "Com", 1);
    payType_ = ini.ReadInteger("BankTerminal", "BankTerminalPayType", 1);
    codes_ = ini.ReadSectionValues("BankTerminalCodes");
    // The library stays loaded for the whole run once it is there.
    if (dllName_.empty() || loaded_) return;
    if (!library_.Load(dllName_)) return;
    saleTerminal_ = library_.Function<BankSaleTerminalFn>("SaleTerminal");
    initializeTerminal_ = library_.Function<BankInitializeTerminalFn>("InitializeTerminal");
    initialize_ = library_.Function<BankInitializeFn>("Initialize");
    commit_ = library_.Function<BankCommitFn>("Commit");
    rollBack_ = library_.Function<BankRollBackFn>("RollBack");
    reportTerminal_ = library_.Function<BankReportTerminalFn>("ReportTerminal");
    // All six functions or none: the pointers are cleared before the unload, as they would point
    // into code that is gone.
    if (!saleTerminal_ || !initializeTerminal_ || !initialize_ || !commit_ || !rollBack_ || !reportTerminal_) {
        saleTerminal_ = nullptr;
        initializeTerminal_ = nullptr;
        initialize_ = nullptr;
        commit_ = nullptr;
        rollBack_ = nullptr;
        reportTerminal_ = nullptr;
        library_.Unload();
        return;
    }
    initialize_(std::to_string(port).c_str());
    // Set before the callbacks are registered, so one that fires during the registration already
    // finds its object.
    callbackTarget = this;
    initializeTerminal_(&StatusCallback, &LineDataCallback, &ReceiptLineCallback, &CancelCallback);
    loaded_ = 1;
}

// An exact match wins wherever it stands in the list, and the first "default" entry is used only
// after the whole list has failed. With default=7 and 100=3, goods 100 gives 3 and goods 200 gives
// 7; without a default the result is empty.
std::string TBankTerminal::BankCodeOf(const std::string& goodsCode) const {
    const std::pair<std::string, std::string>* fallback = nullptr;
    for (const auto& entry : codes_) {
        if (platform::SameText(entry.first, goodsCode)) return entry.second;
        if (!fallback && platform::SameText(entry.first, "default")) fallback = &entry;
    }
    return fallback ? fallback->second : std::string();
}

bool TBankTerminal::Sale(bool sale, const TSumm& amount, const TItems<TCheckItem>& lines,
                         const std::string& receiptGuid) {
    if (!IsLoaded()) return true;
    // The library's callbacks process messages; a second payment reaching us
    // through them must not start a call inside the running one.
    if (busy_) return false;
    // State 1 is a payment begun and not yet settled, 2 a settled one; Commit acts only in state
    // 1.
    state_ = 1;
    approved_ = false;
    receiptLines_.clear();
    // Cleared at the start of the next sale, not after the call, so the code pointers handed to
    // the library outlive the call.
    bankCodes_.clear();
    cancel_.store(0);
    callThread_ = std::this_thread::get_id();

    lines_.clear();
    for (TCheckItem* item : lines) {
        // Skipped lines take no index: with the second of three deleted, the library's index 1 is
        // the third receipt line.
        if (!item || item->deleted) continue;
        HandedLine line;
        line.goodsCode = item->code.code;
        line.sum = AsDouble(item->GetDiscountedSum());
        line.price = AsDouble(item->price);
        line.quantity = AsDouble(item->quantity);
        lines_.push_back(std::move(line));
    }

    int32_t result = -1;
    busy_ = true;
    try {
        if (window_) {
            window_->Open();
            windowOpen_ = true;
        }
        result = saleTerminal_(AsDouble(amount), sale ? BANK_KIND_SALE : BANK_KIND_RETURN,
                               static_cast<int32_t>(lines_.size()));
    } catch (...) {
        // Without this reset an exception would leave every later Sale and Report refused as busy.
        busy_ = false;
        if (windowOpen_) window_->Close();
        windowOpen_ = false;
        lines_.clear();
        throw;
    }
    busy_ = false;
    if (windowOpen_) window_->Close();
    windowOpen_ = false;
    lines_.clear();
    Rewrap();
    approved_ = result == 0;
    if (approved_) WriteNote(receiptGuid);
    return approved_;
}

// Replaces the kept slip lines with the report's, but leaves state_ and approved_ alone, so a
// pending payment can still be settled.
bool TBankTerminal::Report() {
    if (!IsLoaded()) return true;
    if (busy_) return false;
    receiptLines_.clear();
    cancel_.store(0);
    callThread_ = std::this_thread::get_id();
    int32_t result = -1;
    busy_ = true;
    try {
        if (window_) {
            window_->Open();
            windowOpen_ = true;
        }
        result = reportTerminal_(1);
    } catch (...) {
        busy_ = false;
        if (windowOpen_) window_->Close();
        windowOpen_ = false;
        throw;
    }
    busy_ = false;
    if (windowOpen_) window_->Close();
    windowOpen_ = false;
    Rewrap();
    return result == 0;
}

void TBankTerminal::Commit() {
    if (!IsLoaded() || state_ != 1) return;
    // The library is told before the note goes: a stop in between leaves the note, and the next
    // start settles it again instead of losing it.
    commit_(0);
    state_ = 2;
    DropNote();
}

void TBankTerminal::RollBack() {
    if (!IsLoaded()) return;
    rollBack_(0);
    state_ = 2;
    DropNote();
}

void TBankTerminal::WriteNote(const std::string& receiptGuid) {
    if (notePath_.empty()) return;
    // On disk before the payment line is added: whatever stops the program
    // from here on, the next start settles this approval.
    const std::string text = receiptGuid + "\n";
    // Truncating keeps a single approval in the file, the latest one.
    const int fd = ::open(notePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fdatasync(fd) == 0;
    // The close stands left of the && so that it runs even after a failed write. A failure is only
    // logged; the payment stays approved.
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) ProgramLogs().WriteErrorLog("TBankTerminal::Sale", "The approval cannot be noted in " + notePath_, LogError);
}

void TBankTerminal::DropNote() {
    if (!notePath_.empty()) ::unlink(notePath_.c_str());
}

std::string TBankTerminal::SettleNotedApproval(
    const std::function<std::optional<bool>(const std::string&)>& closed) {
    if (notePath_.empty()) return {};
    std::ifstream in(notePath_);
    if (!in) return {};
    std::string guid;
    std::getline(in, guid);
    in.close();
    if (!IsLoaded()) return "An approval of the bank terminal for the receipt " + guid +
                            " waits: the terminal is not there";
    // Three answers are possible: true confirms, false reverses, and no value keeps the note for a
    // later attempt. A note without a receipt id, or a call without the lookup function, counts as
    // not closed and is reversed.
    const std::optional<bool> wasClosed = guid.empty() || !closed ? std::optional<bool>(false) : closed(guid);
    if (!wasClosed) return "An approval of the bank terminal for the receipt " + guid + " waits for its receipt";
    const bool confirm = *wasClosed;
    if (confirm)
        commit_(0);
    else
        rollBack_(0);
    state_ = 2;
    DropNote();
    return std::string("The bank terminal's approval for the receipt ") + guid +
           (confirm ? " was confirmed: the receipt was closed" : " was reversed: the receipt was not closed");
}

void TBankTerminal::ReceiptCleared() {
    receiptLines_.clear();
    // A payment already committed is in state 2 and is not reversed here.
    if (IsLoaded() && state_ == 1 && approved_) RollBack();
}

std::string TBankTerminal::GetReceiptText() const {
    std::string text;
    for (const std::string& line : receiptLines_) {
        text += line;
        // The separator also follows the last line, so two lines give two separators.
        text += '\x1C';
    }
    return text;
}

// The lines are joined into one text first, because WrapText fills the very list they come from.
// Without a width function the width passed is 0.
void TBankTerminal::Rewrap() {
    std::string text;
    for (const std::string& line : receiptLines_) {
        text += line;
        text += "\r\n";
    }
    receiptLines_.clear();
    WrapText(text, receiptLines_, lineWidth_ ? lineWidth_() : 0, false);
}

void TBankTerminal::ProcessMessages() {
    // Callbacks arriving on another thread than the one that made the call leave the window alone.
    if (windowOpen_ && OnCallThread()) window_->ProcessMessages();
}

int32_t TBankTerminal::StatusCallback(const char* text) {
    TBankTerminal* self = callbackTarget;
    if (!self) return 0;
    if (self->windowOpen_ && self->OnCallThread()) self->window_->AddStatus(text ? text : "");
    self->ProcessMessages();
    return 0;
}

int32_t TBankTerminal::LineDataCallback(int32_t index, const char** code, double* sum, double* price,
                                        double* quantity) {
    static const char empty[] = "";
    TBankTerminal* self = callbackTarget;
    const bool valid = self && index >= 0 && static_cast<size_t>(index) < self->lines_.size();
    if (!valid) {
        // An index the library made up: no line, so nothing is read past the list.
        if (code) *code = empty;
        if (sum) *sum = 0;
        if (price) *price = 0;
        if (quantity) *quantity = 0;
        return 1;
    }
    const HandedLine& line = self->lines_[static_cast<size_t>(index)];
    // Each code is its own heap string, so growth of the vector moves only the pointers and the
    // addresses given out for earlier lines stay valid.
    self->bankCodes_.push_back(std::make_unique<std::string>(self->BankCodeOf(line.goodsCode)));
    if (code) *code = self->bankCodes_.back()->c_str();
    if (sum) *sum = line.sum;
    if (price) *price = line.price;
    if (quantity) *quantity = line.quantity;
    return 0;
}

void TBankTerminal::ReceiptLineCallback(const char* text) {
    if (TBankTerminal* self = callbackTarget) self->receiptLines_.push_back(text ? text : "");
}

void TBankTerminal::CancelCallback(uint8_t* cancelled) {
    TBankTerminal* self = callbackTarget;
    if (!self) {
        if (cancelled) *cancelled = 0;
        return;
    }
    // Messages run before the flag is read, so a cancel raised while they are processed is
    // reported by this same call.
    self->ProcessMessages();
    if (cancelled) *cancelled = self->cancel_.load() ? 1 : 0;
}
