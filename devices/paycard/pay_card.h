#pragma once
// The prepaid-card module link. A prepaid card sold on a receipt is reserved
// when its line is added and the reservation is committed when the receipt is
// completed. The library works asynchronously: a request is started, and the
// library calls the request's completion callback, from any thread, when it
// has finished; the GUI thread waits for that at most 10 seconds.
//
// Every request record (and a commit's reply buffer) is handed to the library
// for as long as the library may write into it: a request that timed out stays
// alive here until its callback comes or the library is unloaded. Each
// request has its own completion, so a callback that comes late for an
// abandoned request cannot end the wait of the next one.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cvpmodule.h"
#include "platform/dynlib/dynlib.h"
#include "receipt/check_item.h"

struct TPayCardTicket;
class TPayCard;

// A reservation, kept by its prepaid-card line as the line's special data.
class TPayCardRequest : public TItemSpecialData {
public:
    explicit TPayCardRequest(std::shared_ptr<TPayCardTicket> ticket) : ticket_(std::move(ticket)) {}
    // The record as the library left it.
    const PayCardRequest& Record() const;

private:
    friend class TPayCard;
    std::shared_ptr<TPayCardTicket> ticket_;
};

class TPayCard {
public:
    // The library's fixed name; tests give another.
    explicit TPayCard(std::string library = "CVPModule");
    virtual ~TPayCard();
    TPayCard(const TPayCard&) = delete;
    TPayCard& operator=(const TPayCard&) = delete;

    // Reads [PayCard] of the given settings file, loads and binds the library
    // when it is not loaded yet (a missing library leaves prepaid cards off)
    // and initialises it. A library without one of its exports raises
    // "PayCardIllegalDll", one that refuses to initialise "PayCardErrorInitialize";
    // both leave it unloaded.
    virtual void LoadConfig(const std::string& settingsPath);
    bool IsLoaded() const { return library_.IsLoaded(); }

    // Reserves the card `secondCode` for the cashier `firstCode` (cut to 10
    // and 20 characters). Raises "PayCardServiceUnavailable" without the
    // library, "PayCardServiceWaitFailed" when the library does not finish in
    // time and "PayCardServiceError" with the library's code and text when it
    // refuses.
    std::unique_ptr<TPayCardRequest> MakeReservation(const std::string& firstCode, const std::string& secondCode);
    // The reservation's result text: the card's amount.
    static std::string GetRequestText(const TPayCardRequest& request);
    // Commits a reservation and answers the library's reply text; raises as
    // MakeReservation does.
    std::string CommitReservation(TPayCardRequest& request);
    // A prepaid-card line where none may be (a return receipt).
    [[noreturn]] static void InvalidOperation();

    // How long a request may take; tests shorten it for requests whose
    // answer is held back.
    void SetWaitLimitMs(int ms) { waitLimitMs_ = ms; }
    static constexpr int DefaultWaitLimitMs = 10000;
    // Requests handed to the library whose callback has not come (tests look).
    int PendingRequests();

private:
    friend struct TPayCardTicket;
    static void Completion(void* argument);

    void Unload();
    void EnsureLoaded() const;
    std::shared_ptr<TPayCardTicket> NewTicket();
    // Waits for the ticket's completion and checks the library's result.
    void Finish(const std::shared_ptr<TPayCardTicket>& ticket, int32_t started);
    void DropFinished();

    CvpInicializeFn inicialize_ = nullptr;
    CvpGetProcessStatusFn getProcessStatus_ = nullptr;
    CvpGetProcessResultFn getProcessResult_ = nullptr;
    CvpGetResultDescriptionFn getResultDescription_ = nullptr;
    CvpMakeReservationFn makeReservation_ = nullptr;
    CvpCommitReservationFn commitReservation_ = nullptr;
    CvpCancelCurCmdFn cancelCurCmd_ = nullptr;
    platform::DynLib library_;
    std::string libraryName_;

    std::mutex lock_;                  // the tickets' finished flags
    std::condition_variable finished_;
    std::vector<std::shared_ptr<TPayCardTicket>> inFlight_;
    int waitLimitMs_ = DefaultWaitLimitMs;
};
