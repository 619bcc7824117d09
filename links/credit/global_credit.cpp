/*
 * Checks a credit customer against the server first and the local tables second. A check holds
 * checkLock_, asks IsOffline whether the server is worth trying, and hands a shared Request to the
 * lookup thread through AskServer. A server refusal is final, while silence or a broken link leads
 * to LocalLookup. The online_ flag ties the parts together: checks clear it on a transport error,
 * and the monitor thread or the passing of the test period sets it again. Turnovers from the
 * server are written into the local customer table, and stored sales move them there, so that a
 * later local answer starts from recent figures.
 */
#include "links/credit/global_credit.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>

#include "base/catalogue/messages.h"
#include "data/tables/customer.h"
#include "platform/datetime/datetime.h"
#include "platform/text/text.h"
#include "links/credit/credit_module.h"

// One request to the server and its own answer.
struct TGlobalCredit::Request {
    // Set together with key before Submit hands the request over and not changed afterwards, so
    // the worker reads both without the request's lock.
    int kind = 0;
    std::string key;
    // Guards finished, abandoned, code and customer, which the caller and the lookup thread both
    // touch.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int code = 0;
    TCustomerData customer;
};

// Runs the server lookups one after the other.
class TGlobalCredit::LookupThread : public TMyThread {
public:
    explicit LookupThread(TCreditModule& module) : module_(module) {}
    // The thread must end here, while the queue and this class's DoWork still exist; by the time
    // the base destructor runs, both are gone.
    ~LookupThread() override { StopAndWait(); }

    void Submit(std::shared_ptr<Request> request) {
        {
            std::lock_guard<std::mutex> g(queueLock_);
            queue_.push_back(std::move(request));
        }
        Wake();
    }
    // Nothing queued and nothing under way.
    bool Idle() {
        std::lock_guard<std::mutex> g(queueLock_);
        return queue_.empty() && !running_;
    }

protected:
    // Empties the whole queue in one pass and returns once nothing is left. The shared pointer
    // keeps a request alive even when its caller has already returned.
    bool DoWork() override {
        for (;;) {
            std::shared_ptr<Request> r;
            {
                std::lock_guard<std::mutex> g(queueLock_);
                // Cleared and set under the same lock that guards the queue, so Idle can't see an
                // empty queue while a request just taken from it is about to be sent.
                running_ = false;
                if (queue_.empty()) return true;
                r = queue_.front();
                queue_.pop_front();
                running_ = true;
            }
            {
                std::lock_guard<std::mutex> g(r->lock);
                if (r->abandoned) continue;   // its caller has given up already
            }
            TCustomerData answer;
            const std::string card = r->kind == CreditKeyCard ? r->key : std::string();
            const std::string code = r->kind == CreditKeyCode ? r->key : std::string();
            const std::string part = r->kind == CreditKeyCardPart ? r->key : std::string();
            // Called without the request's lock. The waiting caller has to take that lock again to
            // return from wait_for, so holding it here would keep the caller stuck for as long as
            // the server hangs.
            const int result = module_.LookupClient("", card, code, part, &answer);
            std::lock_guard<std::mutex> g(r->lock);
            r->finished = true;
            r->code = result;
            r->customer = std::move(answer);
            r->done.notify_all();
        }
    }

private:
    TCreditModule& module_;
    std::mutex queueLock_;
    std::deque<std::shared_ptr<Request>> queue_;
    bool running_ = false;
};

// Puts the result of each connection test straight into online_: a success ends an offline period
// and a failure begins one. It leaves offlineSince_ alone, which counts only while no monitor
// runs.
class TGlobalCredit::Monitor : public TMyThread {
public:
    Monitor(TCreditModule& module, std::atomic<bool>& online) : module_(module), online_(online) {}
    ~Monitor() override { StopAndWait(); }

protected:
    bool DoWork() override {
        online_ = module_.TestConnection();
        return true;
    }
    int32_t WaitTime() override { return module_.TestConnectionPeriod; }

private:
    TCreditModule& module_;
    std::atomic<bool>& online_;
};

namespace {

// The two tables of one lookup: the key is searched in sub, and the Idclient found there leads to
// the row in client.
struct LocalTables {
    TZirSubclients sub;
    TZirCustomer client;
};

TSumm Amount(double x) {
    TSumm s;
    s.FromDouble(x);
    return s;
}

}  // namespace

// The lookup thread starts at once because every server check depends on it; the monitor is only
// created here and waits for StartMonitor.
TGlobalCredit::TGlobalCredit(TCreditModule& module)
    : module_(module), lookup_(std::make_unique<LookupThread>(module)),
      monitor_(std::make_unique<Monitor>(module, online_)) {
    lookup_->Resume();
}

// Both threads are ended before any member is destroyed. Left to the normal order, online_ would
// go before monitor_, whose thread writes to it.
TGlobalCredit::~TGlobalCredit() {
    monitor_.reset();
    lookup_.reset();
}

// From here on IsOffline no longer lifts the offline state by itself and leaves that to the
// monitor.
void TGlobalCredit::StartMonitor() {
    monitorRunning_ = true;
    monitor_->Resume();
}

// Besides answering, this may switch back to online. With a period of 10000 and no monitor, a call
// 9 seconds after the error still returns true, while one after 10 seconds sets online_ and
// returns false, so the next check tries the server.
bool TGlobalCredit::IsOffline() {
    if (online_) return false;
    // Without the monitor nobody would ever find the server again.
    if (!monitorRunning_ &&
        std::chrono::steady_clock::now() - offlineSince_ >= std::chrono::milliseconds(module_.TestConnectionPeriod))
        online_ = true;
    return !online_;
}

void TGlobalCredit::SetOffline(bool offline) {
    // Stamped before the flag is cleared, so that whoever sees the flag down measures from this
    // failure. A repeated failure starts the period anew.
    if (offline) offlineSince_ = std::chrono::steady_clock::now();
    online_ = !offline;
}

// Both callers hold checkLock_, so no second check can slip in between Idle and Submit. On true
// the request is finished and its code still has to be judged; on false its answer must not be
// used.
bool TGlobalCredit::AskServer(int kind, const std::string& key, std::shared_ptr<Request>& request) {
    request = std::make_shared<Request>();
    request->kind = kind;
    request->key = key;
    if (!module_.Answering()) {
        // Not waited for; sent all the same when the server has nothing else
        // of ours, so that its return is noticed.
        if (lookup_->Idle()) lookup_->Submit(request);
        return false;
    }
    lookup_->Submit(request);
    std::unique_lock<std::mutex> g(request->lock);
    // The condition is tested before waiting too, so an answer that arrived before this line is
    // not missed, and a chance wake-up does not end the wait.
    request->done.wait_for(g, std::chrono::milliseconds(module_.AnswerLimitMs.load()),
                           [&] { return request->finished; });
    if (!request->finished) {
        // Set while the request's lock is held: the worker either sees it and skips the call, or
        // is already calling and fills a request that nobody reads.
        request->abandoned = true;
        module_.NotAnsweredInTime();
        return false;
    }
    return true;
}

// Returns an empty text on success. The customer and the validity values are written only after
// both rows are found, so a "not found" leaves them as the caller set them. A kind outside the
// three known ones finds nothing.
std::string TGlobalCredit::LocalLookup(int kind, const std::string& key, TCustomerData& c, bool& clientActive,
                                       double& clientValid, bool& subActive, double& subValid) {
    const std::string notFound = MessageText("KeyClientNotFound");
    LocalTables t;
    try {
        t.sub.Open(DataFolder);
    } catch (const std::exception&) {
        return notFound;
    }
    bool found = false;
    if (kind == CreditKeyCard) found = t.sub.LocateIntcard(key);
    if (kind == CreditKeyCode) found = t.sub.LocateCode(key);
    if (kind == CreditKeyCardPart) found = t.sub.FindByCardEnd(key);
    if (!found) return notFound;
    t.client.Open(DataFolder);
    t.client.OpenIfExists();
    // The customer table keeps its id as text.
    const std::string clientId = std::to_string(t.sub.GetFieldValue("Idclient").AsInteger());
    if (!t.client.IsActive() || !t.client.Locate("id", platform::Variant(clientId))) return notFound;

    auto s = [&](const char* f) { return t.sub.GetFieldValue(f); };
    auto k = [&](const char* f) { return t.client.GetFieldValue(f); };
    subActive = s("Active").AsBool();
    // 0 stands for "no date" here and for clientValid, and the check then applies no expiry.
    subValid = s("Valid_date").IsNull() ? 0.0 : s("Valid_date").AsDateTime();
    c.card.key = std::to_string(s("idcard").AsInt64());
    c.card.number = std::to_string(s("numbercard").AsInt64());
    c.card.pays = s("Payments").AsInteger();
    c.payMask = c.card.pays;
    c.subclientId = s("Id").AsInteger();
    c.subclientCode = platform::TrimRight(s("Code").AsString());
    c.monthLimit = Amount(s("Limit_month").AsFloat());
    c.dayLimit = Amount(s("Limit_day").AsFloat());
    c.checkLimit = Amount(s("Limit_check").AsFloat());
    c.note = platform::TrimRight(s("Note").AsString());
    c.pinDigest = platform::TrimRight(s("Pincode").AsString());
    // A non-zero Price_policy_c means that the customer's own policy applies; otherwise the one on
    // the subclient's row does.
    c.policy = s("Price_policy_c").AsInteger() != 0 ? k("c_policy").AsInteger() : s("Price_policy").AsInteger();
    clientActive = k("cred_active").AsBool();
    clientValid = k("cred_valid").IsNull() ? 0.0 : k("cred_valid").AsDateTime();
    c.id = static_cast<int32_t>(std::strtol(k("id").AsString().c_str(), nullptr, 10));
    c.name = platform::TrimRight(k("name").AsString());
    c.regCode.SetText(platform::TrimRight(k("reg_num").AsString()));
    c.address = platform::TrimRight(k("addr").AsString());
    c.creditRest = Amount(k("credrest").AsFloat());
    c.code = platform::TrimRight(k("Code").AsString());
    c.daySales = Amount(k("dayturnover").AsFloat());
    c.monthSales = Amount(k("monthturnover").AsFloat());
    if (TCreditHost* host = module_.Host()) {
        c.policyName = host->PolicyName(c.policy);
        c.allowedPaysText = host->PayModeNames(c.payMask);
        c.creditText = host->MainPayModeName(c.payMask);
    }
    return std::string();
}

// Overwrites the local figures with the server's absolute values. A customer without a local row
// is skipped, not added.
void TGlobalCredit::SaveTurnovers(const TCustomerData& c) {
    TZirCustomer client;
    client.Open(DataFolder);
    client.OpenIfExists();
    if (!client.IsActive() || !client.Locate("id", platform::Variant(std::to_string(c.id)))) return;
    client.Table().Edit();
    client.SetFieldValue("credrest", platform::Variant(static_cast<double>(c.creditRest.AsFloat())));
    client.SetFieldValue("dayturnover", platform::Variant(static_cast<double>(c.daySales.AsFloat())));
    client.SetFieldValue("monthturnover", platform::Variant(static_cast<double>(c.monthSales.AsFloat())));
    client.Post();
    client.Close();
}

std::string TGlobalCredit::CheckClient(int kind, const std::string& key, TCustomerData& customer) {
    // These defaults let a server answer through the validity rules below; only LocalLookup
    // replaces them with real values.
    bool clientActive = true, subActive = true;
    double clientValid = 0, subValid = 0;
    std::string answer;
    {
        std::lock_guard<std::mutex> g(checkLock_);
        bool local = true;
        if (!IsOffline()) {
            std::shared_ptr<Request> request;
            if (AskServer(kind, key, request)) {
                std::lock_guard<std::mutex> r(request->lock);
                // Codes 100, 101, 102 and 104 leave local set, so the tables answer in this same
                // check. A negative code becomes "0", and any other non-zero code becomes its text
                // without a local lookup.
                if (request->code >= 0 && TCreditModule::IsTransportError(request->code)) {
                    SetOffline(true);
                } else {
                    local = false;
                    answer = request->code < 0 ? std::string("0") : TCreditModule::ResultText(request->code);
                    if (request->code == 0) {
                        customer = request->customer;
                        SaveTurnovers(customer);
                    }
                }
            }
        }
        if (local) answer = LocalLookup(kind, key, customer, clientActive, clientValid, subActive, subValid);
    }
    // Runs after checkLock_ is released, as does the CancelPinPad callback. The first rule broken
    // gives the text, the client's before the subclient's; a date equal to now still passes.
    if (answer.empty()) {
        const double now = platform::Now();
        if (!clientActive)
            answer = "Client not active";
        else if (clientValid != 0 && clientValid < now)
            answer = "Client is expired";
        else if (!subActive)
            answer = "Subclient not active";
        else if (subValid != 0 && subValid < now)
            answer = "Subclient is expired";
    }
    if (!customer.pinDigest.empty()) {
        customer.pin.clear();
        if (CancelPinPad) CancelPinPad();
    }
    return answer;
}

// Needs a local row even when the server has accepted the customer, and answers false without one.
// True does not mean valid: inactive or expired customers come back with their flags and dates.
// Unlike CheckClient, it does not store the server's turnovers.
bool TGlobalCredit::CheckClientFull(int kind, const std::string& key, TCreditClientFull& out) {
    TCustomerData record;
    std::lock_guard<std::mutex> g(checkLock_);
    if (!IsOffline()) {
        std::shared_ptr<Request> request;
        if (AskServer(kind, key, request)) {
            std::lock_guard<std::mutex> r(request->lock);
            if (request->code >= 0 && TCreditModule::IsTransportError(request->code)) {
                SetOffline(true);
            } else if (request->code != 0) {
                // Blocked, over the limit, unknown: the server's word stands.
                return false;
            } else {
                record = request->customer;
            }
        }
    }
    // The validity values come from the local tables in every case.
    TCustomerData local;
    bool clientActive = false, subActive = false;
    double clientValid = 0, subValid = 0;
    if (!LocalLookup(kind, key, local, clientActive, clientValid, subActive, subValid).empty()) return false;
    // Both ids at 0 mean that no server answer was taken over, so the whole record comes from the
    // tables.
    if (record.id == 0 && record.subclientId == 0) record = local;
    out.creditRest = record.creditRest;
    out.payMask = record.payMask;
    out.pinDigest = record.pinDigest;
    out.clientCode = record.code;
    out.subclientCode = record.subclientCode;
    out.clientValidDate = clientValid;
    out.subclientValidDate = subValid;
    out.clientCreditActive = clientActive;
    out.subclientActive = subActive;
    out.policy = record.policy;
    out.dayLimit = record.dayLimit;
    out.checkLimit = record.checkLimit;
    out.monthLimit = record.monthLimit;
    out.monthTurnover = record.monthSales;
    out.dayTurnover = record.daySales;
    return true;
}

// Changes the stored figures by the amount paid. With payments of 30 in mode 4 and 5 in mode 1, a
// sale takes a rest of 100 to 70 and a day turnover of 20 to 50; the matching return brings back
// 100 and 20. With nothing in mode 4 the table isn't opened.
void TGlobalCredit::UpdateLocalTurnover(int32_t customerId, const std::vector<std::pair<int, double>>& payments,
                                        bool isReturn) {
    double sum = 0;
    for (const auto& [mode, amount] : payments)
        if (mode == 4) sum += amount;
    if (sum == 0) return;
    TZirCustomer client;
    client.Open(DataFolder);
    client.OpenIfExists();
    if (!client.IsActive() || !client.Locate("id", platform::Variant(std::to_string(customerId)))) return;
    const double sign = isReturn ? -1.0 : 1.0;
    client.Table().Edit();
    client.SetFieldValue("credrest", platform::Variant(client.GetFieldValue("credrest").AsFloat() - sign * sum));
    client.SetFieldValue("dayturnover",
                         platform::Variant(client.GetFieldValue("dayturnover").AsFloat() + sign * sum));
    client.SetFieldValue("monthturnover",
                         platform::Variant(client.GetFieldValue("monthturnover").AsFloat() + sign * sum));
    client.Post();
    client.Close();
}

// Only the day figure is cleared; the month turnover and the credit rest stay.
void TGlobalCredit::ResetDayTurnover() {
    TZirCustomer client;
    client.Open(DataFolder);
    client.OpenIfExists();
    if (!client.IsActive()) return;
    client.ForEachRecord(
        [&](void*, void*) {
            client.Table().Edit();
            client.SetFieldValue("dayturnover", platform::Variant(0.0));
            client.Post();
            return true;
        },
        nullptr, nullptr);
    client.Close();
}
