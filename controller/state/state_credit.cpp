/*
 * Gives the credit module its view of the cash desk by reading the controller's members at the
 * moment of each call. It keeps no copies, so a reloaded configuration or a newly begun receipt
 * shows in the next answer. A member that has not been made yields 0, false or an empty text,
 * which callers must read as unknown. The host holds only a reference, so the controller must
 * outlive it.
 */
#include "controller/state/state_credit.h"

#include <cstdlib>

#include "controller/config/configuration.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"
#include "data/journal/journal.h"
#include "devices/fiscal/fiscal.h"
#include "platform/datetime/datetime.h"
#include "receipt/check.h"
#include "data/policy/policy.h"
#include "links/credit/credit_module.h"

namespace {

class StateCreditHost : public TCreditHost {
public:
    explicit StateCreditHost(TState& s) : s_(s) {}

    // A receipt head whose time is still 0 counts as undated, so the current time stands in for
    // it, as it does with no receipt at all.
    platform::TDateTime ReceiptTime() override {
        return s_.Check && s_.Check->head && s_.Check->head->dateTime != 0 ? s_.Check->head->dateTime
                                                                           : platform::Now();
    }
    int32_t SystemNumber() override {
        // atoi reads leading digits only: "12A" gives 12, and a text without a leading number
        // gives 0, the same answer as without a configuration.
        return s_.Configuration ? static_cast<int32_t>(std::atoi(s_.Configuration->System.c_str())) : 0;
    }
    int32_t OwnDepartmentId() override { return s_.Configuration ? s_.Configuration->OwnDepartId : 0; }
    int32_t MapPayMode(int32_t value) override {
        return s_.Configuration ? s_.Configuration->CardPayMap.MapValue(value) : 0;
    }
    double CurrencyRateByPayMode(int32_t mode) override {
        return s_.Fiscal ? s_.Fiscal->GetCurrencyRateByPayMode(mode) : 0.0;
    }
    std::string PolicyName(int32_t policy) override {
        return s_.DataAccess && s_.DataAccess->Policy ? s_.DataAccess->Policy->GetPolicyName(policy) : std::string();
    }
    std::string MainPayModeName(int32_t payMask) override { return TPolicy::GetMainPayModeName(payMask); }
    std::string PayModeNames(int32_t payMask) override { return TPolicy::GetPayModeNames(payMask); }
    bool IsDataOpened() override { return s_.DataAccess && s_.DataAccess->IsCodeBaseOpen(); }
    std::string JournalFolder() override { return s_.DataAccess ? s_.DataAccess->JournalFolder : std::string(); }
    std::string ShiftName() override {
        try {
            return s_.DataAccess && s_.DataAccess->Journal ? s_.DataAccess->Journal->ShiftName() : std::string();
        } catch (const std::exception&) {
            return std::string();   // no fiscal device to name the shift: nothing to upload
        }
    }
    void WithJournalLock(const std::function<void()>& fn) override {
        // The guard also releases the lock when fn throws. The mutex is recursive, so fn may take
        // JournalLock again on the same thread.
        std::lock_guard<std::recursive_mutex> lock(s_.JournalLock);
        fn();
    }

private:
    TState& s_;
};

}  // namespace

std::unique_ptr<TCreditHost> MakeStateCreditHost(TState& state) { return std::make_unique<StateCreditHost>(state); }
