/*
 * Carries the desk's requests to the credit server through CreditClient.dll: client and bonus
 * lookups, gift card commands and the upload of stored receipts. LoadConfig loads the library and
 * takes its function pointers, so it has to run before the rest can do anything. Requests and
 * replies are packed byte records, filled and read field by field with the small helpers below.
 * Apart from Initialize, the library's functions run through ServerCall, which times each call.
 * Other threads use that timing in LockBounded to decide whether waiting for the shared lock_ is
 * worthwhile. The upload copies the shift's receipts under the journal lock, sends them without
 * it, then takes it again to store the results.
 */
#include "links/credit/credit_module.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"

namespace cr = creditrecord;

namespace {

// The library's own "timeout, the credit server is busy, try again": what the
// desk answers for a call it did not send because the module was busy with a
// server that did not answer.
constexpr int kBusyResult = 108;

// The text ends at the first zero byte, or at the field's width when there is none: in a field of
// 4, "AB" and two zeros gives "AB", while "ABCD" gives all four characters without needing a
// terminator.
std::string Text(const uint8_t* p, int width) {
    const void* end = std::memchr(p, 0, static_cast<size_t>(width));
    return std::string(reinterpret_cast<const char*>(p),
                       end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - p) : static_cast<size_t>(width));
}
// The whole field is zeroed first, so no older bytes remain behind a shorter text. A longer text
// is cut at the width, and one of exactly that width gets no terminator, which Text() allows for.
void PutText(uint8_t* p, int width, const std::string& s) {
    std::memset(p, 0, static_cast<size_t>(width));
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(width)));
}
// Fields of a packed record can lie at any offset, such as the double at byte 1 of the bonus
// reply. Copying the bytes avoids the misaligned read that a cast pointer would make.
template <typename T>
T Get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Appends the raw bytes with no padding, in the machine's own byte order. The type decides the
// field's width, so callers name it: Put<int32_t> adds 4 bytes and Put<double> adds 8.
template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}
// Adds exactly `width` bytes whatever the length of the text, so the fields that follow keep their
// offsets: "AB" in a width of 4 becomes A, B and two zeros.
void PutText(std::vector<uint8_t>& out, const std::string& s, size_t width) {
    std::string field = s.substr(0, width);
    field.resize(width, '\0');
    out.insert(out.end(), field.begin(), field.end());
}

// The text must be a number to its very end: "12" gives 12, but "12a", "12 " and an empty text
// give 0. Callers treat 0 as "no id".
int32_t NumberOf(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' && !text.empty() ? static_cast<int32_t>(v) : 0;
}

// Also serves as the test for "no value": 0.004 becomes 0 and counts as none, while 0.126 becomes
// 0.13.
double Round2(double x) { return std::round(x * 100.0) / 100.0; }

TSumm Amount(double x) {
    TSumm s;
    s.FromDouble(Round2(x));
    return s;
}

}  // namespace

// One stored receipt as the upload reads it from the journal.
struct TCreditModule::SaleHead {
    // `id` is the journal's own key: it ties the receipt to its rows and finds it again when the
    // result is stored.
    int32_t id = 0;
    std::string guid;
    // Customer, card and sman come from text fields through NumberOf, so 0 means blank or not a
    // number. Only operations 1 and 2 are collected; 2 has its quantities and payments sent with
    // the sign turned.
    int32_t subclient = 0, check = 0, sman = 0, card = 0, customer = 0, policy = 0, zet = 0, operation = 0;
    double time = 0, summ = 0, discount = 0;
};

// One row of a receipt. Type 1 is a goods line and type 2 a payment; on a payment row taxNumber
// holds the pay mode and priceSrc the amount paid.
struct TCreditModule::SaleItem {
    int32_t type = 0;
    std::string guid, code;
    int32_t priceRule = 0, taxId = 0, taxNumber = 0, flags = 0;
    double priceSrc = 0, quantity = 0, discPcnt = 0, discPrice = 0, discSumm = 0, price = 0, summ = 0;
};

TCreditModule::TCreditModule() = default;

// The function pointers taken in LoadConfig point into the library, so none of them may be used
// after this.
TCreditModule::~TCreditModule() { library_.Unload(); }

namespace {

// Turns a time point into a plain number for callStarted_, where 0 means that no call is running.
// The steady clock keeps the measured time right when the system clock is changed.
int64_t Ticks(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::chrono::steady_clock::time_point FromTicks(int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

// Callers hold lock_, because there is one callStarted_ for all calls. While the call runs, other
// threads can see from it how long it has taken. What the call returned plays no part in
// answering_, only its duration: with a limit of 2000 ms, a call that succeeds after 3000 ms still
// sets it to false.
template <typename Call>
auto TCreditModule::ServerCall(Call&& call) {
    const auto began = std::chrono::steady_clock::now();
    callStarted_ = Ticks(began);
    auto result = call();
    // Set before callStarted_ is cleared. The other way round there would be a moment when the
    // slow call looks finished while answering_ still holds the verdict on the call before it.
    answering_ = std::chrono::steady_clock::now() - began < std::chrono::milliseconds(AnswerLimitMs.load());
    callStarted_ = 0;
    return result;
}

// Takes no lock, so it can be asked while another thread is inside a server call. It is false
// after a last call that was too slow, and also while the present call has already run past the
// limit.
bool TCreditModule::Answering() const {
    if (!answering_) return false;
    const int64_t started = callStarted_;
    return !started || std::chrono::steady_clock::now() - FromTicks(started) <
                           std::chrono::milliseconds(AnswerLimitMs.load());
}

// On true the caller owns lock_ and must release it; on false it does not hold it. The wait is at
// most AnswerLimitMs in all, however many calls of other threads pass in the meantime.
bool TCreditModule::LockBounded() {
    const auto limit = std::chrono::milliseconds(AnswerLimitMs.load());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A free lock is taken even when the last call was too slow. The new call is then timed by
        // ServerCall, and a quick answer sets answering_ back to true.
        if (lock_.try_lock()) return true;
        // Behind a call that has run past the limit, or with a server that
        // stopped answering, there is nothing worth waiting for.
        if (!Answering()) return false;
        auto until = deadline;
        // Wakes up when the running call reaches its own limit, if that comes before the deadline.
        // With a limit of 2000 ms and a call that began 1500 ms ago, the wait is 500 ms; if the
        // call is still running then, the next round gives up.
        if (const int64_t started = callStarted_) until = std::min(until, FromTicks(started) + limit);
        if (lock_.try_lock_until(until)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// May be called again: the library is loaded only when it is not loaded yet, but Initialize runs
// each time with the new address and timeouts. Settings read with their own field as the default
// keep their present value when the key is absent; the others go back to the constant given here.
void TCreditModule::LoadConfig(const std::string& settingsPath) {
    platform::IniFile ini(settingsPath);
    CreditControl = ini.ReadInteger("Credit", "CreditControl", 0);
    Port = ini.ReadInteger("Credit", "Port", Port);
    Address = ini.ReadString("Credit", "Address", Address);
    ClientsActive = ini.ReadBool("Credit", "ClientsActive", ClientsActive);
    GiftCardsActive = ini.ReadBool("Credit", "GiftCardsActive", GiftCardsActive);
    MaxGiftCardSumm = ini.ReadFloat("Credit", "MaxGiftCardSumm", MaxGiftCardSumm);
    GiftCardPayType = ini.ReadInteger("Credit", "GiftCardPayType", GiftCardPayType);
    GiftCardRestAdd = ini.ReadBool("Credit", "GiftCardRestAdd", GiftCardRestAdd);
    TimeoutOnConnect = ini.ReadInteger("Credit", "TimeoutOnConnect", 3000);
    TimeoutOnPacket = ini.ReadInteger("Credit", "TimeoutOnPacket", 10000);
    TestConnectionOn = ini.ReadInteger("Credit", "TestConnection", 0) != 0;
    TestConnectionPeriod = ini.ReadInteger("Credit", "TestConnectionPeriod", 10000);
    BonusActive = ini.ReadBool("Credit", "BonusActive", BonusActive);
    BonusCardPayType = ini.ReadInteger("Credit", "BonusCardPayType", BonusCardPayType);

    // Waits without a limit for a running server call, so the library and its pointers are not
    // changed underneath it.
    std::lock_guard<std::recursive_timed_mutex> g(lock_);
    if (!library_.IsLoaded()) {
        const bool loaded =
            LibraryFolder.empty() ? library_.Load("CreditClient.dll") : library_.Load("CreditClient.dll", LibraryFolder);
        if (loaded) {
            initialize_ = library_.Function<CreditInitializeFn>("Initialize");
            prepareSale_ = library_.Function<CreditPrepareSaleFn>("PrepareSale");
            saveSale_ = library_.Function<CreditSaveSaleFn>("SaveSale");
            getInfoClient_ = library_.Function<CreditGetInfoClientFn>("GetInfoClient");
            getInfoBonusClient_ = library_.Function<CreditGetInfoBonusClientFn>("GetInfoBonusClient");
            getInfoCode_ = library_.Function<CreditGetInfoCodeFn>("GetInfoCode");
            giftCardCmd_ = library_.Function<CreditGiftCardCmdFn>("GiftCardCmd");
            testConnection_ = library_.Function<CreditTestConnectionFn>("TestConnection");
            // The bonus function is left out of this test on purpose: a library without it stays
            // loaded, and GetBonusInfo checks for it. The others are required, so a loaded library
            // means that these pointers can be called.
            if (!initialize_ || !prepareSale_ || !saveSale_ || !getInfoClient_ || !getInfoCode_ || !giftCardCmd_ ||
                !testConnection_)
                library_.Unload();
        }
    }
    // A refused Initialize leaves the module as if there were no library. The next LoadConfig then
    // loads it again from the start.
    if (library_.IsLoaded() && initialize_(Address.c_str(), Port, TimeoutOnConnect, TimeoutOnPacket) != 0)
        library_.Unload();
}

// Here a result other than 0 means success, the opposite of the other calls. The test is timed
// like them, so a quick one also makes Answering() true again.
bool TCreditModule::TestConnection() {
    std::lock_guard<std::recursive_timed_mutex> g(lock_);
    return library_.IsLoaded() && ServerCall([&] { return testConnection_(); }) != 0;
}

// Messages are numbered from 700: code 108 looks up text 808, first in the language module, then
// in MessageTable. If both have nothing, the text is "Credit server error 108".
std::string TCreditModule::ResultText(int code) {
    if (code == 0) return std::string();
    // Callers take an empty text as success: a refusal must never read as one,
    // whatever the language module holds.
    std::string text = LoadResourceText(700 + code);
    if (text.empty())
        for (const MessageEntry& e : MessageTable)
            if (e.id == 700 + code) text = e.text;
    if (text.empty()) text = "Credit server error " + std::to_string(code);
    return text;
}

// When client lookups are off, LookupClient gives -1 and the answer is "0": not empty, so it does
// not pass for success.
std::string TCreditModule::GetInfoClient(const std::string& idText, const std::string& cardText,
                                         const std::string& customerCode, const std::string& cardPart) {
    const int result = LookupClient(idText, cardText, customerCode, cardPart, nullptr);
    return result < 0 ? std::string("0") : ResultText(result);
}

// Returns -1 without calling the library when lookups are off, otherwise the library's result,
// where 0 is success. On anything but 0 both Customer and `copy` keep what they held before.
int TCreditModule::LookupClient(const std::string& idText, const std::string& cardText,
                                const std::string& customerCode, const std::string& cardPart, TCustomerData* copy) {
    std::lock_guard<std::recursive_timed_mutex> g(lock_);
    if (!IsClientsActive()) return -1;
    // The reply is longer than the request and comes back in the same buffer.
    uint8_t buffer[cr::kReplySize] = {0};
    namespace rq = cr::request;
    const int32_t id = NumberOf(idText);
    std::memcpy(buffer + rq::kId, &id, 4);
    PutText(buffer + rq::kCard, rq::kCardWidth, cardText);
    // The receipt's own time is sent when there is a host to give it; the current time stands in
    // without one.
    const double time = host_ ? host_->ReceiptTime() : platform::Now();
    std::memcpy(buffer + rq::kTime, &time, 8);
    PutText(buffer + rq::kCode, rq::kCodeWidth, customerCode);
    PutText(buffer + rq::kCardPart, rq::kCardPartWidth, cardPart);
    int32_t length = cr::kRequestSize;
    const int result = ServerCall([&] { return getInfoClient_(buffer, &length); });
    if (result == 0) {
        namespace r = cr::reply;
        TCustomerData& c = Customer;
        // Customer still holds the client of the lookup before. Without clearing, fields that are
        // not filled below, such as the names when there is no host, would stay from that client.
        c.Clear();
        c.card.number = std::to_string(Get<int32_t>(buffer + r::kCardNumber));
        c.card.key = Text(buffer + r::kCardKey, r::kCardKeyWidth);
        c.id = Get<int32_t>(buffer + r::kClientId);
        c.policy = Get<int32_t>(buffer + r::kPolicy);
        c.name = Text(buffer + r::kName, r::kNameWidth);
        c.regCode.SetText(Text(buffer + r::kRegCode, r::kRegCodeWidth));
        c.address = Text(buffer + r::kAddress, r::kAddressWidth);
        c.card.discount.kind = 0;
        c.card.discount.percent.FromDouble(Round2(Get<double>(buffer + r::kDiscount)));
        c.creditRest = Amount(Get<double>(buffer + r::kCreditRest));
        c.card.pays = Get<int32_t>(buffer + r::kCardPays);
        c.creditFlags = buffer[r::kFlags];
        c.subclientId = Get<int32_t>(buffer + r::kSubclientId);
        c.subclientCode = Text(buffer + r::kSubclientCode, r::kSubclientCodeWidth);
        c.pinDigest = Text(buffer + r::kPinDigest, r::kPinDigestWidth);
        c.monthLimit = Amount(Get<double>(buffer + r::kMonthLimit));
        c.dayLimit = Amount(Get<double>(buffer + r::kDayLimit));
        c.checkLimit = Amount(Get<double>(buffer + r::kCheckLimit));
        c.note = Text(buffer + r::kNote, r::kNoteWidth);
        c.payMask = Get<int32_t>(buffer + r::kPayMask);
        c.monthSales = Amount(Get<double>(buffer + r::kMonthTurnover));
        c.daySales = Amount(Get<double>(buffer + r::kDayTurnover));
        c.code = Text(buffer + r::kClientCode, r::kClientCodeWidth);
        // The reply has only the policy's id and a mask of pay modes; their names come from the
        // host. Without a host these texts stay cleared.
        if (host_) {
            c.policyName = host_->PolicyName(c.policy);
            c.creditText = host_->MainPayModeName(c.payMask);
            c.allowedPaysText = host_->PayModeNames(c.payMask);
        }
        // Copied while lock_ is still held, so the caller gets the answer to its own request even
        // if another thread's lookup replaces Customer right after.
        if (copy) *copy = c;
    }
    return result;
}

// `balance` is written only when the result is 0. With no library or no bonus function the text is
// empty and `balance` is left alone, so the caller should give it a starting value.
std::string TCreditModule::GetBonusInfo(const std::string& bonusCode, double& balance) {
    if (!library_.IsLoaded() || !getInfoBonusClient_) return std::string();
    if (!LockBounded()) return ResultText(kBusyResult);
    // LockBounded has already locked; the guard only takes over the release. Locking again here
    // would succeed, as the mutex is recursive, but would leave one level held after the return.
    std::lock_guard<std::recursive_timed_mutex> g(lock_, std::adopt_lock);
    uint8_t buffer[cr::kBonusSize] = {0};
    PutText(buffer, cr::kBonusSize, bonusCode);
    int32_t length = cr::kBonusSize;
    const int result = ServerCall([&] { return getInfoBonusClient_(buffer, &length); });
    // The reply comes back in the request's buffer, with the balance in the eight bytes from
    // offset 1.
    if (result == 0) balance = Get<double>(buffer + 1);
    return ResultText(result);
}

// Shared by reading, selling and paying; lock_ must be held. With `info` the amount, date and
// flags are taken from it and the `amount` argument is ignored. Without it the record carries
// `amount`, the current time and zero flags.
std::string TCreditModule::GiftCardCommand(int32_t command, const std::string& idText, const std::string& number,
                                           double amount, tagGiftCardInfo* info) {
    namespace gc = cr::giftcard;
    uint8_t record[cr::kGiftCardSize] = {0};
    const int32_t id = NumberOf(idText);
    std::memcpy(record + gc::kId, &id, 4);
    PutText(record + gc::kNumber, gc::kNumberWidth, number);
    double date = platform::Now();
    if (info) {
        amount = info->rest;
        record[gc::kActive] = info->active;
        record[gc::kSold] = info->sold;
        record[gc::kValidity] = static_cast<uint8_t>(info->validity);
        date = info->saleDate;
    }
    std::memcpy(record + gc::kAmount, &amount, 8);
    std::memcpy(record + gc::kDate, &date, 8);
    const int result = ServerCall([&] { return giftCardCmd_(command, record, cr::kGiftCardSize); });
    // Copied back whatever the result was, so the returned text has to be checked before these
    // values are relied on.
    if (info) {
        info->id = std::to_string(Get<int32_t>(record + gc::kId));
        info->number = Text(record + gc::kNumber, gc::kNumberWidth);
        info->rest = Get<double>(record + gc::kAmount);
        info->active = record[gc::kActive] != 0;
        info->sold = record[gc::kSold] != 0;
        info->saleDate = Get<double>(record + gc::kDate);
        info->validity = record[gc::kValidity];
    }
    return ResultText(result);
}

// Needs the id or the number of the card. With neither, or with gift cards switched off, no call
// is made, the text is empty and `info` stays unchanged.
std::string TCreditModule::GiftCardInfo(tagGiftCardInfo& info) {
    if (!IsGiftCardsActive() || (NumberOf(info.id) == 0 && info.number.empty())) return std::string();
    if (!LockBounded()) return ResultText(kBusyResult);
    std::lock_guard<std::recursive_timed_mutex> g(lock_, std::adopt_lock);
    return GiftCardCommand(cr::giftcard::kRead, info.id, info.number, 0, &info);
}

// Either the id or the number is enough to name the card: "0" with number "A17" is sent, while "0"
// with an empty number returns an empty text and no call is made.
std::string TCreditModule::GiftCardSale(const std::string& idText, const std::string& number, double amount) {
    // Without the server no card is sold: a refusal, never a silent success.
    if (!IsGiftCardsActive()) return "0";
    if (NumberOf(idText) == 0 && number.empty()) return std::string();
    // Not sent at all when the module cannot be had: nothing is sold then.
    if (!LockBounded()) return ResultText(kBusyResult);
    std::lock_guard<std::recursive_timed_mutex> g(lock_, std::adopt_lock);
    return GiftCardCommand(cr::giftcard::kSell, idText, number, amount, nullptr);
}

// Does not take lock_ itself, unlike GiftCardSale: the caller has to hold it, as GiftCardPayAll
// does.
std::string TCreditModule::GiftCardPay(const std::string& idText, const std::string& number, double amount) {
    if (!IsGiftCardsActive()) return "0";
    if (NumberOf(idText) == 0 && number.empty()) return std::string();
    return GiftCardCommand(cr::giftcard::kPay, idText, number, amount, nullptr);
}

// Charges the held cards from the front and stops at the first that fails, returning its text; an
// empty text means that no card is left. If the second of three is refused, the first is already
// gone from the list and the second and third stay for the next try.
std::string TCreditModule::GiftCardPayAll() {
    std::string text;
    while (!GiftCards.empty()) {
        const tagGiftCard card = GiftCards.front();
        if (!LockBounded()) {
            // Not charged: the card stays held for the retry.
            text = ResultText(kBusyResult);
            break;
        }
        {
            // Held for one card at a time, so another thread can get at the module between two
            // charges. The limit of LockBounded therefore counts anew for each card.
            std::lock_guard<std::recursive_timed_mutex> g(lock_, std::adopt_lock);
            text = GiftCardPay(std::to_string(card.id), card.number, card.amount);
        }
        if (!text.empty()) break;
        GiftCards.erase(GiftCards.begin());   // charged: a retry must not charge it again
    }
    return text;
}

// A match on either the id or the number is enough. Cards that GiftCardPayAll has charged are off
// the list and no longer found.
bool TCreditModule::IsGiftCardInCheck(int32_t id, const std::string& number) const {
    for (const tagGiftCard& c : GiftCards)
        if (c.id == id || c.number == number) return true;
    return false;
}

std::vector<uint8_t> TCreditModule::BuildSaleRecord(const SaleHead& head, const std::vector<SaleItem>& items,
                                                    bool& hasPays) {
    const bool sale = head.operation == 1;
    std::vector<uint8_t> out;
    PutText(out, head.guid, 32);
    Put<int32_t>(out, head.subclient);
    Put<int32_t>(out, host_ ? host_->SystemNumber() : 0);
    Put<int32_t>(out, head.check);
    Put<int32_t>(out, head.sman);
    Put<int32_t>(out, head.card);
    // This run of zeros, like the shorter ones below, keeps the following fields at their offsets.
    out.insert(out.end(), 40, 0);
    Put<int32_t>(out, head.customer);
    Put<int32_t>(out, head.policy);
    out.insert(out.end(), 8, 0);
    Put<double>(out, head.time);
    Put<int32_t>(out, head.zet);
    out.push_back(0);
    Put<double>(out, head.time);
    // The count stands before the goods lines in the record, so they are counted first, by the
    // same test on type that the next loop uses.
    int32_t goods = 0;
    for (const SaleItem& i : items) goods += i.type == 1;
    Put<int32_t>(out, goods);

    for (const SaleItem& i : items) {
        if (i.type != 1) continue;
        PutText(out, i.guid, 32);
        Put<int32_t>(out, host_ ? host_->OwnDepartmentId() : 0);
        PutText(out, i.code, 64);
        Put<int32_t>(out, i.priceRule);
        Put<int32_t>(out, i.taxId);
        Put<double>(out, i.priceSrc);
        Put<double>(out, sale ? i.quantity : -i.quantity);
        // Kind 0 sends a percentage, kind 1 the line's discPrice. The line's own percentage comes
        // first, then the receipt's discount if the lowest flag bit is set. A line with 5 percent
        // sends 0 and 5; one with none, the flag set and a receipt discount of 3 sends 0 and 3;
        // one with neither sends 1 and discPrice.
        int32_t kind = 1;
        double value = i.discPrice;
        if (Round2(i.discPcnt) != 0) {
            kind = 0;
            value = i.discPcnt;
        } else if (i.flags & 1) {
            kind = 0;
            value = Round2(head.discount);
        }
        Put<int32_t>(out, kind);
        Put<double>(out, value);
        Put<double>(out, i.discSumm);
        Put<double>(out, i.price);
        Put<double>(out, i.summ);
    }
    Put<double>(out, head.summ);

    // Payments: per row on a sub-client receipt, summed per pay mode on a
    // bonus-card receipt (in the order the modes first appear).
    std::vector<std::pair<int32_t, double>> pays;
    hasPays = false;
    for (const SaleItem& i : items) {
        if (i.type != 2) continue;
        hasPays = true;
        // A 0 from the host means it has no other number for this mode, so the row's own number is
        // kept.
        int32_t mode = host_ ? host_->MapPayMode(i.taxNumber) : 0;
        if (mode == 0) mode = i.taxNumber;
        double amount = sale ? i.priceSrc : -i.priceSrc;
        if (head.subclient != 0) {
            if (mode == 0) amount = head.summ;
            pays.emplace_back(mode, amount);
        } else {
            // Rows of mode 3 with 10, mode 5 with 4 and mode 3 with 6 become two payments: mode 3
            // with 16, then mode 5 with 4.
            auto it = std::find_if(pays.begin(), pays.end(), [&](const auto& p) { return p.first == mode; });
            if (it == pays.end())
                pays.emplace_back(mode, amount);
            else
                it->second += amount;
        }
    }
    for (auto& [mode, amount] : pays) {
        Put<int32_t>(out, mode);
        const double rate = Round2(host_ ? host_->CurrencyRateByPayMode(mode) : 0.0);
        // The rate is left out altogether when it rounds to 0, so payments differ in length. No
        // count of payments is written either: they run to the end of the record.
        if (rate != 0) Put<double>(out, rate);
        // Adding up doubles can leave stray digits, so the sums are rounded; the single rows of a
        // sub-client receipt go as they are.
        Put<double>(out, head.subclient != 0 ? amount : Round2(amount));
    }
    return out;
}

// One upload pass over the current shift. Having nothing to do counts as success; false is
// returned only when an exception ended the pass. Credsended decides what a later pass picks up
// again.
bool TCreditModule::ThreadSaveSale(const std::function<bool()>& stopRequested) {
    if (!host_ || !host_->IsDataOpened()) return true;
    const std::string shift = host_->ShiftName();
    if (shift.empty()) return true;
    try {
        // A snapshot of the shift taken under the journal lock: never a
        // receipt that is being stored.
        std::vector<SaleHead> heads;
        std::map<int32_t, std::vector<SaleItem>> items;
        // The journal lock covers only the reading. Sending happens after it is released, so a
        // slow server does not keep the journal locked.
        host_->WithJournalLock([&] {
            TZirJournal journal;
            journal.SetFolder(host_->JournalFolder());
            // If the shift cannot be opened, `heads` stays empty and the pass ends with nothing
            // sent.
            if (!journal.OpenFile(shift)) return;
            const bool bonus = IsBonusActive();
            journal.Head->ForEachRecord(
                [&](void*, void*) {
                    TZirJournalHead& h = *journal.Head;
                    SaleHead s;
                    s.operation = h.GetFieldValue("Operation").AsInteger();
                    const int32_t sent = h.GetFieldValue("Credsended").AsInteger();
                    s.customer = NumberOf(platform::Trim(h.GetFieldValue("Customer").AsString()));
                    s.subclient = h.GetFieldValue("Subclient").AsInteger();
                    s.card = NumberOf(platform::Trim(h.GetFieldValue("Card").AsString()));
                    // Left out are receipts marked 1 or 105, those without a customer, and those
                    // with neither a sub-client nor, while bonuses are on, a card. A receipt with
                    // any other stored result, 109 included, is taken again by a later pass.
                    if ((s.operation != 1 && s.operation != 2) || sent == 1 || sent == 105 || s.customer <= 0 ||
                        !(s.subclient > 0 || (bonus && s.card > 0)))
                        return true;
                    s.id = h.GetFieldValue("Id").AsInteger();
                    s.guid = platform::Trim(h.GetFieldValue("CheckGuid").AsString());
                    s.check = h.GetFieldValue("Check").AsInteger();
                    s.sman = NumberOf(platform::Trim(h.GetFieldValue("Sman").AsString()));
                    s.policy = h.GetFieldValue("PricePolicy").AsInteger();
                    s.time = h.GetFieldValue("Time").AsDateTime();
                    s.zet = h.GetFieldValue("ZetNumber").AsInteger();
                    s.summ = h.GetFieldValue("Summ").AsFloat();
                    s.discount = h.GetFieldValue("Discount").AsFloat();
                    heads.push_back(s);
                    return true;
                },
                nullptr, nullptr);
            // The rows of the whole shift are read in one scan, and this set picks those of the
            // collected receipts.
            std::set<int32_t> wanted;
            for (const SaleHead& h : heads) wanted.insert(h.id);
            journal.Items->ForEachRecord(
                [&](void*, void*) {
                    TZirJournalItems& t = *journal.Items;
                    const int32_t checkId = t.GetFieldValue("CheckId").AsInteger();
                    if (!wanted.count(checkId)) return true;
                    SaleItem i;
                    i.type = t.GetFieldValue("Type").AsInteger();
                    i.guid = platform::Trim(t.GetFieldValue("ItemGuid").AsString());
                    // Trimmed on the right only: leading spaces count as part of the code.
                    i.code = platform::TrimRight(t.GetFieldValue("Code").AsString());
                    i.priceRule = t.GetFieldValue("PriceRule").AsInteger();
                    i.taxId = static_cast<int32_t>(t.GetFieldValue("TaxId").AsFloat());
                    i.taxNumber = t.GetFieldValue("TaxNumber").AsInteger();
                    i.flags = t.GetFieldValue("Flags").AsInteger();
                    i.priceSrc = t.GetFieldValue("PriceSrc").AsFloat();
                    i.quantity = t.GetFieldValue("Quantity").AsFloat();
                    i.discPcnt = t.GetFieldValue("DiscPcnt").AsFloat();
                    i.discPrice = t.GetFieldValue("DiscPrice").AsFloat();
                    i.discSumm = t.GetFieldValue("DiscSumm").AsFloat();
                    i.price = t.GetFieldValue("Price").AsFloat();
                    i.summ = t.GetFieldValue("Summ").AsFloat();
                    items[checkId].push_back(i);
                    return true;
                },
                nullptr, nullptr);
            journal.Close();
        });

        std::map<int32_t, int32_t> results;   // head id -> Credsended
        for (const SaleHead& head : heads) {
            // Leaves the loop instead of the method, so results already received are still written
            // to the journal below.
            if (stopRequested && stopRequested()) break;
            // A receipt without any rows gets an empty list here and so falls under the check for
            // goods.
            const std::vector<SaleItem>& lines = items[head.id];
            const bool hasGoods = std::any_of(lines.begin(), lines.end(), [](const SaleItem& i) { return i.type == 1; });
            if (!hasGoods) {
                // One such receipt must not stop every later upload: it is
                // reported once and passed over.
                if (loggedEmpty_.insert(head.id).second)
                    ProgramLogs().WriteErrorLog("ThreadSaveSale", "Credit check empty items", LogError,
                                                std::to_string(head.check));
                continue;
            }
            // Taken anew for each receipt, so a desk call waiting in LockBounded can get in
            // between two uploads.
            std::lock_guard<std::recursive_timed_mutex> g(lock_);
            bool hasPays = false;
            const std::vector<uint8_t> record = BuildSaleRecord(head, lines, hasPays);
            // Stays 109 when the receipt has no payment rows: it is not sent, and 109 is stored as
            // its result.
            int result = 109;
            if (hasPays) {
                // Without the library this receipt gets no result and keeps its old mark, so a
                // later pass can take it.
                if (!library_.IsLoaded()) break;
                result = ServerCall([&] { return saveSale_(record.data(), static_cast<int32_t>(record.size())); });
            }
            // Success is stored as 1, because a Credsended of 0 would make the next pass send the
            // receipt again.
            results[head.id] = result == 0 ? 1 : result;
        }

        if (!results.empty()) {
            host_->WithJournalLock([&] {
                TZirJournal journal;
                journal.SetFolder(host_->JournalFolder());
                // Opens the shift named at the start of the pass, so the results reach the file
                // the receipts came from even if the current shift has changed since.
                if (!journal.OpenFile(shift)) return;
                for (const auto& [id, sent] : results) {
                    // The record is looked up again by its id, as the journal was closed in
                    // between; a receipt no longer found is passed over.
                    if (!journal.Head->Locate("Id", platform::Variant(id))) continue;
                    journal.Head->Table().Edit();
                    journal.Head->SetFieldValue("Credsended", platform::Variant(sent));
                    journal.Head->Post();
                }
                journal.CloseShift();
            });
        }
        return true;
    } catch (const std::exception& e) {
        ProgramLogs().WriteErrorLog("ThreadSaveSale", e.what(), LogError);
        return false;
    }
}
