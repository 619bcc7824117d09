#pragma once
// The barcode form: binds one barcode the shop does not know to a goods
// code. The controller fills it with the scanned barcode, shows it modally
// and, when it ends with OK, sells the goods code it returns.
#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableWidget>

#include "ui/widgets/clbuttonex.h"
#include "data/documents/barcode_document.h"

class TFuncKeyboard;
class TRegimLayoutSource;
class TTableDocumentGrid;
class TZirDataAccess;

enum : int { RegimBarcodeAddKeys = 71 };

class TFrameBarcode : public QDialog {
    Q_OBJECT
public:
    TFrameBarcode(QWidget* parent, TZirDataAccess& data, TDocumentHost& host, TRegimLayoutSource* layouts,
                  TDocumentBarcodeItems::SelectCode selectCode);
    ~TFrameBarcode() override;

    void AddBarcode(const std::string& barcode);
    bool ProcessKey(int command, const std::string& text);
    void SetCode(const std::string& code);
    void SaveDocument();
    const std::string& ResultCode() const { return resultCode_; }
    TDocumentBarcodeItems& Items() { return *items_; }

    QGroupBox* DocumentType;
    QLineEdit* Display;
    QWidget* PanelFuncKeyboard;
    QWidget* PanelDigitKeyboard;
    QWidget* PanelCharKeyboard;
    QWidget* PanelPluKeyboard;
    QTableWidget* Grid;
    TClButtonEx* End;

    TFuncKeyboard* FuncKeyboard() const { return funcKeyboard_.get(); }

private:
    void CreateKeyboards(TRegimLayoutSource* layouts);

    std::unique_ptr<TFuncKeyboard> digitKeyboard_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_;
    std::unique_ptr<TFuncKeyboard> charKeyboard_;
    std::unique_ptr<TTableDocumentGrid> gridAdapter_;
    std::unique_ptr<TDocumentBarcodeItems> items_;
    TDocumentBarcodeItems::SelectCode selectCode_;
    std::string resultCode_;
};
