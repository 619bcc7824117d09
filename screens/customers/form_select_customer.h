#pragma once
// The buyer of a receipt: picked from the local customer list or typed, and
// in the shop profile that keeps its clients centrally, created or corrected
// in the central client database as well as in the local table.
#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>

#include "screens/customers/customer_common.h"

class QLineEdit;
class QTableWidget;
class TClButtonEx;
class TFuncKeyboard;

class TFormSelectCustomer : public QDialog {
public:
    enum : uint8_t { ModeSelect = 0, ModeInCard = 1, ModeOrder = 2 };
    // Regims whose pages the keyboards show.
    enum : int { RegimSelectCustomer = 27, RegimSelectCustomerInCard = 33, RegimDigit = 18, RegimCharKeys = 28 };

    TFormSelectCustomer(QWidget* owner, uint8_t mode, TCustomerScreenSettings settings);
    ~TFormSelectCustomer() override;

    void SetCustomer(const std::string& id, const std::string& code, const std::string& name,
                     const std::string& address, const std::string& regNum, const std::string& pprNum);
    std::string GetId() const;
    std::string GetCode() const;
    std::string GetName() const;
    std::string GetAddress() const;
    std::string GetRegNum() const;
    std::string GetPprNum() const;

    // The keyboards' callback.
    bool ProcessKey(int command, const std::string& text);

    void RefreshCustomers();
    void ShowSelectedCustomer();
    void MoveCustomerRow(int delta);
    void ButtonNewClick();
    void InsertCustomer();
    void SaveCustomer();
    bool NewCustomerPending() const { return newCustomer_; }
    const TCustomerFilters& Filters() const { return filters_; }

    QTableWidget* Grid;
    QLineEdit *TextId, *TextCode, *TextName, *TextAddress, *TextRegNum, *TextPprNum, *Display;
    TClButtonEx *ButtonKods, *ButtonName, *ButtonAdres, *ButtonReg, *ButtonPpr, *ButtonNew;
    QWidget *PanelFuncKeyboard, *PanelDigitKeyboard, *PanelCharKeyboard;
    TFuncKeyboard& FuncKeyboard() { return *funcKeyboard_; }
    TFuncKeyboard& DigitKeyboard() { return *digitKeyboard_; }
    TFuncKeyboard& CharKeyboard() { return *charKeyboard_; }

protected:
    // The keys follow their panel's size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Transfer(QLineEdit* target);
    void Filter(int which, const std::string& text);
    // The row whose code is exactly `code` becomes the selected one.
    void LocateCode(const std::string& code, const std::string& id);
    // The central client database through the desk's link (or the form's own).
    ShopClient Central();

    uint8_t mode_;
    TCustomerScreenSettings settings_;
    TCustomerFilters filters_;
    bool newCustomer_ = false;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_, digitKeyboard_, charKeyboard_;
    std::unique_ptr<TCentralLink> ownLink_;
};

// A customer number as the client tables store it: digits only, at most
// nine of them, with blanks around tolerated. False for anything else.
bool ParseCustomerNumber(const std::string& text, int32_t& value);
