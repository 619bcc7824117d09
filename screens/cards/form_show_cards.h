#pragma once
// The shop's discount cards, read-only: number, discount and the closed mark,
// moved through with large buttons.
#include <QDialog>
#include <string>

class QStatusBar;
class QTableWidget;
class QLabel;
class TClButtonEx;

class TFormShowCards : public QDialog {
    Q_OBJECT
public:
    // dataFolder: the folder of Card.dbf.
    explicit TFormShowCards(const std::string& dataFolder, QWidget* owner = nullptr);

    QTableWidget* Grid() const { return grid_; }
    std::string PositionText() const;
    std::string SortNotice() const;
    void MoveBy(int rows);
    void Home();
    void End();
    void SortBy(int column);

    TClButtonEx *ButtonUp, *ButtonDown, *ButtonPageUp, *ButtonPageDown, *ButtonHome, *ButtonEnd, *ButtonExit;

private:
    void Select(int row);
    void ShowPosition();
    int VisibleRows() const;
    QTableWidget* grid_;
    QLabel* position_;
    QLabel* sortNotice_;
};

// The text of the closed column for a stored value: a closed card (1) is
// marked, an open one is not.
std::string ClosedCaption(const std::string& stored);
