#pragma once
// The customer of the current receipt on a tab of the main window: the
// requisites, the credit limits and turnovers, and the customer card.
#include <QWidget>

class QLabel;
class QTabWidget;
class TClientInfoSource;

class TFrameClientInfo : public QWidget {
public:
    TFrameClientInfo(QWidget* owner, TClientInfoSource& source);

    // With true fills the fields from the receipt's customer; either way
    // shows or hides the control that holds the frame (the texts stay).
    void ShowClient(bool show);

    QTabWidget* PageControl1;
    QLabel *ClientCode, *ClientName, *ClientAddress, *ClientRegCode, *FuelCode, *FuelMemo;
    QLabel *textMonthLimit, *textMonthSales, *textDayLimit, *textDaySales, *textCheckLimit, *textCredRest, *AutoCredit;
    QLabel *CardNumber, *CardDiscount, *LabelCardDiscount, *textPolicyName, *textPaysName, *textBonus;

private:
    TClientInfoSource& source_;
};
