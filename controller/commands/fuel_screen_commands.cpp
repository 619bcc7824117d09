#include "controller/commands/fuel_screen_commands.h"

#include <QDialog>
#include <QPointer>

#include "controller/commands/document_commands.h"
#include "controller/state/state.h"
#include "fuel/forms/form_fuel_price.h"
#include "fuel/forms/form_tank.h"
#include "fuel/model/fuel_subsystem.h"

namespace {

class TFuelScreenCommands : public TCommandGroup {
public:
    explicit TFuelScreenCommands(TState& state) : state_(state) {}
    ~TFuelScreenCommands() override {
        delete fuelForm_.data();
        delete tankForm_.data();
    }

    bool Run(int command, const std::string&) override {
        if ((command != 1020 && command != 1021) || !state_.FuelSubsystem) return false;
        if (command == 1020) {
            if (!tankForm_) tankForm_ = new TFormTank(*state_.FuelSubsystem, &state_.Layouts, state_.MainWindowWidget());
            tankForm_->Activate();
            Show(*tankForm_);
            return true;
        }
        if (!fuelForm_) fuelForm_ = new TFormFuel(*state_.FuelSubsystem, &state_.Layouts, state_.MainWindowWidget());
        fuelForm_->FillGrid();
        Show(*fuelForm_);
        return true;
    }

private:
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
