#pragma once
// The fuel, tank and pump frames of the fuel configuration form. Each edits
// copies of the fuel model's items in a grid: the technician picks a row with
// the arrow keys, types a value on the form's display and touches the field's
// key; Add makes a new model item with the typed number, Save writes every
// copy into the fuel model (and through it into the fiscal device's fuel
// view). Copy i of a list always stands for item i of the model's list.
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "base/amounts/amounts.h"
#include "base/common/items.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class TFuelSubsystem;

struct TFuelItem {
    int32_t number = 0;
    std::string name;
    TFuelPrice price;
    int32_t decimals = 0;
    int32_t department = 0;
    uint8_t locked = 0;
    uint8_t changed = 0;
    std::string code;
};

struct TTankItem {
    int32_t number = 0;
    std::string name;
    double minimum = 0;
    double maximum = 0;
    int32_t fuel = 0;
    float quantity = 0;   // no source in the model: shown as 0
    uint8_t locked = 0;
    uint8_t changed = 0;
};

struct TPumpItem {
    std::array<int32_t, 8> tanks{};   // tank of nozzles 1 to 8, 0 = no nozzle
    int32_t decimals = 0;
    int32_t channel = 0;
    int32_t regime = 0;   // no source in the model: shown as 0
    int32_t number = 0;
    uint8_t changed = 0;
    TQuantity minimumOrder;
    TQuantity maximumOrder;
};

using TPumpItems = TItems<TPumpItem>;
using TFuelItems = TItems<TFuelItem>;
using TTankItems = TItems<TTankItem>;

// The copy lists of the form, shared with its frames.
struct TFuelConfigCopies {
    TPumpItems pumps;
    TFuelItems fuels;
    TTankItems tanks;
};

// Empties the lists and copies the model's fuels, pumps and tanks in list order.
void BuildEditCopies(TFuelSubsystem& model, TFuelConfigCopies& copies);

// What the frames share: the model, the copies, the form's display (read and
// emptied by every edit key) and a grid helper.
class TFuelConfigFrameBase : public QWidget {
public:
    TFuelConfigFrameBase(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display, QWidget* owner);

    // The picked copy of the main grid (-1 on the empty row).
    int Picked() const;
    QTableWidget& Grid() const { return *grid_; }

protected:
    // The display's text (code page 1257); the display is emptied.
    std::string TakeDisplay();
    QTableWidget* MakeGrid(const QStringList& columns, int narrowColumn);
    QPushButton* MakeKey(const char* caption, std::function<void()> action);
    // Rows of copies, the heading apart, and one empty row; picks `pick`.
    static void FillRows(QTableWidget& grid, int count, const std::function<QStringList(int)>& row, int pick);
    static void MoveRow(QTableWidget& grid, int step);
    static int PickedIn(const QTableWidget& grid, int count);

    TFuelSubsystem& model_;
    TFuelConfigCopies& copies_;
    QLineEdit* display_;
    QTableWidget* grid_ = nullptr;
};

class TFuelControlFuelFrame : public TFuelConfigFrameBase {
public:
    TFuelControlFuelFrame(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display, QWidget* owner = nullptr);
    void Refill();
    void AddFuel(const std::string& text);
    void SaveFuels();

    void NameClick();
    void PriceClick();
    void DecimalsClick();
    void DepartmentClick();
    void CodeClick();
    void FuelScrollUpClick() { MoveRow(*grid_, -1); }
    void FuelScrollDownClick() { MoveRow(*grid_, 1); }

private:
    void Redraw(int row);
};

class TFuelControlTankFrame : public TFuelConfigFrameBase {
public:
    TFuelControlTankFrame(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display, QWidget* owner = nullptr);
    void Refill();
    void AddTank(const std::string& text);
    void SaveTanks();

    void NameClick();
    void MinClick();
    void MaxClick();
    void SelectFuelClick();
    void TankScrollUpClick() { MoveRow(*grid_, -1); }
    void TankScrollDownClick() { MoveRow(*grid_, 1); }
    void FuelScrollUpClick() { MoveRow(*fuelGrid_, -1); }
    void FuelScrollDownClick() { MoveRow(*fuelGrid_, 1); }
    QTableWidget& FuelGrid() const { return *fuelGrid_; }

private:
    void Redraw(int row);
    QTableWidget* fuelGrid_ = nullptr;
};

class TFuelControlPumpFrame : public TFuelConfigFrameBase {
public:
    // rebuildStrip: the main window's pump strip is built anew (after a pump
    // was added or the pumps saved), so it shows what the model holds now.
    TFuelControlPumpFrame(TFuelSubsystem& model, TFuelConfigCopies& copies, QLineEdit* display,
                          std::function<void()> rebuildStrip, QWidget* owner = nullptr);
    void Refill();
    void AddPump(const std::string& text);
    void SavePumps();

    // Nozzle k (1 to 8) draws from the tank picked in the tank grid.
    void NozzleClick(int k);
    void ClearClick();
    void DecimalsClick();
    void ChannelClick();
    void MinOrderClick();
    void MaxOrderClick();
    void PumpScrollUpClick() { MoveRow(*grid_, -1); }
    void PumpScrollDownClick() { MoveRow(*grid_, 1); }
    void FuelScrollUpClick() { MoveRow(*tankGrid_, -1); }
    void FuelScrollDownClick() { MoveRow(*tankGrid_, 1); }
    QTableWidget& TankGrid() const { return *tankGrid_; }

private:
    void Redraw(int row);
    QTableWidget* tankGrid_ = nullptr;
    std::function<void()> rebuildStrip_;
};
