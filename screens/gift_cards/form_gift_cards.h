#pragma once
// The touch form in which a gift card is read from the credit server and
// checked before it is sold or topped up (sale mode) or used to pay (pay
// mode); in pay mode an accepted card becomes a held payment of the receipt.
#include <QDialog>
#include <memory>
#include <string>

#include "receipt/sale_links.h"
#include "links/credit/credit_module.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class TFuncKeyboard;
class TRegimLayoutSource;

// What the form needs of the credit module, the credit link and the receipt.
class TGiftCardService {
public:
    virtual ~TGiftCardService() = default;
    // The server's answer: empty when the card was found, else its message.
    virtual std::string GiftCardInfo(tagGiftCardInfo& info) = 0;
    virtual bool IsOffline() = 0;
    virtual bool IsGiftCardInCheck(int32_t id, const std::string& number) = 0;
    virtual void AddGiftCard(const tagGiftCard& card) = 0;
    virtual bool IsReturnReceipt() = 0;
    virtual double MaxGiftCardSumm() = 0;
    virtual bool GiftCardRestAdd() = 0;
};

// The service over the credit module and its link monitor; the receipt's
// kind comes from the caller.
class TCreditGiftCardService : public TGiftCardService {
public:
    TCreditGiftCardService(TCreditModule& module, std::function<bool()> isOffline, std::function<bool()> isReturn)
        : module_(module), isOffline_(std::move(isOffline)), isReturn_(std::move(isReturn)) {}
    std::string GiftCardInfo(tagGiftCardInfo& info) override { return module_.GiftCardInfo(info); }
    bool IsOffline() override { return isOffline_ && isOffline_(); }
    bool IsGiftCardInCheck(int32_t id, const std::string& number) override {
        return module_.IsGiftCardInCheck(id, number);
    }
    void AddGiftCard(const tagGiftCard& card) override { module_.GiftCards.push_back(card); }
    bool IsReturnReceipt() override { return isReturn_ && isReturn_(); }
    double MaxGiftCardSumm() override { return module_.MaxGiftCardSumm; }
    bool GiftCardRestAdd() override { return module_.GiftCardRestAdd; }

private:
    TCreditModule& module_;
    std::function<bool()> isOffline_, isReturn_;
};

class TFormGiftCards : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWedgeSize = 41;
    static constexpr size_t kCardNumberSize = 40;
    enum Mode { ModeSale = 1, ModePay = 2 };

    TFormGiftCards(TGiftCardService& service, TRegimLayoutSource* layouts = nullptr, QWidget* owner = nullptr);
    ~TFormGiftCards() override;

    // Sale mode, shown modally: true on OK; the amount sold is GetSummText().
    bool ExecuteSale();
    std::string GetSummText() const;
    void SetSummText(const std::string& text);
    // Pay mode, shown modally: empty when the payment was added to the
    // receipt's held gift-card payments, else why not.
    std::string ExecutePay(const std::string& amountText);

    // The two halves of the modal runs, for callers that drive the form
    // themselves.
    void Prepare(Mode mode, const std::string& amountText = {});
    std::string FinishPay();

    bool ProcessKey(int command, const std::string& text);
    void WedgeKey(char c);
    void WedgeTick();

    // The card the last pay run held for the payment (id 0 and no number
    // when it held none).
    const tagGiftCard& HeldCard() const { return held_; }
    const tagGiftCardInfo& Card() const { return info_; }
    bool CardRead() const { return cardRead_; }
    std::string FieldText(const char* name) const;
    const std::string& ResultText() const { return result_; }

    // However the dialog is left without OK (the cancel key, Esc, the
    // window closed), it is the form's cancel.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadGiftCard();
    void ConfirmGiftCard();
    void CancelGiftCard();
    void Refuse(const std::string& text);

    TGiftCardService& service_;
    bool cardRead_ = false;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_, digitKeyboard_;
    Mode mode_ = ModeSale;
    std::string result_;
    std::string payAmount_;
    tagGiftCardInfo info_;
    tagGiftCard held_;

    QLabel* lblInfo_;
    QLineEdit *textNumber_, *textIds_, *textRest_, *textDate1_, *textDate2_, *editSumm_;
    QCheckBox *cbActive_, *cbSold_;
    QTimer* secondTimer_;
    std::string wedge_;
    int wedgeTicks_ = 0;
};

// The receipt's gift-card sale through the form: true on OK with the sale
// filled in (the card number no longer than the card's field); otherwise the
// form's result text.
bool SellGiftCardWithForm(TFormGiftCards& form, TGiftCardSale& sale, std::string& error);
