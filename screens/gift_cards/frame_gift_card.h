#pragma once
// The gift card's information on a tab of the main window: number, id,
// rest and the amount paid.
#include <QWidget>

class QLabel;

class TFrameGiftCard : public QWidget {
    Q_OBJECT
public:
    explicit TFrameGiftCard(QWidget* owner = nullptr);
    // Shows or hides the control that holds the frame.
    void SetShown(bool shown);

    QLabel *EditCardNum, *EditCardIDs, *EditCardRest, *EditPaySumm;
};
