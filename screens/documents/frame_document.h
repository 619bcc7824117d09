#pragma once
// The touch-screen editor of a stock document: goods receipt, return to
// supplier, inventory and transfer. The controller places it over the
// receipt panel while a document is open and forwards its commands here.
#include <memory>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QWidget>

#include "ui/widgets/clbuttonex.h"
#include "data/documents/document.h"
#include "devices/barman/barman_link.h"
#include "screens/documents/document_editor_host.h"

class TFuncKeyboard;
class TPluKeyboard;
class TRegimLayoutSource;
class TZirDataAccess;

// The grid widget behind a document (texts cross to UTF-8 here).
class TTableDocumentGrid : public TDocumentGrid {
public:
    explicit TTableDocumentGrid(QTableWidget* table) : table_(table) {}
    int RowCount() const override;
    void SetRowCount(int rows) override;
    std::string Cell(int column, int row) const override;
    void SetCell(int column, int row, const std::string& text) override;
    int Row() const override;
    void SetRow(int row) override;
    void FitRowHeight(int row, int column) override;
    void SetDefaultRowHeight(int row) override;

private:
    QTableWidget* table_;
};

// Regims of the keyboards this frame shows.
enum : int { RegimDocumentKeys = 13, RegimDocumentReadOnlyKeys = 14, RegimDigitKeys = 18, RegimCharKeys = 28 };

class TFrameDocument : public QWidget {
    Q_OBJECT
public:
    // The bar-system client is configured by the caller (it reads the
    // settings file) and owned by the frame; null for none.
    TFrameDocument(QWidget* parent, TZirDataAccess& data, TDocumentEditorHost& host, TRegimLayoutSource* layouts,
                   std::unique_ptr<TBarman> barman = nullptr);
    ~TFrameDocument() override;

    void SetKind(char kind);
    bool LoadDocument(const std::string& number);
    bool IsBlank() const;
    bool IsClosed() const;
    bool ProcessKey(int command, const std::string& text);

    // The head buttons' clicks, with the text typed on the digit keyboard.
    void EnterNumber(const std::string& text);
    void EnterDate(const std::string& text);
    void EnterSumm(const std::string& text);
    void EnterQuantity(const std::string& text);
    void EnterHeadQuantity(const std::string& text);
    void EnterDepart(const std::string& text);
    void ImportFromBarman();
    void SetPluVisible(bool show);
    // Reloads the PLU keyboard (after a data import) and shows its keys.
    void ShowPluKeyboard();
    // The frame got the focus: a frame whose keyboards failed closes itself.
    void FrameEnter();

    // Where the inventory's printout text is read from.
    std::string InventTextFile = "invent.txt";

    TDocument& Document() { return *document_; }
    char Kind() const { return kind_; }
    bool KeyboardError() const { return error_; }
    // True while a saved document waits for its journal record or printout
    // (a retry only finishes those; the document takes no changes meanwhile).
    bool PrintPending() const { return pending_ != nullptr; }

    // Components (the original form's names).
    QGroupBox* DocumentType;
    TClButtonEx* ButtonNumber;
    TClButtonEx* ButtonDate;
    TClButtonEx* ButtonSumm;
    TClButtonEx* ButtonQuantity;
    TClButtonEx* ButtonDepart;
    QLabel* DocumentNumber;
    QLabel* DocumentDate;
    QLabel* DocumentSumm;
    QLabel* DocumentQuantity;
    QLabel* DepartName;
    QLabel* CurrentSumm;
    QLineEdit* Display;
    QWidget* PanelFuncKeyboard;
    QWidget* PanelDigitKeyboard;
    QWidget* PanelKeyboards;
    QWidget* PanelCharKeyboard;
    QWidget* PanelPluKeyboard;
    QTableWidget* Grid;
    QWidget* PanelNavigation;
    TClButtonEx* ScrollDown;
    TClButtonEx* ScrollUp;
    TClButtonEx* Home;
    TClButtonEx* End;
    TClButtonEx* ButtonShowPlu;
    TClButtonEx* ButtonBarman;

    TFuncKeyboard* FuncKeyboard() const { return funcKeyboard_.get(); }
    TPluKeyboard* PluKeyboard() const { return pluKeyboard_.get(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct PendingSave;

    void BuildForm();
    void CreateKeyboards();
    void LoadKeyboardLayout(TFuncKeyboard& keyboard, int regim);
    void EnterBarcode(const std::string& text);
    void EnterCode(const std::string& text);
    void EnterReturnQuantity(const std::string& text);
    void MatchBarcode(const std::string& text);
    void DeleteLine();
    void Save();
    void SaveChecked();
    void Cancel();
    void Validate();
    void MakeInventoryNumber();
    std::vector<std::string> PrintoutText();
    void FinishSave();
    void ClearFrame();
    void ShowHead();
    void ShowCurrentSumm();
    void UpdateControls();
    void AddQuantityAfterParse(const BarcodeParseResult* result);
    void BarcodeNotFound(const std::string& text, bool prompt, bool beep);
    // True, with the cashier told why, while a save waits to be finished.
    bool RefusedWhileSaving();
    void GridResize();
    void SetText(QLabel* label, const std::string& text);
    std::string Text(const QLabel* label) const;
    std::string ReadDigits();

    TZirDataAccess& data_;
    TDocumentEditorHost& host_;
    TRegimLayoutSource* layouts_;
    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
    std::unique_ptr<TFuncKeyboard> charKeyboard_;
    std::unique_ptr<TPluKeyboard> pluKeyboard_;
    std::unique_ptr<TBarman> barman_;
    bool error_ = false;
    std::unique_ptr<TTableDocumentGrid> gridAdapter_;
    std::unique_ptr<TDocument> document_;
    char kind_ = '1';
    std::unique_ptr<PendingSave> pending_;
};
