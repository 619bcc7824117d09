#pragma once
// The credit module: customer accounts, bonus cards and gift cards on the
// central credit server, reached through the outside credit client library.
// Every call into the library is made under the module lock; the results
// reach the callers as texts (empty = success).
//
// The library's calls go to the credit server and may hang there. The desk's
// own thread never waits behind a call that has run past the answer limit,
// and never longer than that limit: its calls take the lock with a bounded
// wait (LockBounded) and answer "timeout, try again" (108) without calling
// when they cannot have it. A server that let a call run past the limit
// counts as not answering until a call comes back within it.
//
// The library is loaded from the program folder when it is there, whatever
// the feature switches say; a missing library, a missing required export or a
// refused Initialize leaves the module off without a message.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "creditclient.h"
#include "platform/datetime/datetime.h"
#include "platform/dynlib/dynlib.h"
#include "receipt/customer.h"

// What the module needs of the rest of the cash desk; the controller
// implements it.
class TCreditHost {
public:
    virtual ~TCreditHost() = default;
    // Date and time of the receipt being built.
    virtual platform::TDateTime ReceiptTime() = 0;
    // [General] System as a number; the shop's own department id.
    virtual int32_t SystemNumber() = 0;
    virtual int32_t OwnDepartmentId() = 0;
    // The configuration's pay-mode map (0 when a value is not mapped).
    virtual int32_t MapPayMode(int32_t value) = 0;
    // The fiscal device's currency rate of a pay mode (0 for other modes).
    virtual double CurrencyRateByPayMode(int32_t mode) = 0;
    // The display texts of a customer: price policy name, main pay mode, all pay modes.
    virtual std::string PolicyName(int32_t policy) = 0;
    virtual std::string MainPayModeName(int32_t payMask) = 0;
    virtual std::string PayModeNames(int32_t payMask) = 0;
    // The local tables are open; the journal's folder and current shift name
    // (empty when there is no shift file).
    virtual bool IsDataOpened() = 0;
    virtual std::string JournalFolder() = 0;
    virtual std::string ShiftName() = 0;
    // Runs fn holding the journal lock, so that no receipt is half stored
    // while fn reads or marks the journal.
    virtual void WithJournalLock(const std::function<void()>& fn) = 0;
};

// A gift-card payment held for the receipt being built.
struct tagGiftCard {
    int32_t id = 0;
    std::string number;
    double amount = 0;   // negative on a return
};

// What the gift-card screen reads and shows of a card.
struct tagGiftCardInfo {
    std::string id;
    std::string number;
    double rest = 0;
    bool active = false;
    bool sold = false;
    platform::TDateTime saleDate = 0;
    int32_t validity = 0;
};

class TCreditModule {
public:
    TCreditModule();
    virtual ~TCreditModule();
    TCreditModule(const TCreditModule&) = delete;
    TCreditModule& operator=(const TCreditModule&) = delete;

    void SetHost(TCreditHost* host) { host_ = host; }
    // The folder the library is looked for in (the program folder).
    std::string LibraryFolder;

    // Reads [Credit], binds and initialises the library.
    virtual void LoadConfig(const std::string& settingsPath);
    // Default kept: the loaded library and its [Credit] switch answer it; tests stand a switch in.
    virtual bool IsClientsActive() { return IsLoaded() && ClientsActive; }
    bool IsGiftCardsActive() { return IsLoaded() && GiftCardsActive; }
    bool IsBonusActive() { return IsLoaded() && BonusActive; }
    bool IsLoaded() const { return library_.IsLoaded(); }

    bool TestConnection();
    // The customer lookup; on success Customer holds the answer. "0" when the
    // clients feature is off.
    std::string GetInfoClient(const std::string& idText, const std::string& cardText, const std::string& customerCode,
                              const std::string& cardPart);
    // The same lookup with the server's result code (-1 when the clients
    // feature is off); on success the customer is also copied to `copy`
    // before the module lock is left.
    int LookupClient(const std::string& idText, const std::string& cardText, const std::string& customerCode,
                     const std::string& cardPart, TCustomerData* copy);
    // The result codes of a broken link to the server (TCP, checksum, no free
    // slot, SQL), as opposed to the server's refusals.
    static bool IsTransportError(int code) { return code == 102 || code == 101 || code == 104 || code == 100; }
    TCreditHost* Host() const { return host_; }
    std::string GetBonusInfo(const std::string& bonusCode, double& balance);
    std::string GiftCardInfo(tagGiftCardInfo& info);
    std::string GiftCardSale(const std::string& idText, const std::string& number, double amount);
    // The caller holds the module lock (Lock/Unlock).
    std::string GiftCardPay(const std::string& idText, const std::string& number, double amount);
    // Charges every held gift-card payment; a card charged is taken off the
    // list, so a retry after a failure never charges it twice.
    std::string GiftCardPayAll();
    bool IsGiftCardInCheck(int32_t id, const std::string& number) const;
    static std::string ResultText(int code);
    // The upload of the current shift's credit and bonus receipts; false when
    // the pass failed. `stopRequested` ends it between two receipts.
    bool ThreadSaveSale(const std::function<bool()>& stopRequested);

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    // false while another thread holds the module (a lookup or an upload).
    bool TryLock() { return lock_.try_lock(); }
    // The lock for the desk's own thread: it waits while the holder's server
    // call is still within the answer limit (and never longer than the
    // limit), and not at all while the server does not answer. False when it
    // could not have it.
    bool LockBounded();
    // False from a server call that ran past the answer limit, or still runs
    // past it, until a call comes back within the limit.
    bool Answering() const;
    // A caller gave up waiting for a call (perhaps one still queued): the
    // server counts as not answering until a call comes back in time.
    void NotAnsweredInTime() { answering_ = false; }
    // How long a server call may take before the desk gives up on it and the
    // server counts as not answering (milliseconds): the customer check's
    // answer limit.
    std::atomic<int32_t> AnswerLimitMs{8000};

    // Settings ([Credit]).
    int32_t CreditControl = 0;
    int32_t Port = 1234;
    std::string Address = "127.0.0.1";
    bool ClientsActive = false;
    bool GiftCardsActive = false;
    double MaxGiftCardSumm = 10.0;
    int32_t GiftCardPayType = 6;
    bool GiftCardRestAdd = false;
    int32_t TimeoutOnConnect = 3000;
    int32_t TimeoutOnPacket = 10000;
    bool TestConnectionOn = false;
    int32_t TestConnectionPeriod = 10000;
    bool BonusActive = false;
    int32_t BonusCardPayType = 7;

    // The gift-card payments of the receipt being built, and the last customer
    // the server returned.
    std::vector<tagGiftCard> GiftCards;
    TCustomerData Customer;

private:
    struct SaleHead;
    struct SaleItem;
    std::vector<uint8_t> BuildSaleRecord(const SaleHead& head, const std::vector<SaleItem>& items, bool& hasPays);
    std::string GiftCardCommand(int32_t command, const std::string& idText, const std::string& number,
                                double amount, tagGiftCardInfo* info);

    TCreditHost* host_ = nullptr;
    platform::DynLib library_;
    CreditInitializeFn initialize_ = nullptr;
    CreditPrepareSaleFn prepareSale_ = nullptr;
    CreditSaveSaleFn saveSale_ = nullptr;
    CreditGetInfoClientFn getInfoClient_ = nullptr;
    CreditGetInfoBonusClientFn getInfoBonusClient_ = nullptr;
    CreditGetInfoCodeFn getInfoCode_ = nullptr;
    CreditGiftCardCmdFn giftCardCmd_ = nullptr;
    CreditTestConnectionFn testConnection_ = nullptr;
    // Runs one call into the library, noting when it began and whether it
    // came back within the answer limit.
    template <typename Call>
    auto ServerCall(Call&& call);

    std::recursive_timed_mutex lock_;
    std::atomic<int64_t> callStarted_{0};   // the library call under way (steady clock, ns); 0: none
    std::atomic<bool> answering_{true};
    std::set<int32_t> loggedEmpty_;   // receipts without goods lines already reported
};
