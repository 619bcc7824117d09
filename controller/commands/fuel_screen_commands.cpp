/*
 * Opens the four back-room fuel screens by command number and claims nothing while the state has
 * no fuel subsystem. Run picks the screen, and each path ends in Show, the one place where a
 * dialog's result reaches the controller's regim. The tank and price forms stay in members between
 * showings, while the other two live on the stack and get callbacks that read the state when
 * called.
 */
#include "controller/commands/fuel_screen_commands.h"

#include <QDialog>
#include <QPointer>

#include "controller/commands/document_commands.h"
#include "controller/state/sman.h"
#include "controller/state/state.h"
#include "controller/config/configuration.h"
#include "screens/fuel/forms/form_day_night.h"
#include "screens/fuel/forms/form_fuel_price.h"
#include "screens/fuel/forms/form_pump_utils.h"
#include "screens/fuel/forms/form_tank.h"
#include "fuel/model/fuel_subsystem.h"
#include "screens/fuel/pump_strip.h"

namespace {

class TFuelScreenCommands : public TCommandGroup {
public:
    explicit TFuelScreenCommands(TState& state) : state_(state) {}
    // A QPointer turns null when its form is destroyed elsewhere, so these deletes free only what
    // still exists, and deleting null does nothing.
    ~TFuelScreenCommands() override {
        delete fuelForm_.data();
        delete tankForm_.data();
    }

    // True means the command was taken, also when the cashier cancels the screen. False leaves it
    // unhandled.
    bool Run(int command, const std::string&) override {
        if ((command != 1020 && command != 1021 && command != 161 && command != 177) || !state_.FuelSubsystem)
            return false;
        if (command == 161) return OpenDayNight();
        if (command == 177) return OpenPumpUtils();
        if (command == 1020) {
            if (!tankForm_) tankForm_ = new TFormTank(*state_.FuelSubsystem, &state_.Layouts, state_.MainWindowWidget());
            tankForm_->Activate();
            Show(*tankForm_);
            return true;
        }
        if (!fuelForm_) fuelForm_ = new TFormFuel(*state_.FuelSubsystem, &state_.Layouts, state_.MainWindowWidget());
        // The form is kept between showings, so its grid is filled again each time, or it would
        // still show the rows of the last opening.
        fuelForm_->FillGrid();
        Show(*fuelForm_);
        return true;
    }

private:
    // A new screen for each showing, freed after it.
    bool OpenDayNight() {
        // The callback looks up the logged-in cashier at each call, so no login is fixed when the
        // form is made.
        TState* state = &state_;
        TFormDayNight form(*state_.FuelSubsystem, &state_.Layouts,
                           [state] {
                               return state->Sman && state->Sman->IsLoggedIn() &&
                                      state->RoleValueMatches("servis_code", state->Sman->Code);
                           },
                           state_.MainWindowWidget());
        Show(form);
        return true;
    }
    bool OpenPumpUtils() {
        TFormPumpUtils::THost host;
        if (state_.Configuration) host.automatMask = state_.Configuration->AutomatMask;
        TState* state = &state_;
        // The strip and the subsystem are looked up at each call, and an index past the last pump
        // is ignored before Get is reached.
        host.pumpChanged = [state](int index) {
            if (state->PumpStrip && state->FuelSubsystem && index < state->FuelSubsystem->Pumps().Count())
                state->PumpStrip->RefreshPump(index, state->FuelSubsystem->Pumps().Get(index));
        };
        TFormPumpUtils form(*state_.FuelSubsystem, &state_.Layouts, std::move(host), state_.MainWindowWidget());
        Show(form);
        return true;
    }
    void Show(QDialog& form) {
        if (RunModalForm(form) == QDialog::Rejected) state_.SetRegim(regStartCheck);
    }

    TState& state_;
    QPointer<TFormFuel> fuelForm_;
    QPointer<TFormTank> tankForm_;
};

}  // namespace

std::unique_ptr<TCommandGroup> MakeFuelScreenCommands(TState& state) {
    return std::make_unique<TFuelScreenCommands>(state);
}
