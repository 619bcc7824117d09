/*
 * Passes the sale's requests on to the devices and hands their answers back in the sale's own
 * types. A call whose device pointer is null does nothing or returns an empty result. The devices
 * are only borrowed and never deleted here, so they must outlive this object.
 */
#include "devices/sale/sale_devices.h"

#include "devices/checkshow/check_show.h"
#include "devices/dll_plugins.h"
#include "devices/paycard/pay_card.h"
#include "devices/printers/m_printer.h"

std::unique_ptr<TItemSpecialData> TDeviceSalePeers::ReservePayCard(const std::string& cashier,
                                                                   const std::string& barcode,
                                                                   std::string& requestText) {
    // Without the module requestText keeps whatever the caller had in it; the null result is the
    // sign that nothing was reserved.
    if (!payCard_) return nullptr;
    std::unique_ptr<TPayCardRequest> request = payCard_->MakeReservation(cashier, barcode);
    requestText = TPayCard::GetRequestText(*request);
    return request;
}

void TDeviceSalePeers::ShowText(const std::string& text) {
    if (checkShow_) checkShow_->ShowText(text);
}

void TDeviceSalePeers::ShowItem(const std::string& name, const std::string& sum) {
    if (checkShow_) checkShow_->ShowItem(name, sum);
}

void TDeviceSalePeers::ShowLine(const std::string& name, const std::string& sum) {
    if (checkShow_) checkShow_->ShowLine(name, sum);
}

void TDeviceSalePeers::QuantityText(const std::string& quantity, const std::string& sum) {
    if (checkShow_) checkShow_->QuantityText(quantity, sum);
}

void TDeviceSalePeers::ShowPrice(const std::string& price, const std::string&) {
    if (checkShow_) checkShow_->ShowPrice(price);
}

void TDeviceSalePeers::ShowDiscount(const std::string& discount, const std::string& sum) {
    if (checkShow_) checkShow_->ShowDiscount(discount, sum);
}

void TDeviceSalePeers::ShowCheckDiscount(const std::string& discount, const std::string& total) {
    if (checkShow_) checkShow_->ShowCheckDiscount(discount, total);
}

// With no scales the weight is an empty string, not "0", so callers must cope with empty text.
std::string TDeviceSalePeers::ScaleWeight() { return scales_ ? scales_->GetWeight() : std::string(); }

void TDeviceSalePeers::PrintScaleLabel(const TScaleLabel& label) {
    if (!scaleLabels_) return;
    // The two label types name their fields differently: sum goes to summ, date to packed,
    // expiryDate to expired, weightType to type. A field added to both needs its own line here, or
    // it stays empty.
    TScaleLabelPrint print;
    print.name = label.name;
    print.barcode = label.barcode;
    print.price = label.price;
    print.weight = label.weight;
    print.summ = label.sum;
    print.memo = label.memo;
    print.packed = label.date;
    print.expired = label.expiryDate;
    print.type = label.weightType;
    scaleLabels_->PrintScaleLabel(print);
}
