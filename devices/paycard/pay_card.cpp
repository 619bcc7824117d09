#include "devices/paycard/pay_card.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"

// One request record handed to the library, with what it points to.
struct TPayCardTicket {
    PayCardRequest record{};
    std::unique_ptr<char[]> reply;   // a commit's reply buffer
    TPayCard* owner = nullptr;
    bool finished = false;           // under the owner's lock
};

namespace {

// A text the library wrote, read no further than its buffer.
std::string Bounded(const char* text, size_t size) { return text ? std::string(text, strnlen(text, size)) : ""; }

// The longest result description that is read from the library.
constexpr size_t DescriptionLimit = 1024;

[[noreturn]] void Raise(const char* key) { throw platform::Exception(MessageText(key)); }

}  // namespace

const PayCardRequest& TPayCardRequest::Record() const { return ticket_->record; }

TPayCard::TPayCard(std::string library) : libraryName_(std::move(library)) {}

TPayCard::~TPayCard() { Unload(); }

void TPayCard::LoadConfig(const std::string& settingsPath) {
    platform::IniFile ini(settingsPath);
    if (!library_.IsLoaded()) {
        if (!library_.Load(libraryName_)) return;   // no module: prepaid cards are off
        inicialize_ = library_.Function<CvpInicializeFn>("InicializeCVP");
        getProcessStatus_ = library_.Function<CvpGetProcessStatusFn>("GetProcessStatus");
        getProcessResult_ = library_.Function<CvpGetProcessResultFn>("GetProcessResult");
        getResultDescription_ = library_.Function<CvpGetResultDescriptionFn>("GetResultDescription");
        makeReservation_ = library_.Function<CvpMakeReservationFn>("MakeReservation");
        commitReservation_ = library_.Function<CvpCommitReservationFn>("CommitReservation");
        cancelCurCmd_ = library_.Function<CvpCancelCurCmdFn>("CancelCurCmd");
        if (!inicialize_ || !getProcessStatus_ || !getProcessResult_ || !getResultDescription_ || !makeReservation_ ||
            !commitReservation_ || !cancelCurCmd_) {
            Unload();
            Raise("PayCardIllegalDll");
        }
    }
    const int32_t terminalId = ini.ReadInteger("PayCard", "TerminalId", 0);
    const std::string text = ini.ReadString("PayCard", "String", "");
    const std::string server = ini.ReadString("PayCard", "server", "");
    const int32_t timeout = ini.ReadInteger("PayCard", "Timeout", 30000);
    const int32_t printerWidth = ini.ReadInteger("PayCard", "PrinterWidth", 40);
    const int32_t log = ini.ReadInteger("PayCard", "Log", 1) != 0 ? 1 : 0;
    if (inicialize_(terminalId, text.c_str(), server.c_str(), timeout, printerWidth - 1, log) == 0) {
        Unload();
        Raise("PayCardErrorInitialize");
    }
}

void TPayCard::Unload() {
    // The library ends its work when it is unloaded; only then is no request
    // record in its hands any more.
    library_.Unload();
    inicialize_ = nullptr;
    getProcessStatus_ = nullptr;
    getProcessResult_ = nullptr;
    getResultDescription_ = nullptr;
    makeReservation_ = nullptr;
    commitReservation_ = nullptr;
    cancelCurCmd_ = nullptr;
    std::lock_guard<std::mutex> g(lock_);
    inFlight_.clear();
}

void TPayCard::EnsureLoaded() const {
    if (!IsLoaded()) Raise("PayCardServiceUnavailable");
}

void TPayCard::Completion(void* argument) {
    auto* ticket = static_cast<TPayCardTicket*>(argument);
    if (!ticket || !ticket->owner) return;
    TPayCard* owner = ticket->owner;
    // Notified under the lock: once the waiter can see the flag, this thread
    // touches nothing of the owner any more, so the owner may go at once.
    std::lock_guard<std::mutex> g(owner->lock_);
    ticket->finished = true;
    owner->finished_.notify_all();
}

void TPayCard::DropFinished() {
    std::lock_guard<std::mutex> g(lock_);
    inFlight_.erase(std::remove_if(inFlight_.begin(), inFlight_.end(),
                                   [](const std::shared_ptr<TPayCardTicket>& t) { return t->finished; }),
                    inFlight_.end());
}

int TPayCard::PendingRequests() {
    DropFinished();
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(inFlight_.size());
}

std::shared_ptr<TPayCardTicket> TPayCard::NewTicket() {
    auto ticket = std::make_shared<TPayCardTicket>();
    ticket->owner = this;
    ticket->record.completion = &TPayCard::Completion;
    ticket->record.completionArgument = ticket.get();
    return ticket;
}

void TPayCard::Finish(const std::shared_ptr<TPayCardTicket>& ticket, int32_t started) {
    int32_t result = started;
    if (started == 0) {
        std::unique_lock<std::mutex> g(lock_);
        const bool done =
            finished_.wait_for(g, std::chrono::milliseconds(waitLimitMs_), [&] { return ticket->finished; });
        if (!done) {
            g.unlock();
            cancelCurCmd_();
            // The library may still write into the record and call back: the
            // ticket stays in flight until then.
            Raise("PayCardServiceWaitFailed");
        }
        g.unlock();
        result = getProcessResult_();
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), ticket), inFlight_.end());
    }
    if (result != 0) {
        const std::string description = Bounded(getResultDescription_(result), DescriptionLimit);
        throw platform::Exception(platform::FormatV(MessageText("PayCardServiceError"), result, description));
    }
}

std::unique_ptr<TPayCardRequest> TPayCard::MakeReservation(const std::string& firstCode,
                                                           const std::string& secondCode) {
    EnsureLoaded();
    DropFinished();
    auto ticket = NewTicket();
    PayCardRequest& record = ticket->record;
    std::memcpy(record.firstCode, firstCode.data(), std::min(firstCode.size(), sizeof record.firstCode));
    std::memcpy(record.secondCode, secondCode.data(), std::min(secondCode.size(), sizeof record.secondCode));
    record.reply = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        inFlight_.push_back(ticket);
    }
    Finish(ticket, makeReservation_(&record));
    return std::make_unique<TPayCardRequest>(ticket);
}

std::string TPayCard::GetRequestText(const TPayCardRequest& request) {
    return Bounded(request.Record().resultText, sizeof request.Record().resultText);
}

std::string TPayCard::CommitReservation(TPayCardRequest& request) {
    EnsureLoaded();
    DropFinished();
    // The commit gets a record of its own, a copy of the reservation's: an
    // earlier commit of the same card that timed out may still be in the
    // library's hands.
    auto ticket = NewTicket();
    std::memcpy(&ticket->record, &request.Record(), offsetof(PayCardRequest, reply));
    ticket->record.reserved = request.Record().reserved;
    ticket->reply = std::make_unique<char[]>(PAYCARD_REPLY_SIZE);
    ticket->record.reply = ticket->reply.get();
    {
        std::lock_guard<std::mutex> g(lock_);
        inFlight_.push_back(ticket);
    }
    Finish(ticket, commitReservation_(&ticket->record));
    return Bounded(ticket->reply.get(), PAYCARD_REPLY_SIZE);
}

void TPayCard::InvalidOperation() { Raise("PayCardInvalidOperation"); }
