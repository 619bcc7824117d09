#pragma once
// The operator's fuel price list: the station's fuels with number, name and
// price, the selected fuel in large digits, and the keys to move through the
// list and give the selected fuel a new price. The new price goes to the fuel
// model, which writes it to the fiscal device's fuel view and hands it on to
// the pumps selling that fuel.
#include <QDialog>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QTableWidget;
class TFuelSubsystem;
class TFuncKeyboard;
class TRegimLayoutSource;

class TFormFuel : public QDialog {
public:
    TFormFuel(TFuelSubsystem& model, TRegimLayoutSource* layouts, QWidget* owner = nullptr);
    ~TFormFuel() override;

    // Refills the list from the model (every showing).
    void FillGrid();
    // A function key: 42 closes with Cancel, 173 with OK, 1028 takes the
    // typed text as the selected fuel's price, 106 and 107 move.
    void OnKey(int command, const std::string& text);

    int CurrentRow() const;
    std::string SelectedName() const;
    std::string SelectedPrice() const;
    QTableWidget& Grid() const { return *grid_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowSelected();
    void MoveRow(int step);
    void NewPrice(const std::string& text);

    TFuelSubsystem& model_;
    QTableWidget* grid_ = nullptr;
    QLabel* fuelName_ = nullptr;
    QLabel* price_ = nullptr;
    QLineEdit* display_ = nullptr;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
};
