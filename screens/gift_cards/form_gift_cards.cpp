/*
 * Runs a modal dialog that reads a gift card and ends either with a sale amount or with a payment
 * held through the service. Scanned characters gather in wedge_, a finished line becomes command
 * 116, and ReadGiftCard asks the service and leaves the verdict in result_ and cardRead_.
 * ConfirmGiftCard closes the dialog only when that verdict and the typed sum are good. Prepare has
 * to come before a run, since it sets the mode and clears the state that ConfirmGiftCard and
 * FinishPay read.
 */
#include "screens/gift_cards/form_gift_cards.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "ui/keyboards/func_keyboard.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"

namespace {

constexpr int kRegimSelectCustomer = 27;
constexpr int kRegimDigit = 18;

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }
std::string FromUi(const QString& text) { return platform::Utf8ToCp1257(text.toStdString()); }

// An amount as a two-decimal price in cents; 0 when the text is no number.
long long Cents(const std::string& text) {
    double value = 0;
    // The bound keeps value * 100 well inside a long long, as llround gives nothing dependable for
    // a value that does not fit. So 12.5 gives 1250, and 2e12 counts as 0.
    if (!platform::TryStrToFloat(platform::Trim(text), value) || !std::isfinite(value) || std::fabs(value) > 1e12)
        return 0;
    return std::llround(value * 100.0);
}

// The same day so many months later, or the month's last day when it is shorter.
platform::TDateTime IncMonth(platform::TDateTime date, int months) {
    const platform::DateParts d = platform::DecodeDate(date);
    // Months are counted from zero so that the division carries into the year. For 30 November
    // plus 3, m is 10 + 3 = 13, so the year grows by 1, the month is 13 % 12 + 1 = 2 and the day
    // is cut to February's last. The sum must not be negative, as C++ division rounds toward zero.
    const int m = d.month - 1 + months;
    const int year = d.year + m / 12;
    const int month = m % 12 + 1;
    return platform::EncodeDate(year, month, std::min<int>(d.day, platform::DaysInMonth(year, month)));
}

QLineEdit* ShowEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setStyleSheet("QLineEdit { color: lime; background: black; }");
    return e;
}

}  // namespace

TFormGiftCards::TFormGiftCards(TGiftCardService& service, TRegimLayoutSource* layouts, QWidget* owner)
    : QDialog(owner), service_(service) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowState(Qt::WindowMaximized);
    lblInfo_ = new QLabel(this);
    textNumber_ = ShowEdit(this);
    textIds_ = ShowEdit(this);
    textRest_ = ShowEdit(this);
    textDate1_ = ShowEdit(this);
    textDate2_ = ShowEdit(this);
    cbActive_ = new QCheckBox(Ui(platform::Utf8ToCp1257("Aktīva")), this);
    cbSold_ = new QCheckBox(Ui(platform::Utf8ToCp1257("Pārdota")), this);
    cbActive_->setEnabled(false);
    cbSold_->setEnabled(false);
    editSumm_ = new QLineEdit(this);

    auto* cardList = new QFormLayout;
    cardList->addRow(lblInfo_);
    cardList->addRow("Numurs:", textNumber_);
    cardList->addRow("ID:", textIds_);
    cardList->addRow("Atlikums, Ls:", textRest_);
    cardList->addRow(cbActive_, cbSold_);
    cardList->addRow(QString::fromUtf8("Pārd. datums:"), textDate1_);
    cardList->addRow(QString::fromUtf8("Derīga līdz:"), textDate2_);
    cardList->addRow("Summa, Ls:", editSumm_);
    auto* funcPanel = new QWidget(this);
    auto* digitPanel = new QWidget(this);
    digitPanel->setStyleSheet("background: black;");
    auto* keys = new QHBoxLayout;
    keys->addWidget(digitPanel, 1);
    keys->addWidget(funcPanel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(cardList);
    layout->addLayout(keys, 1);

    // The keyboards are optional: with no layouts both pointers stay null. Their callback captures
    // this, which holds because the form owns them and destroys them before the panels, which the
    // QDialog base deletes with its other children.
    if (layouts) {
        try {
            auto callback = [this](int command, const std::string& text) { ProcessKey(command, text); };
            funcKeyboard_ = std::make_unique<TFuncKeyboard>(funcPanel, nullptr, callback, false, layouts);
            digitKeyboard_ = std::make_unique<TFuncKeyboard>(digitPanel, editSumm_, callback, false, layouts);
            funcKeyboard_->SwitchLayout(kRegimSelectCustomer);
            digitKeyboard_->SwitchLayout(kRegimDigit);
        } catch (const std::exception&) {
            // The form still takes the scanner and the typed amount.
        }
    }
    // The timer runs as long as the form does, because WedgeTick is what ends a scanned line that
    // comes without Enter.
    secondTimer_ = new QTimer(this);
    secondTimer_->setInterval(1000);
    connect(secondTimer_, &QTimer::timeout, this, &TFormGiftCards::WedgeTick);
    secondTimer_->start();
}

TFormGiftCards::~TFormGiftCards() { secondTimer_->stop(); }

// Clears what an earlier run left, so the same form can be run again. With cardRead_ false an old
// card cannot be confirmed even if its fields are still on screen, and the zero result counts as
// rejected until accept() is called.
void TFormGiftCards::Prepare(Mode mode, const std::string& amountText) {
    mode_ = mode;
    payAmount_ = amountText;
    result_.clear();
    cardRead_ = false;
    info_ = {};
    held_ = {};
    editSumm_->setText(Ui(amountText));
    lblInfo_->setText(Ui(MessageText(mode == ModeSale ? "GiftCardSaleRegim" : "GiftCardPayRegim")));
    setResult(0);
}

bool TFormGiftCards::ExecuteSale() {
    Prepare(ModeSale);
    editSumm_->setFocus();
    return exec() == QDialog::Accepted;
}

std::string TFormGiftCards::GetSummText() const { return FromUi(editSumm_->text()); }
void TFormGiftCards::SetSummText(const std::string& text) { editSumm_->setText(Ui(text)); }

bool SellGiftCardWithForm(TFormGiftCards& form, TGiftCardSale& sale, std::string& error) {
    if (!form.ExecuteSale()) {
        error = form.ResultText();
        return false;
    }
    const tagGiftCardInfo& card = form.Card();
    sale.amountText = form.GetSummText();
    sale.cardIdText = card.id;
    sale.cardNumberText = card.number.substr(0, std::min(card.number.size(), TFormGiftCards::kCardNumberSize));
    return true;
}

std::string TFormGiftCards::ExecutePay(const std::string& amountText) {
    Prepare(ModePay, amountText);
    editSumm_->setFocus();
    exec();
    return FinishPay();
}

// Turns an accepted dialog into a held payment. All refusals return before AddGiftCard, so they
// leave held_ and the service's list of cards as they were.
std::string TFormGiftCards::FinishPay() {
    if (result() != QDialog::Accepted) return result_.empty() ? MessageText("GiftCardCancel") : result_;
    int32_t id = 0;
    const std::string idText = platform::Trim(info_.id);
    const auto [end, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // from_chars skips no blanks and stops at the first character that is no digit, so the end
    // must be reached too: "123" passes, while "12a" and a number too big for 32 bits do not.
    if (ec != std::errc() || end != idText.data() + idText.size()) return MessageText("GiftCardIDEmpty");
    // The held number is bounded like the server's field, whatever it sent.
    const std::string number = info_.number.substr(0, std::min(info_.number.size(), kCardNumberSize));
    if (service_.IsGiftCardInCheck(id, number)) return MessageText("GiftCardDoublePay");
    // The rest counts to the cent, as the card's statement shows it: 4.996 pays 5.00.
    char restText[64];
    std::snprintf(restText, sizeof restText, "%.2f", info_.rest);
    const long long rest = Cents(restText);
    const long long amount = Cents(payAmount_);
    if (amount > rest)
        return platform::Format(MessageText("GiftCardLowMoney"), {double(rest) / 100.0, double(amount) / 100.0});
    tagGiftCard card;
    card.id = id;
    card.number = number;
    // A return receipt holds the amount as negative: 1250 cents becomes -12.50.
    card.amount = double(service_.IsReturnReceipt() ? -amount : amount) / 100.0;
    service_.AddGiftCard(card);
    held_ = card;
    return {};
}

bool TFormGiftCards::ProcessKey(int command, const std::string& text) {
    switch (command) {
    case 16: CancelGiftCard(); break;
    case 62: ConfirmGiftCard(); break;
    case 116:
        info_.number = text;
        if (service_.IsOffline()) {
            ShowInfo(MessageText("KeyErrorTCP_TESTCONNECTION"));
            break;
        }
        ReadGiftCard();
        break;
    default: break;
    }
    return true;
}

// Empties the fields before asking, so a refused card leaves nothing on screen and ConfirmGiftCard
// stops at its first check.
void TFormGiftCards::ReadGiftCard() {
    for (QLineEdit* e : {textNumber_, textIds_, textRest_, textDate1_, textDate2_}) e->clear();
    cbActive_->setChecked(false);
    cbSold_->setChecked(false);
    std::string answer = service_.GiftCardInfo(info_);
    // The same answer means opposite things in the two modes. For a payment GiftCardIsOccupied is
    // success and an empty answer is a refusal; for a sale the empty answer is success, and
    // GiftCardIsOccupied passes only if GiftCardRestAdd allows it.
    if (mode_ == ModePay) {
        // Only a sold card can pay.
        if (answer == MessageText("GiftCardIsOccupied"))
            answer.clear();
        else if (answer.empty())
            answer = MessageText("GiftCardNotActive");
    } else if (answer == MessageText("GiftCardIsOccupied") && service_.GiftCardRestAdd()) {
        answer.clear();   // a sold card is topped up
    }
    result_ = answer;
    if (!answer.empty()) {
        cardRead_ = false;
        ShowInfo(answer);
        return;
    }
    cardRead_ = true;
    textNumber_->setText(Ui(info_.id));
    textIds_->setText(Ui(info_.number));
    char rest[64];
    std::snprintf(rest, sizeof rest, "%f", info_.rest);
    textRest_->setText(rest);
    cbActive_->setChecked(info_.active);
    cbSold_->setChecked(info_.sold);
    if (info_.sold) {
        textDate1_->setText(Ui(platform::DateTimeToStr(info_.saleDate)));
        // Validity 1, 2 and 3 stand for 3, 6 and 12 months from the sale date; any other value
        // leaves the end date blank.
        const int months = info_.validity == 1 ? 3 : info_.validity == 2 ? 6 : info_.validity == 3 ? 12 : 0;
        if (months) textDate2_->setText(Ui(platform::DateToStr(IncMonth(info_.saleDate, months))));
    }
}

void TFormGiftCards::Refuse(const std::string& text) {
    ShowInfo(text);
    editSumm_->setFocus();
}

void TFormGiftCards::ConfirmGiftCard() {
    if (textNumber_->text().isEmpty()) return Refuse(LoadResourceText(400).empty() ? MessageText("GiftCardNumEmpty") : LoadResourceText(400));
    if (textIds_->text().isEmpty()) return Refuse(LoadResourceText(401).empty() ? MessageText("GiftCardIDEmpty") : LoadResourceText(401));
    const std::string summError = LoadResourceText(402).empty() ? MessageText("GiftCardSummError") : LoadResourceText(402);
    const std::string summ = GetSummText();
    if (platform::Trim(summ).empty()) return Refuse(summError);
    const long long amount = Cents(summ);
    // In a sale the limit holds for the card's balance after the top-up, in a payment for the
    // amount alone. With 20.00 on the card and 30.00 typed, total is 3000 + 2000 = 5000 cents,
    // which just passes a limit of 50.00.
    const long long total = mode_ == ModeSale ? amount + std::llround(info_.rest * 100.0) : amount;
    if (amount <= 0 || total > std::llround(service_.MaxGiftCardSumm() * 100.0)) return Refuse(summError);
    if (!result_.empty() || !cardRead_) return Refuse(result_.empty() ? MessageText("GiftCardNotFound") : result_);
    accept();
}

void TFormGiftCards::CancelGiftCard() { reject(); }

void TFormGiftCards::reject() {
    result_ = MessageText("GiftCardCancel");
    QDialog::reject();
}

std::string TFormGiftCards::FieldText(const char* name) const {
    const std::string n = name;
    const QLineEdit* e = n == "TextNumber" ? textNumber_
                         : n == "TextIDs"  ? textIds_
                         : n == "TextRest" ? textRest_
                         : n == "TextDate1" ? textDate1_
                         : n == "TextDate2" ? textDate2_
                         : n == "EditSumm" ? editSumm_
                                           : nullptr;
    if (n == "LblInfo") return FromUi(lblInfo_->text());
    return e ? FromUi(e->text()) : std::string();
}

// --- keyboard wedge ----------------------------------------------------------

void TFormGiftCards::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        WedgeKey('\r');
        return;
    }
    // In Cp1257 a letter is one byte, so the size test also lets Latvian letters through; the cast
    // keeps bytes above 127 from comparing as negative.
    const std::string text = FromUi(event->text());
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= ' ') {
        WedgeKey(text[0]);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormGiftCards::WedgeKey(char c) {
    // Only the first character sets the tick count, so slow typing cannot stretch a line. Up to 41
    // characters are kept; a 42nd falls through, and the whole line is dropped with it.
    if (c != '\r' && int(wedge_.size()) < kWedgeSize) {
        if (wedge_.empty()) wedgeTicks_ = 2;
        wedge_ += c;
        return;
    }
    const std::string line = std::move(wedge_);
    wedge_.clear();
    wedgeTicks_ = 0;
    if (c == '\r' && !line.empty()) ProcessKey(116, line);
}

void TFormGiftCards::WedgeTick() {
    if (wedgeTicks_ <= 0) return;
    // The count goes from 2 to 1 on the first tick and to 0 on the second, so a line is closed one
    // to two seconds after its first character. Fourteen characters are then read as a card,
    // thirteen are dropped.
    if (--wedgeTicks_ > 0) return;
    // A card reader that sends no Enter: a line long enough to be a card
    // number is read; a shorter one is stray typing.
    const std::string line = std::move(wedge_);
    wedge_.clear();
    if (line.size() > 13) ProcessKey(116, line);
}
