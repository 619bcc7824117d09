#pragma once
// The automat's own business: the card check of a driver at the automat,
// which puts an automat order on the pump, and the booking of what the pump
// then poured as a receipt of the automat, on the fiscal device and in the
// automat journal (from which the link sends it to the automat).
//
// Both run on the controller link's threads with the fuel lock held; they
// build private receipts and never touch the cashier's.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/amounts/amounts.h"
#include "fuel/automat/automat_booking.h"
#include "fuel/link/automat_services.h"
#include "fuel/model/resumed.h"
#include "receipt/check.h"

class TGlobalCredit;
class TPolicy;
class TZirCode;
struct TCreditClientFull;

namespace FuelSubsystem {

class TPumpAutomat;

// The client a card stands for, as the card check reads it.
struct TAutomatClient {
    TSumm creditRest;
    int32_t payMask = 0;
    std::string pinDigest;          // Base64 of the SHA-1 of the PIN
    std::string clientCode;
    std::string subclientCode;
    double cardValid = 0;           // 0: no limit
    double clientValid = 0;
    bool cardActive = true;
    bool clientActive = true;
    int32_t policy = 0;
    TSumm dayLimit, monthLimit, checkLimit, dayTurnover, monthTurnover;
};

// The card request of a state report in state 3 (from its error-bits byte).
struct TAutomatCardRequest {
    int32_t pump = 0;
    int32_t tank = 0;
    int32_t kind = 0;               // 0 credit card, 1 local card
    std::string card;
    bool hasSum = false;
    TSumm sum;
    std::string pin;
};
// False when the bytes are too short for a card request.
bool ReadAutomatCardRequest(const uint8_t* data, int length, TAutomatCardRequest& out);

// The sum of the signed byte values of every character but the last.
int32_t CharCodeSum(const std::string& text);
// The client code of a local card: CharCodeSum of the text without its last
// 12 characters, as decimal text.
std::string LocalCardClientCode(const std::string& card);
// The PIN against the stored digest; an empty or broken digest never matches.
bool AutomatPinMatches(const std::string& pin, const std::string& digestText);

class TAutomatSaleServices : public TAutomatServices {
public:
    // Books the pump's automat order (see automat_booking.h): made whole
    // first, then registered at the device once, then written to the sale
    // journal and the automat journal once each. A booking that fails on
    // the way is taken up where it stopped at the next report of the
    // filling, or at the next start; each failure is told once in the error
    // log, not at every report.
    bool CompleteAutomatOrder(TPump& pump, int32_t mode) override;
    void ProcessAnswerAskState(TPumpAutomatCommand& slot, const uint8_t* data, int length) override;
    void Forget(TPump& pump) override;
    void SettleKept() override;

    // The card check's answer without sending it; the pump the order went
    // on (when 0) through pumpOut.
    uint8_t CheckCard(TPumpAutomat& automat, const uint8_t* data, int length, TPump*& pumpOut);

    // The credit lookup with its time-out and local fallback; without it
    // every credit card is unknown (9).
    TGlobalCredit* Credit = nullptr;
    // The goods of the fuels and the price policy of the data access.
    TZirCode* Goods = nullptr;
    TPolicy* Policy = nullptr;
    // The folder of Subclients.dbf and Customer.dbf (the card holder of a
    // booked credit sale).
    std::string DataFolder = ".";
    // Wakes the export after a booking.
    std::function<void()> TriggerUpload;

private:
    struct TOpenBooking {
        TAutomatBooking booking;
        // The receipt itself, while this run made it: its stock moves follow
        // its store.
        std::unique_ptr<TCheck> check;
        bool kept = false;      // on disk
        bool written = false;   // both journals hold it
    };
    // The booking of the order, or none when it books nothing (no goods for
    // the fuel, no nozzle or tank): the counter moves on in both cases.
    std::optional<TOpenBooking> Prepare(TPump& pump, int32_t mode, const tagAutomatOrderItemData& order);
    void Send(TAutomatBooking& booking);
    void Write(TOpenBooking& booking);

    // The bookings under way, by pump number, and the failure told last.
    std::map<int32_t, TOpenBooking> open_;
    std::map<int32_t, std::string> told_;
};

}  // namespace FuelSubsystem
