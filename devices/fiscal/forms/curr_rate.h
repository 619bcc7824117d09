#pragma once
// The full-screen form on which the cashier sees the fiscal device's foreign
// currencies (up to three) with their rates and changes a rate. The device
// refuses a change for a currency that already has turnover in the shift;
// the form then says that the rate changes only after a Z report.
//
// Keys (the keyboards' callback, Command): 42 Cancel, 173 OK, 106 and 107
// the previous and next row, 1028 change the selected row's rate to the
// typed value. An error while a command runs is shown and the form stays.
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "base/amounts/amounts.h"

class QLabel;
class QLineEdit;
class QTableWidget;
class TFiscal;
class TFuncKeyboard;
class TRegimLayoutSource;

// One row: the currency number (1..3), the device's name for it, its rate.
struct CurrencyItem {
    int number = 0;
    std::string code;
    TPriceBuy rate;
};
using TCurrencyItems = std::vector<CurrencyItem>;

class TCurrRate : public QDialog {
public:
    // Without a device the program's device is used; without a layout source
    // the keyboards stay empty (keys then reach the form through Command).
    explicit TCurrRate(QWidget* parent = nullptr, TFiscal* device = nullptr, TRegimLayoutSource* layouts = nullptr);
    ~TCurrRate() override;

    // Rereads the enabled currencies from the device and shows them.
    void LoadRates();
    // Asks, then sets the selected currency's rate to the typed value.
    void ChangeRate(const std::string& typed);
    void Command(int command, const std::string& typed);

    const TCurrencyItems& Items() const { return items_; }
    // The selected data row (0 = first), -1 when there is none.
    int SelectedRow() const { return selected_; }
    QTableWidget* Grid() const { return grid_; }
    QLabel* CodeLabel() const { return textFuelName_; }
    QLabel* RateLabel() const { return textPrice_; }
    QLineEdit* Display() const { return display_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFiscal& Device();
    void Select(int row);
    void ShowSelected();

    TFiscal* device_;
    TRegimLayoutSource* layouts_;
    TCurrencyItems items_;
    int selected_ = -1;
    bool keyboardsFailed_ = false;
    QTableWidget* grid_ = nullptr;
    QLabel* textFuelName_ = nullptr;
    QLabel* textPrice_ = nullptr;
    QLineEdit* display_ = nullptr;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
};
