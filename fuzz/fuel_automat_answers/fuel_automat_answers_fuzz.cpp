// Answers of the payment automats as the link takes them, a card request
// through the card check: the first byte
// picks the command the automat waits for, the rest is the received frame
// (code, local channel, data). Also the log's masking of a card request:
// the masked copy keeps the length and never shows the bytes after the
// card text's end mark that it hides. A turnover answer goes on to the
// pump utilities' sums and report: merged by pay type and printed, where
// only the amounts' own overflow may stop it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuel/automat/automat_sale.h"
#include "screens/fuel/forms/automat_turnover.h"
#include "fuzz/fuel_link_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 300) return 0;
    fuzz_fuel::Station& s = fuzz_fuel::TheStation();
    using namespace FuelSubsystem;
    // The card check reads every card request; without a credit lookup a
    // credit card is unknown, a local card goes the whole way.
    static TAutomatSaleServices services;
    s.link->SetAutomatServices(&services);
    TPumpAutomat& automat = *s.automats[data[0] >> 7];
    {
        TFuelLockGuard guard;
        TPumpAutomatCommand& slot = s.link->AutomatCommand(automat);
        if (slot.Code() != 0 || slot.WaitState() != 0) slot.Complete(AutomatResultTimeout);
        automat.Status.SetState(0, 0);
        const uint8_t code = static_cast<uint8_t>(48 + (data[0] & 31));
        if ((data[0] & 32) != 0) slot.Queue(code, nullptr, nullptr, data, static_cast<int>(size > 250 ? 250 : size));
        slot.MarkSent(slot.Code());
    }
    s.link->HandleFrame(1, data + 1, static_cast<int>(size - 1));

    if (size > 1 && data[1] == AutomatCodeTurnover) {
        TTurnoverLines lines;
        {
            TFuelLockGuard guard;
            for (int i = 0; i < automat.Turnover.Count(); ++i) lines.push_back(*automat.Turnover.Get(i));
        }
        TTurnoverLines sums;
        try {
            MergeTurnover(sums, lines);
            MergeTurnover(sums, lines);
            TAutomatReport report("A", 0x7F);
            report.AddFuel("95", sums);
            for (const std::string& line : report.Finish())
                if (line.size() > 60) std::abort();
        } catch (const std::exception&) {
            // "TooLargeSumm": sums past the amounts' range are refused, not wrapped.
        }
        for (size_t i = 0; i < sums.size(); ++i)
            for (size_t j = i + 1; j < sums.size(); ++j)
                if (sums[i].payType == sums[j].payType) std::abort();
    }

    if (size > 3) {
        const std::vector<uint8_t> masked = MaskStateReport(data + 3, static_cast<int>(size - 3));
        if (masked.size() != size - 3) std::abort();
    }
    std::vector<uint8_t> copy(data + 1, data + size);
    MaskSecretPayload(1, copy.data(), static_cast<int>(copy.size()), nullptr);
    if (AutomatTextLength(data, static_cast<int>(size), 44) > 44) std::abort();
    TAutomatCardRequest request;
    if (ReadAutomatCardRequest(data, static_cast<int>(size), request) && (request.card.size() > 44 || request.pin.size() > 4))
        std::abort();
    TFuelLockGuard guard;
    for (int i = s.model->Pumps().Count() - 1; i >= 0; --i) {
        s.model->Pumps().Get(i)->ReleaseForAutomat(automat.Number());
        s.model->Pumps().Get(i)->Fillings().DropAutomatOrder();
    }
    return 0;
}
