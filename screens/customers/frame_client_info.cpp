/*
 * Displays the receipt's customer in labels, with requisites and limits on two tabs and the card
 * beside them. The constructor only builds empty labels; ShowClient asks the source for the
 * customer and copies the values in as text. The frame keeps no customer data of its own, so a
 * later change appears only after another ShowClient(true). The source is held by reference and
 * has to outlive the frame.
 */
#include "screens/customers/frame_client_info.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "receipt/customer.h"
#include "screens/customers/customer_common.h"
#include "screens/customers/customer_hosts.h"

namespace {

// The customer's credit flag: the customer buys on credit without asking.
constexpr uint8_t kAutoCreditFlag = 16;

// Gives a value the lime on black look of the customer edits, but as a label, so it takes no
// typing. It starts without text and stays blank until ShowClient fills it.
QLabel* Value(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setStyleSheet("QLabel { background: black; color: lime; font-weight: bold; }");
    return l;
}

}  // namespace

TFrameClientInfo::TFrameClientInfo(QWidget* owner, TClientInfoSource& source) : QWidget(owner), source_(source) {
    auto* panelClient = new QWidget(this);
    PageControl1 = new QTabWidget(panelClient);
    // Created without a parent: addTab hands the page to the tab widget, which then owns it and
    // the labels on it.
    auto* tab1 = new QWidget;
    auto* form1 = new QFormLayout(tab1);
    ClientCode = Value(tab1);
    ClientName = Value(tab1);
    ClientAddress = Value(tab1);
    ClientRegCode = Value(tab1);
    FuelCode = Value(tab1);
    FuelMemo = Value(tab1);
    form1->addRow("Kods", ClientCode);
    form1->addRow("Nosaukums", ClientName);
    form1->addRow("Adrese", ClientAddress);
    form1->addRow(CustomerUi("Re\xEC Nr."), ClientRegCode);
    // Code and memo share one form row; the stretch of 1 gives the memo the spare width.
    auto* fuelRow = new QHBoxLayout;
    fuelRow->addWidget(FuelCode);
    fuelRow->addWidget(FuelMemo, 1);
    form1->addRow("Lietotajs", fuelRow);
    PageControl1->addTab(tab1, CustomerUi("Pirc\xE7js"));

    auto* tab2 = new QWidget;
    auto* form2 = new QFormLayout(tab2);
    textMonthLimit = Value(tab2);
    textMonthSales = Value(tab2);
    textDayLimit = Value(tab2);
    textDaySales = Value(tab2);
    textCheckLimit = Value(tab2);
    textCredRest = Value(tab2);
    textCredRest->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AutoCredit = new QLabel("Auto", tab2);
    form2->addRow(CustomerUi("M\xE7n. limits"), textMonthLimit);
    form2->addRow(CustomerUi("M\xE7n. pard."), textMonthSales);
    form2->addRow("Dien. limits", textDayLimit);
    form2->addRow("Dien. pard.", textDaySales);
    // The literal is split because a \x escape takes every hex digit that follows: unsplit, the
    // "e" of "ek" would be read as part of the character code.
    form2->addRow(CustomerUi("\xC8" "ek. limits"), textCheckLimit);
    form2->addRow("Kred. atlik.", textCredRest);
    form2->addRow(AutoCredit);
    PageControl1->addTab(tab2, "Summa");
    auto* clientLayout = new QVBoxLayout(panelClient);
    clientLayout->addWidget(PageControl1);

    auto* panelCard = new QWidget(this);
    auto* form3 = new QFormLayout(panelCard);
    CardNumber = Value(panelCard);
    CardDiscount = Value(panelCard);
    textPolicyName = Value(panelCard);
    textPaysName = Value(panelCard);
    textBonus = Value(panelCard);
    // Kept in a member, unlike the captions addRow makes itself, because it has to be hidden
    // together with its value below.
    LabelCardDiscount = new QLabel("Atlaide, %", panelCard);
    form3->addRow("Kartes Nr.", CardNumber);
    form3->addRow(LabelCardDiscount, CardDiscount);
    form3->addRow("Cl. politika", textPolicyName);
    form3->addRow("Apm. veids", textPaysName);
    form3->addRow("Bonus", textBonus);

    // The customer beside the card: the frame lives in the main window's PLU
    // area, which is wider than it is high.
    auto* all = new QHBoxLayout(this);
    all->setContentsMargins(2, 2, 2, 2);
    all->addWidget(panelClient, 3);
    all->addWidget(panelCard, 2);

    // A fuel station gives no card discount.
    if (source_.HasFuelSubsystem()) {
        // Decided once, at construction. ShowClient goes on writing the discount text but never
        // makes these two visible again.
        CardDiscount->hide();
        LabelCardDiscount->hide();
    }
}

// Fills the labels before the holder becomes visible, so the previous customer's texts are not
// shown first. With false the source is not asked for a customer at all.
void TFrameClientInfo::ShowClient(bool show) {
    if (show) {
        const TCustomerData& c = source_.ReceiptCustomer();
        ClientCode->setText(CustomerUi(c.code));
        ClientName->setText(CustomerUi(c.name));
        ClientAddress->setText(CustomerUi(c.address));
        ClientRegCode->setText(CustomerUi(c.regCode.ToString()));
        FuelCode->setText(CustomerUi(c.subclientCode));
        FuelMemo->setText(CustomerUi(c.memo));
        CardNumber->setText(CustomerUi(c.card.number));
        CardDiscount->setText(CustomerUi(c.card.discount.ToString()));
        textMonthLimit->setText(CustomerUi(c.monthLimit.ToString()));
        textDayLimit->setText(CustomerUi(c.dayLimit.ToString()));
        textCheckLimit->setText(CustomerUi(c.checkLimit.ToString()));
        textMonthSales->setText(CustomerUi(c.monthSales.ToString()));
        textDaySales->setText(CustomerUi(c.daySales.ToString()));
        textCredRest->setText(CustomerUi(c.creditRest.ToString()));
        // The flag is one bit among others, so it is masked and not compared: creditFlags of 17
        // (16 + 1) shows the label, 15 hides it.
        AutoCredit->setVisible((c.creditFlags & kAutoCreditFlag) != 0);
        textBonus->setText(CustomerUi(c.bonusStart.ToString()));
        textPolicyName->setText(CustomerUi(c.policyName));
        textPaysName->setText(CustomerUi(c.allowedPaysText));
    }
    // The parent is switched together with anything else it holds; a frame without a parent
    // switches itself.
    QWidget* holder = parentWidget() ? parentWidget() : this;
    holder->setVisible(show);
}
