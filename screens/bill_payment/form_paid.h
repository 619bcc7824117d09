#pragma once
// The touch form that takes payment of a bill by its barcode: the prepaid
// payments client names the payment and commission goods and their amounts,
// the cashier types the bill amount when the client gives none, and OK hands
// both goods to the controller.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

class QLineEdit;
class TCheck;
class TFuncKeyboard;
class TPaidObject;
class TRegimLayoutSource;
class TZirCode;

// The prepaid payments client as the form calls it.
class TBillClient {
public:
    static constexpr size_t kBufferSize = 1024;
    virtual ~TBillClient() = default;
    // Buffers of kBufferSize bytes each.
    virtual int RegPayment(const std::string& request, char* paymentCode, double* billAmount, char* commissionCode,
                           double* commissionAmount) = 0;
    virtual void GetMsg(int code, char* message) = 0;
    virtual std::string TestBarcode() = 0;
};

class TPaidObjectClient : public TBillClient {
public:
    explicit TPaidObjectClient(TPaidObject& paid) : paid_(paid) {}
    int RegPayment(const std::string& request, char* paymentCode, double* billAmount, char* commissionCode,
                   double* commissionAmount) override;
    void GetMsg(int code, char* message) override;
    std::string TestBarcode() override;

private:
    TPaidObject& paid_;
};

// What the form needs of the controller and the receipt.
class TBillPaymentHost {
public:
    virtual ~TBillPaymentHost() = default;
    // A line of the receipt, not voided, of the paid goods type, already pays
    // this bill.
    virtual bool IsBillInReceipt(const std::string& request) = 0;
    // The controller back to the start of a receipt (after Cancel).
    virtual void SetRegim(int regim) = 0;
    // The time of day as text, for the test request.
    virtual std::string TimeText() = 0;
};

// The receipt's side of IsBillInReceipt.
bool IsBillInCheck(const TCheck& check, int32_t paidType, const std::string& request);

class TFormPaid : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWedgeSize = 41;
    static constexpr double kRefused = 99999;

    TFormPaid(TBillClient& client, TBillPaymentHost& host, TZirCode* goods, TRegimLayoutSource* layouts = nullptr,
              QWidget* owner = nullptr);
    ~TFormPaid() override;

    bool Execute();
    bool ProcessKey(int command, const std::string& text);
    void WedgeKey(char c);

    // What the controller reads after OK.
    std::string PaymentCode, CommissionCode, RequestText, PaymentName, CommissionName;
    double BillAmount = 0, CommissionAmount = 0;

    bool Pending() const { return pending_; }
    bool Choosable() const { return choosable_; }
    bool AmountOpen() const;   // the digit keys type into the amount
    std::string FieldText(const char* name) const;
    void SetSummText(const std::string& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadBill(const std::string& text);
    void ConfirmBill();
    void CancelBill();
    void ShowGoods(const std::string& code, double& amount, QLineEdit* name, QLineEdit* price);

    TBillClient& client_;
    TBillPaymentHost& host_;
    TZirCode* goods_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_, digitKeyboard_;
    bool pending_ = false;
    bool choosable_ = true;
    QLineEdit *textNumber_, *respId_, *mNos_, *mNosCena_, *kNos_, *kNosCena_, *editSumm_;
    std::string wedge_;
};
