#pragma once
// The automat frame of the fuel configuration: the automats table as an edit
// grid (number, name, active, channel, receipt and Z counters, the pumps an
// automat serves), saved back whole, and the loads that give the automat of
// the picked row the station's pumps, fuels, taxes, pay types, receipt head
// and fiscal identity, and set or read its working time. Each load waits on
// the GUI thread, without the fuel lock, for the automat's answer, which the
// controller link hands over on its own thread.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "fuel/link/automat_command.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class TFiscal;
class TFuelSubsystem;

namespace FuelSubsystem {
class TPumpAutomat;
class TPumpAutomatCommand;
}  // namespace FuelSubsystem

struct tagPumpAutomatVat {
    int32_t number = 0;
    TPercent rate;
};
struct tagPumpAutomatPayType {
    int32_t mode = 0;
    std::string name;
};
using TPumpAutomatVats = std::vector<tagPumpAutomatVat>;
using TPumpAutomatPayTypes = std::vector<tagPumpAutomatPayType>;

// A receipt head line for the automat: its attribute and text.
struct TAutomatHeadLine {
    int attribute = 0;
    std::string text;
};
// The "CHECKHEAD" keys of [Fiscal] in file order ("attribute|text"), then
// the identity line of the device.
std::vector<TAutomatHeadLine> ReadHeadLines(const std::string& settingsPath, const std::string& identityCode);
// 0x10, the attribute as the automat reads it, " " text CR LF, per line.
std::vector<uint8_t> BuildHeadBlock(const std::vector<TAutomatHeadLine>& lines);
// Attribute bits 2, 4, 5 and 7 become the automat's 0x08, 0x01, 0x02 and 0x10.
uint8_t HeadAttributeToAutomat(int attribute);

class TFuelControlAutomatFrame : public QWidget {
public:
    // display: the configuration form's display, which the edit keys read and empty.
    TFuelControlAutomatFrame(TFuelSubsystem& model, TFiscal* fiscal, std::string settingsPath, QLineEdit* display,
                             QWidget* owner = nullptr);
    ~TFuelControlAutomatFrame() override;

    void Fill();
    void AddAutomat(const std::string& text);
    void Save();

    // The edit keys (the current row).
    void NameClick();
    void ActiveClick();
    void ChannelClick();
    void CheckClick();
    void PumpClick();
    void AllClearClick();
    void AllSetClick();
    void MoveRow(int delta);
    void StartClick();
    void EndClick();
    // The loads; each tells "Loaded" or "NOT Loaded" (Get: only a failure).
    void LoadPumpsClick();
    void LoadFuelClick();
    void LoadTaxClick();
    void LoadPaysClick();
    void LoadHeadClick();
    void LoadFiscalClick();
    void SetTimeClick();
    void GetTimeClick();

    // The completion of every command; runs on a controller link thread.
    void OnCommandDone(int32_t result);

    QTableWidget& Grid() const { return *grid_; }
    std::string StartText() const;
    std::string EndText() const;
    const TPumpAutomatVats& Vats() const { return vats_; }
    const TPumpAutomatPayTypes& PayTypes() const { return payTypes_; }
    // How long a load waits for the automat (ms); tests shorten it.
    int WaitMs = 10000;

private:
    std::string TakeDisplay();
    void SetRow(int row, const std::vector<std::string>& cells);
    void AddEmptyRow();
    int LastAutomatRow() const;
    FuelSubsystem::TPumpAutomat* CurrentAutomat() const;
    FuelSubsystem::TPumpAutomatCommand* CommandOf(FuelSubsystem::TPumpAutomat& automat) const;
    // Queues one command (build answers what Queue answered) and waits.
    template <class Build>
    bool Exchange(Build build, bool waitWhenRefused);
    void Tell(bool ok);

    TFuelSubsystem& model_;
    TFiscal* fiscal_;
    std::string settingsPath_;
    QLineEdit* display_;
    QTableWidget* grid_ = nullptr;
    QLabel* start_ = nullptr;
    QLabel* end_ = nullptr;
    TPumpAutomatVats vats_;
    TPumpAutomatPayTypes payTypes_;

    // The answer of the command waited for now (each command has its own).
    std::shared_ptr<FuelSubsystem::TAutomatAnswer> event_;
};
