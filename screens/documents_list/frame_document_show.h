#pragma once
// The stored stock documents of one kind (goods receipts, returns to the
// supplier, inventories, transfers), newest first: open one, delete one not
// sent yet, or go back to the till. Opening and deleting are the
// controller's; the list only shows and asks.
#include <cstdint>
#include <string>

#include <QWidget>

class QLabel;
class QTableWidget;
class TClButtonEx;
class TDocumentHost;
class TDocumentShowHost;
class TZirDataAccess;

class TFrameDocumentShow : public QWidget {
public:
    enum Column { ColNumber, ColDateDoc, ColDate, ColSumm, ColDateSend, ColSortKey, ColumnCount };

    // documentFolder: the folder of the document tables.
    TFrameDocumentShow(QWidget* owner, std::string documentFolder, TDocumentShowHost& host);

    // Fills the list for a document command (53 to 56).
    void ShowDocuments(int command);
    char Kind() const { return kind_; }
    int DocumentType() const { return type_; }
    std::string Title() const;

    // The data rows; the grid's last row is always an empty one.
    int DataRows() const;
    bool IsDataRow(int row) const { return row >= 0 && row < DataRows(); }
    std::string Cell(int row, int column) const;
    void UpdateDocumentButtons(int row);

    void GoToCashClick();
    void StartEditClick();
    void DeleteClick();
    void ScrollUpClick() { Move(-1); }
    void ScrollDownClick() { Move(1); }
    void HomeClick();
    void EndClick();

    QLabel* PanelHead;
    QTableWidget* Grid;
    TClButtonEx *GoToCash, *StartEdit, *Delete, *ScrollUp, *ScrollDown, *Home, *End;

private:
    void Move(int delta);
    void Select(int row);
    std::string SelectedNumber() const;

    std::string folder_;
    TDocumentShowHost& host_;
    char kind_ = '1';
    int type_ = 0;
};

// Deletes the stored document of that number and type (with its delivery
// note) when it has not been sent; false, with nothing touched, for a sent
// document or none of that type. The controller's delete of the list.
bool DeleteUnsentDocument(TZirDataAccess& data, TDocumentHost& host, const std::string& number, uint8_t type);
