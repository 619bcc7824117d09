#pragma once
// The credit customer check: asks the credit server on a worker thread with a
// hard answer time-out, falls back to the local copies of the customer tables
// when the server is silent or reports a transport error, and applies the
// validity rules. A monitor thread keeps testing the server connection.
//
// Every request carries its own answer: a server answer that comes after its
// caller gave up lands in that abandoned request and never in the customer of
// a later one.
//
// After a server call ran past the answer limit the server counts as not
// answering (TCreditModule::Answering), and a check does not wait for it: the
// local tables answer at once. Its request still goes to the server, in the
// background, when nothing else is under way there, so that the first answer
// within the limit is noticed and the next check asks the server again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/threads/my_thread.h"
#include "receipt/customer.h"

class TCreditModule;

enum TCreditKeyKind : int { CreditKeyCard = 0, CreditKeyCode = 1, CreditKeyCardPart = 2 };

// What the fuel automat's card check reads of a customer.
struct TCreditClientFull {
    TSumm creditRest;
    int32_t payMask = 0;
    std::string pinDigest;
    std::string clientCode;
    std::string subclientCode;
    double clientValidDate = 0;
    double subclientValidDate = 0;
    bool clientCreditActive = false;
    bool subclientActive = false;
    int32_t policy = 0;
    TSumm dayLimit, checkLimit, monthLimit, monthTurnover, dayTurnover;
};

class TGlobalCredit {
public:
    explicit TGlobalCredit(TCreditModule& module);
    ~TGlobalCredit();
    TGlobalCredit(const TGlobalCredit&) = delete;
    TGlobalCredit& operator=(const TGlobalCredit&) = delete;

    // The folder of Subclients.dbf and Customer.dbf. The answer limit is the
    // module's (TCreditModule::AnswerLimitMs).
    std::string DataFolder = ".";
    // Ends a PIN entry under way (the PIN pad), so that the PIN is asked anew.
    std::function<void()> CancelPinPad;

    void StartMonitor();
    // Offline after a transport error until the monitor finds the server
    // again; without a running monitor, until the module's test period has
    // passed (then the server is asked again).
    bool IsOffline();
    void SetOffline(bool offline);

    // Fills the customer; the answer is empty when the customer is accepted.
    std::string CheckClient(int kind, const std::string& key, TCustomerData& customer);
    // The automat's check. A server refusal answers false; a server answer or
    // the local tables give the validity values, which the caller applies.
    bool CheckClientFull(int kind, const std::string& key, TCreditClientFull& out);
    // After a stored credit sale or return: pay mode 4 moves the local rest
    // and turnovers.
    void UpdateLocalTurnover(int32_t customerId, const std::vector<std::pair<int, double>>& payments,
                             bool isReturn);
    void ResetDayTurnover();

    struct Request;

private:
    // Asks the server through the lookup thread; false when no answer came in time.
    bool AskServer(int kind, const std::string& key, std::shared_ptr<Request>& request);
    std::string LocalLookup(int kind, const std::string& key, TCustomerData& customer, bool& clientActive,
                            double& clientValid, bool& subActive, double& subValid);
    void SaveTurnovers(const TCustomerData& customer);

    class LookupThread;
    class Monitor;
    TCreditModule& module_;
    std::mutex checkLock_;
    std::unique_ptr<LookupThread> lookup_;
    std::unique_ptr<Monitor> monitor_;
    std::atomic<bool> online_{true};
    std::atomic<bool> monitorRunning_{false};
    std::chrono::steady_clock::time_point offlineSince_{};
};
