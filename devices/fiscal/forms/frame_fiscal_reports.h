#pragma once
// The panel of the main window on which the cashier chooses the range of a
// periodic fiscal report or a tank report: Z-report numbers or dates. The
// controller fills it from typed commands (a number clears the dates, a date
// the numbers), asks IsValid and passes the values to the report.
#include <QFrame>

#include "platform/datetime/datetime.h"

class QLabel;

class TFrameFiscalReports : public QFrame {
public:
    explicit TFrameFiscalReports(QWidget* parent = nullptr);

    // The text shows the date, or nothing when its day part is 0.
    void SetDateFrom(platform::TDateTime date);
    void SetDateTo(platform::TDateTime date);
    // The text shows the number, or nothing when it is 0 or less.
    void SetNumberFrom(int number);
    void SetNumberTo(int number);
    void Reset();
    void ShowFrame();
    void HideFrame();
    // A number range (from > 0, to >= from), else a date range (from set, to >= from).
    bool IsValid() const;

    platform::TDateTime DateFrom() const { return dateFrom_; }
    platform::TDateTime DateTo() const { return dateTo_; }
    int NumberFrom() const { return numberFrom_; }
    int NumberTo() const { return numberTo_; }
    QLabel* TextNumberFrom() const { return textNumberFrom_; }
    QLabel* TextNumberTo() const { return textNumberTo_; }
    QLabel* TextDateFrom() const { return textDateFrom_; }
    QLabel* TextDateTo() const { return textDateTo_; }

private:
    platform::TDateTime dateFrom_ = 0;
    platform::TDateTime dateTo_ = 0;
    int numberFrom_ = 0;
    int numberTo_ = 0;
    QLabel* textNumberFrom_ = nullptr;
    QLabel* textNumberTo_ = nullptr;
    QLabel* textDateFrom_ = nullptr;
    QLabel* textDateTo_ = nullptr;
};
