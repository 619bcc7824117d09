#pragma once
// The fuel configuration form: the service screen where a technician defines
// the station's fuels, tanks and pumps, and from where the automat
// configuration and the service console are reached. The fuel, tank and pump
// frames edit copies of the fuel model, built anew at every activation, and
// write them into the model with Save. One frame shows at a time, chosen with
// the side keys; Add, Save, "Kasē" and "Izeja" are the function keys.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "screens/fuel/config/fuel_config_frames.h"

class QLineEdit;
class QStackedWidget;
class TFiscal;
class TFuelControlAutomatFrame;
class TFuelControlServiceFrame;
class TFuelSubsystem;
class TFuncKeyboard;
class TRegimLayoutSource;
class TZirCode;

// What the form needs of the program.
struct TFuelConfigContext {
    TFuelSubsystem* model = nullptr;
    TRegimLayoutSource* layouts = nullptr;
    TZirCode* goods = nullptr;          // the service console's receipt lines
    TFiscal* fiscal = nullptr;          // what the automat frame loads
    std::string settingsPath;           // Tapdesk.ini: the receipt head lines
    std::function<void()> rebuildStrip; // the main window's pump strip, built anew
};

class TFormFuelConfig : public QDialog {
public:
    // The frames that the side keys choose.
    enum : uint8_t { FrameNone = 0, FrameFuels = 39, FrameTanks = 40, FramePumps = 41, FrameAutomats = 70 };

    explicit TFormFuelConfig(const TFuelConfigContext& context, QWidget* owner = nullptr);
    ~TFormFuelConfig() override;

    // A key of the form's keyboards with the display's text.
    void OnKey(int command, const std::string& text);
    // The copies from the fuel model again; edits not saved are dropped.
    void BuildEditCopies();

    uint8_t CurrentFrame() const { return current_; }
    QWidget* ShownFrame() const;
    QLineEdit& Display() const { return *display_; }
    TFuelControlFuelFrame& FuelFrame() const { return *fuelFrame_; }
    TFuelControlTankFrame& TankFrame() const { return *tankFrame_; }
    TFuelControlPumpFrame& PumpFrame() const { return *pumpFrame_; }
    TFuelControlServiceFrame& ServiceFrame() const { return *serviceFrame_; }
    TFuelControlAutomatFrame& AutomatFrame() const { return *automatFrame_; }
    // The edit that the digit and character keys type into now.
    QLineEdit* KeyboardEdit() const;
    TFuncKeyboard* FunctionKeyboard() const { return funcKeyboard_.get(); }
    TFuncKeyboard* SideKeyboard() const { return sideKeyboard_.get(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void Place(QWidget* frame);
    void RunKey(int command, const std::string& text);

    TFuelConfigContext context_;
    TFuelConfigCopies copies_;
    uint8_t current_ = FrameNone;
    QLineEdit* display_ = nullptr;
    QStackedWidget* frames_ = nullptr;
    TFuelControlFuelFrame* fuelFrame_ = nullptr;
    TFuelControlTankFrame* tankFrame_ = nullptr;
    TFuelControlPumpFrame* pumpFrame_ = nullptr;
    TFuelControlServiceFrame* serviceFrame_ = nullptr;
    TFuelControlAutomatFrame* automatFrame_ = nullptr;
    std::unique_ptr<TFuncKeyboard> sideKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> charKeyboard_;
};
