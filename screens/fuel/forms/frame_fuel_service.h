#pragma once
// The service frame of the fuel configuration: a hidden console (shown by a
// double click on its right edge) with which a service technician mends a
// pump's unpaid fillings by hand:
//   CLEAR;pump;nozzle;slot    empties the slot (1 to 4) when it is that nozzle's
//   FULL;pump;nozzle;litres   a finished filling into a free slot
//   ORDER;pump;nozzle;litres  a prepaid order into a free slot, and its cash
//                             receipt in the sale journal (not on the device)
// Fields are separated by ';'; the command is not case-sensitive.
#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class TFuelSubsystem;
class TZirCode;

class TFuelControlServiceFrame : public QWidget {
public:
    // goods: the goods table the ORDER receipt's line is looked up in.
    TFuelControlServiceFrame(TFuelSubsystem& model, TZirCode* goods, QWidget* owner = nullptr);

    // The result text; an error is shown ("SystemError") and answers "".
    std::string RunCommand(const std::string& line);
    void ShowConsole();
    bool ConsoleShown() const;
    QLineEdit& Input() const { return *input_; }
    QLineEdit& Output() const { return *output_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::string ClearSlot(const std::vector<std::string>& f);
    std::string AddFilling(const std::vector<std::string>& f, bool order);

    TFuelSubsystem& model_;
    TZirCode* goods_;
    QLineEdit* input_ = nullptr;
    QLineEdit* output_ = nullptr;
    QPushButton* enter_ = nullptr;
};

// At most 10 fields; the tenth ends at the next ';' and the rest is dropped.
std::vector<std::string> SplitServiceFields(const std::string& line);
