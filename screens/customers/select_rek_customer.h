#pragma once
// The requisites register: buyers with invoice requisites that the cash desk
// keeps itself, the rows of the local customer table whose id is "0". The
// cashier finds, corrects, adds, deletes and chooses one. One behaviour in
// two shells: a modal form for invoices and a frame in the main window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QWidget>

#include "screens/customers/customer_common.h"

class QLineEdit;
class QTableWidget;
class TClButtonEx;
class TFuncKeyboard;
class TRequisiteCustomerHost;

class TSelectRekCustomerView : public QWidget {
public:
    enum : int { RegimCustomerUpdate = 49, RegimDigit = 18, RegimCharKeys = 28 };
    TSelectRekCustomerView(QWidget* owner, TCustomerScreenSettings settings, std::function<void(bool)> finish);
    ~TSelectRekCustomerView() override;

    // The keyboards' callback.
    void ProcessKey(int command, const std::string& text);
    void RefreshRequisites();
    void ShowSelectedRequisites();
    void MoveSelection(int delta);
    void SaveRequisites();
    void AddRequisites();
    void DeleteRequisites();
    int32_t SelectedIid() const { return selectedIid_; }

    std::string GetCode() const;
    std::string GetName() const;
    std::string GetAddress() const;
    std::string GetRegNum() const;
    std::string GetPvn() const;
    std::string GetId() const;

    QTableWidget* Grid;
    QLineEdit *TextCode, *TextName, *TextAddress, *TextRegNum, *TextPvn, *TextPprNum, *TextId, *Display;
    TClButtonEx *ClButtonEx1, *ClButtonEx2, *ClButtonEx3, *ClButtonEx4;
    QWidget *PanelFuncKeyboard, *PanelDigitKeyboard, *PanelCharKeyboard;
    TFuncKeyboard& FuncKeyboard() { return *funcKeyboard_; }

protected:
    // The keys follow their panel's size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A requisite button: an empty display loads the edit's text for
    // editing, a display with text stores it into the edit.
    void EditRequisite(QLineEdit* edit);
    void Filter(int which, const std::string& text);
    void SelectIid(int32_t iid);

    TCustomerScreenSettings settings_;
    std::function<void(bool)> finish_;
    TCustomerFilters filters_;
    int32_t selectedIid_ = 0;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_, digitKeyboard_, charKeyboard_;
};

// The modal shell, for the invoice command.
class TFormSelectRekCustomer : public QDialog {
public:
    TFormSelectRekCustomer(QWidget* owner, TCustomerScreenSettings settings);
    TSelectRekCustomerView* View;
};

// The shell the controller keeps and places in the main window; OK and
// Cancel go to the controller.
class TFrameSelectRekCustomer : public TSelectRekCustomerView {
public:
    TFrameSelectRekCustomer(QWidget* owner, TCustomerScreenSettings settings, TRequisiteCustomerHost& host);
};
