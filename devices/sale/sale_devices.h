#pragma once
// The sale peers that are devices: the prepaid-card module, the shop-video
// link, the scale plug-in and the scale-label printer. The controller makes
// one over its own devices (any may be null: that device is not there) and
// derives from it for what it answers itself - the cashier, the paid-service
// key, the gift-card form and the central rests.
#include "receipt/sale_links.h"

class TPayCard;
class TCheckShow;
class TMPrinter;
class TZirScales;

class TDeviceSalePeers : public TSalePeers {
public:
    TDeviceSalePeers(TPayCard* payCard, TCheckShow* checkShow, TZirScales* scales, TMPrinter* scaleLabels)
        : payCard_(payCard), checkShow_(checkShow), scales_(scales), scaleLabels_(scaleLabels) {}

    std::unique_ptr<TItemSpecialData> ReservePayCard(const std::string& cashier, const std::string& barcode,
                                                     std::string& requestText) override;
    void ShowText(const std::string& text) override;
    void ShowItem(const std::string& name, const std::string& sum) override;
    void ShowLine(const std::string& name, const std::string& sum) override;
    void QuantityText(const std::string& quantity, const std::string& sum) override;
    void ShowPrice(const std::string& price, const std::string& sum) override;
    void ShowDiscount(const std::string& discount, const std::string& sum) override;
    void ShowCheckDiscount(const std::string& discount, const std::string& total) override;
    std::string ScaleWeight() override;
    void PrintScaleLabel(const TScaleLabel& label) override;

private:
    TPayCard* payCard_;
    TCheckShow* checkShow_;
    TZirScales* scales_;
    TMPrinter* scaleLabels_;
};
