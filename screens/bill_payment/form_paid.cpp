/*
 * A scanned or typed barcode becomes a pair of goods with amounts, payment and commission, which
 * the controller reads from the public fields once Execute returns true. Keyboard commands and
 * finished scanner lines both arrive in ProcessKey, which leads to ReadBill, ConfirmBill or
 * CancelBill. ReadBill asks the client, fills the fields and sets pending_, which bars another
 * read until the bill is confirmed, refused or cancelled. choosable_ tells ConfirmBill whether the
 * last answer may be paid at all.
 */
#include "screens/bill_payment/form_paid.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "data/tables/code.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "links/paid/paid_object.h"

namespace {

// The first two select the key layouts of the function and digit panels; the third is the regime
// the host is put in after a cancel.
constexpr int kRegimSelectCustomer = 27;
constexpr int kRegimDigit = 18;
constexpr int kRegimStartCheck = 4;
// The client's messages begin with a fixed heading of this many bytes.
constexpr size_t kMessageHeading = 22;

// Strings of the program are in code page 1257 and Qt's are Unicode, so non-ASCII text has to pass
// through these two on its way to or from a widget.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string FromUi(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }
// Literals in this source are UTF-8. L brings them to code page 1257, the form in which the other
// message texts reach ShowInfo.
std::string L(const char* utf8) { return platform::Utf8ToCp1257(utf8); }

// A number as Delphi's FloatToStr writes it: no trailing zeros, "0" for zero.
std::string AmountText(double value) {
    char buf[64];
    // 12.50 gives "12.5" and 0.0 gives "0"; ReadBill relies on the latter to recognise a bill
    // without an amount.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

// The text of a client buffer: up to its terminator, never past its end.
std::string BufferText(const std::vector<char>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

QLineEdit* ShowEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setStyleSheet("QLineEdit { color: lime; background: black; }");
    return e;
}

}  // namespace

int TPaidObjectClient::RegPayment(const std::string& request, char* paymentCode, double* billAmount,
                                  char* commissionCode, double* commissionAmount) {
    return paid_.RegPayment(request, paymentCode, billAmount, commissionCode, commissionAmount);
}
void TPaidObjectClient::GetMsg(int code, char* message) { paid_.GetMsg(code, message); }
std::string TPaidObjectClient::TestBarcode() { return paid_.TestBarcode(); }

// A paidType of 0 matches nothing, so lines whose own type is 0 are not taken for bills. Voided
// lines do not count, which lets a bill be paid again after its line was voided.
bool IsBillInCheck(const TCheck& check, int32_t paidType, const std::string& request) {
    if (paidType == 0 || !check.items) return false;
    for (int i = 0; i < check.items->Count(); ++i) {
        const TCheckItem* item = check.items->Get(i);
        if (!item->deleted && item->code.type == paidType && item->paid && item->paid->barcode == request) return true;
    }
    return false;
}

TFormPaid::TFormPaid(TBillClient& client, TBillPaymentHost& host, TZirCode* goods, TRegimLayoutSource* layouts,
                     QWidget* owner)
    : QDialog(owner), client_(client), host_(host), goods_(goods) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowState(Qt::WindowMaximized);
    textNumber_ = ShowEdit(this);
    respId_ = ShowEdit(this);
    mNos_ = ShowEdit(this);
    mNosCena_ = ShowEdit(this);
    kNos_ = ShowEdit(this);
    kNosCena_ = ShowEdit(this);
    editSumm_ = new QLineEdit(this);

    auto* list = new QFormLayout;
    list->addRow(new QLabel(Ui(L("Rēķinu apmaksa")), this));
    list->addRow("Barkods:", textNumber_);
    list->addRow("Resp:", respId_);
    auto* payment = new QHBoxLayout;
    payment->addWidget(mNos_, 3);
    payment->addWidget(new QLabel("Cena", this));
    payment->addWidget(mNosCena_, 1);
    list->addRow(Ui(L("Maksājums:")), payment);
    auto* commission = new QHBoxLayout;
    commission->addWidget(kNos_, 3);
    commission->addWidget(new QLabel("Cena", this));
    commission->addWidget(kNosCena_, 1);
    list->addRow("Komisijas veids:", commission);
    list->addRow("Summa, Ls:", editSumm_);
    auto* funcPanel = new QWidget(this);
    auto* digitPanel = new QWidget(this);
    digitPanel->setStyleSheet("background: black;");
    auto* keys = new QHBoxLayout;
    keys->addWidget(digitPanel, 1);
    keys->addWidget(funcPanel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(list);
    layout->addLayout(keys, 1);

    // Without layouts, or when building the keyboards throws, digitKeyboard_ can stay null, so it
    // is tested before each use in the other methods.
    if (layouts) {
        try {
            auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
            funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, nullptr, callback, false, layouts);
            digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, nullptr, callback, false, layouts);
            funcKeyboard_->SwitchLayout(kRegimSelectCustomer);
            digitKeyboard_->SwitchLayout(kRegimDigit);
        } catch (const std::exception&) {
            // The form still takes the scanner.
        }
    }
}

TFormPaid::~TFormPaid() = default;

bool TFormPaid::Execute() {
    editSumm_->setFocus();
    return exec() == QDialog::Accepted;
}

// Command 116 is also what WedgeKey sends for a finished scanner line. The result is true for
// unknown commands too, so the caller cannot tell from it whether anything was done.
bool TFormPaid::ProcessKey(int command, const std::string& text) {
    switch (command) {
    case 7:
    case 116: ReadBill(text); break;
    case 16: CancelBill(); break;
    case 62: ConfirmBill(); break;
    default: break;
    }
    return true;
}

// With a digit keyboard the amount is open when the keys are attached to it; without one only the
// read-only flag can tell.
bool TFormPaid::AmountOpen() const { return digitKeyboard_ ? digitKeyboard_->Edit() == editSumm_ : !editSumm_->isReadOnly(); }

void TFormPaid::ReadBill(const std::string& text) {
    if (pending_) {
        ShowInfo(L("Nav apstrādāts priekšpēdējais maksājums"));
        return;
    }
    // The amount of the previous bill must go before the client is asked: ConfirmBill takes any
    // text left in editSumm_ as the amount of the current bill.
    if (digitKeyboard_) digitKeyboard_->SetEdit(nullptr);
    editSumm_->setReadOnly(true);
    editSumm_->clear();
    pending_ = true;
    choosable_ = true;

    std::string request = text;
    const std::string test = client_.TestBarcode();
    // A test barcode from the client replaces the scanned text altogether. The request built here
    // is then the one shown, looked up in the receipt and kept in RequestText.
    if (!test.empty()) request = test + "/" + host_.TimeText() + "/11.91";

    // The client writes up to its buffers' size; they start zero-filled and
    // are read no further than their last byte, whatever it leaves there.
    std::vector<char> payment(TBillClient::kBufferSize, 0), commission(TBillClient::kBufferSize, 0);
    double bill = 10.0, fee = 20.0;
    const int result = client_.RegPayment(request, payment.data(), &bill, commission.data(), &fee);

    textNumber_->setText(Ui(request));
    // A bill of 0 leaves the amount to the cashier, so the field becomes writable and the digit
    // keys are attached to it. With any other amount it stays closed.
    if (AmountText(bill) == "0") {
        editSumm_->setReadOnly(false);
        if (digitKeyboard_) digitKeyboard_->SetEdit(editSumm_);
    }
    std::vector<char> message(TBillClient::kBufferSize, 0);
    client_.GetMsg(result, message.data());
    std::string answer = BufferText(message);
    // A message of 30 bytes leaves its last 8; one shorter than the heading leaves an empty
    // answer.
    answer.erase(0, std::min(answer.size(), kMessageHeading));
    respId_->setText(Ui(answer));

    // Only a registered bill may be paid: 0, or 2 (already registered) for a
    // bill this receipt does not pay yet. Every other answer, negative ones
    // included, is the client's refusal.
    const bool accepted = result == 0 || (result == 2 && !host_.IsBillInReceipt(request));
    // After a refusal the next barcode can be read at once, but OK is turned down until a new read
    // sets choosable_ again.
    if (!accepted) {
        ShowInfo(answer);
        pending_ = false;
        choosable_ = false;
        return;
    }
    PaymentCode = BufferText(payment);
    CommissionCode = BufferText(commission);
    BillAmount = bill;
    CommissionAmount = fee;
    RequestText = request;
    // ShowGoods may overwrite the amount it is given with kRefused, so both amounts have to be
    // assigned before these calls. The names are read back from the fields afterwards and are
    // empty for goods that were not found.
    ShowGoods(PaymentCode, BillAmount, mNos_, mNosCena_);
    ShowGoods(CommissionCode, CommissionAmount, kNos_, kNosCena_);
    PaymentName = FromUi(mNos_->text());
    CommissionName = FromUi(kNos_->text());
}

// A missing goods table counts as a code not found. The amount then becomes kRefused, the mark by
// which ConfirmBill turns the payment down.
void TFormPaid::ShowGoods(const std::string& code, double& amount, QLineEdit* name, QLineEdit* price) {
    if (goods_ && goods_->FindCode(code)) {
        name->setText(Ui(goods_->GetCheckName()));
        price->setText(Ui(AmountText(amount)));
        return;
    }
    ShowInfo(platform::Format(MessageText("CodeNotFound"), {code}));
    name->clear();
    price->clear();
    amount = kRefused;
}

void TFormPaid::ConfirmBill() {
    const std::string refused = L("Šis maksājums nevar būt izvēlets");
    // choosable_ starts true, so OK before any read passes this test and ends in the request for
    // an amount, as PaymentCode is still empty.
    if (!choosable_) {
        ShowInfo(refused);
        return;
    }
    const std::string typed = platform::Trim(FromUi(editSumm_->text()));
    if (!typed.empty()) {
        double amount = 0;
        // A typed text that is no number must not escape into the key
        // handler: it is asked for again.
        if (!platform::TryStrToFloat(typed, amount)) {
            // Leaving here keeps pending_ set: the bill waits for a proper amount, and another
            // barcode is not read meanwhile.
            ShowInfo(L("Ievadiet reķina summu"));
            return;
        }
        mNosCena_->setText(Ui(typed));
        BillAmount = amount;
    }
    // The bill stops being pending even if a message follows. For a bill of 0 with nothing typed,
    // OK asks for the amount; typing 7 and pressing OK again sets BillAmount to 7 and the form can
    // close.
    pending_ = false;
    if (BillAmount == kRefused || CommissionAmount == kRefused) {
        ShowInfo(refused);
    } else if (!PaymentCode.empty() && !CommissionCode.empty() && BillAmount > 0 && CommissionAmount > 0) {
        if (digitKeyboard_) digitKeyboard_->SetEdit(nullptr);
        accept();
    } else {
        ShowInfo(L("Ievadiet reķina summu"));
    }
}

void TFormPaid::CancelBill() {
    pending_ = false;
    // reject() only tells the event loop of exec() to stop, so the keys are detached and the host
    // is back at its start regime before Execute returns false.
    reject();
    if (digitKeyboard_) digitKeyboard_->SetEdit(nullptr);
    host_.SetRegim(kRegimStartCheck);
}

void TFormPaid::SetSummText(const std::string& text) { editSumm_->setText(Ui(text)); }

std::string TFormPaid::FieldText(const char* name) const {
    const std::string n = name;
    const QLineEdit* e = n == "TextNumber" ? textNumber_
                         : n == "RespID"   ? respId_
                         : n == "MNos"     ? mNos_
                         : n == "MNosCena" ? mNosCena_
                         : n == "KNos"     ? kNos_
                         : n == "KNosCena" ? kNosCena_
                         : n == "EditSumm" ? editSumm_
                                           : nullptr;
    return e ? FromUi(e->text()) : std::string();
}

void TFormPaid::keyPressEvent(QKeyEvent* event) {
    // Enter ends a scanner line and is kept from QDialog, which would press a default button with
    // it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        WedgeKey('\r');
        return;
    }
    const std::string text = FromUi(event->text());
    // The cast matters for Latvian letters, whose bytes above 127 would be negative in a signed
    // char and fail the test. Control characters such as Escape go on to QDialog.
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= ' ') {
        WedgeKey(text[0]);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormPaid::WedgeKey(char c) {
    // Up to 41 characters are collected. One more before Enter empties the buffer without starting
    // a read.
    if (c != '\r' && int(wedge_.size()) < kWedgeSize) {
        wedge_ += c;
        return;
    }
    // The buffer is emptied before the command runs, so characters that arrive while it is being
    // handled begin a new line.
    const std::string line = std::move(wedge_);
    wedge_.clear();
    if (c == '\r' && !line.empty()) ProcessKey(116, line);
}
