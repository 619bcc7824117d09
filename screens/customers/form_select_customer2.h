#pragma once
// The buyer's requisites typed straight in, without a customer list: code,
// name, address and registration number, one edit at a time, moved between
// with the up and down keys.
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "screens/customers/customer_common.h"

class QLineEdit;
class TFuncKeyboard;

class TFormSelectCustomer2 : public QDialog {
public:
    enum : int { RegimSelectCustomer = 27, RegimDigit = 18, RegimCharKeys = 28 };
    TFormSelectCustomer2(QWidget* owner, TRegimLayoutSource* layouts = nullptr);
    ~TFormSelectCustomer2() override;

    // The id text and the sixth text (delivery-note number) are kept and
    // handed back unchanged; the other four fill the edits.
    void SetCustomer(const std::string& id, const std::string& code, const std::string& name,
                     const std::string& address, const std::string& regNum, const std::string& sixth);
    std::string GetCode() const;
    std::string GetName() const;
    std::string GetAddress() const;
    std::string GetRegNum() const;
    const std::string& GetId() const { return id_; }
    const std::string& GetPprNum() const { return sixth_; }

    void ProcessKey(int command, const std::string& text);
    void FormActivate() { SelectField(0); }
    void SelectField(int delta);
    int CurrentField() const { return current_; }
    QLineEdit* CurrentEdit() const { return edits_[current_]; }

    QLineEdit *TextCode, *TextName, *TextAddress, *TextRegNum;
    QWidget *PanelFuncKeyboard, *PanelDigitKeyboard, *PanelCharKeyboard;
    TFuncKeyboard& FuncKeyboard() { return *funcKeyboard_; }
    TFuncKeyboard& CharKeyboard() { return *charKeyboard_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // All three keyboards type into the edit.
    void BindKeyboards(QLineEdit* edit);

    std::string id_, sixth_;
    std::vector<QLineEdit*> edits_;
    int current_ = 1;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_, digitKeyboard_, charKeyboard_;
};
