#pragma once
// The neighbours of goods entry for tests: a settable clock and cashier, and
// recording stand-ins for the prepaid-card module, the gift-card form, the
// shop video, the scale, the central stock rests, the label printer and the
// controller's paid-service key. Each call is kept as one text, in order.
// The real links plug in through TSalePeers when their subsystems land.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "receipt/sale_links.h"

class RecordingSalePeers : public TSalePeers {
public:
    // The prepaid-card reservation a test can look for.
    class Reservation : public TItemSpecialData {
    public:
        explicit Reservation(std::string b) : barcode(std::move(b)) {}
        std::string barcode;
    };

    platform::TDateTime now = 0;
    std::string cashier = "7";
    bool priceRight = false;
    std::string payCardText = "5.00";   // the reservation's request text
    std::string payCardFailure;         // non-empty: the module refuses with it
    bool giftCardOk = true;
    TGiftCardSale giftCard{"25.00", "17", "GC-0001"};
    std::string weight = "0.500";
    // Rests the central database delivers: goods id -> rest written to the
    // local table by RefreshCentralRests (none: the local rest stands).
    std::map<int32_t, float> centralRests;
    std::function<void(int32_t, float)> writeRest;
    std::vector<TScaleLabel> labels;
    std::vector<std::string> calls;

    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    platform::TDateTime Now() override { return now; }
    void PaidServiceKey() override { calls.push_back("PaidServiceKey"); }
    std::string CashierCode() override { return cashier; }
    bool CashierMayChangePrice() override { return priceRight; }
    std::unique_ptr<TItemSpecialData> ReservePayCard(const std::string& who, const std::string& barcode,
                                                     std::string& request) override {
        calls.push_back("ReservePayCard " + who + " " + barcode);
        if (!payCardFailure.empty()) throw platform::Exception(payCardFailure);
        request = payCardText;
        return std::make_unique<Reservation>(barcode);
    }
    void ReleasePayCard(TItemSpecialData& r) override {
        calls.push_back("ReleasePayCard " + static_cast<Reservation&>(r).barcode);
    }
    bool SellGiftCard(TGiftCardSale& sale, std::string& error) override {
        calls.push_back("SellGiftCard");
        if (!giftCardOk) {
            error = "Gift card not sold";
            return false;
        }
        sale = giftCard;
        return true;
    }
    void ShowText(const std::string& t) override { calls.push_back("ShowText " + t); }
    void ShowItem(const std::string& n, const std::string& s) override { calls.push_back("ShowItem " + n + " " + s); }
    void QuantityText(const std::string& q, const std::string& s) override {
        calls.push_back("QuantityText " + q + " " + s);
    }
    void ShowPrice(const std::string& p, const std::string& s) override { calls.push_back("ShowPrice " + p + " " + s); }
    void ShowDiscount(const std::string& d, const std::string& s) override {
        calls.push_back("ShowDiscount " + d + " " + s);
    }
    void ShowCheckDiscount(const std::string& d, const std::string& t) override {
        calls.push_back("ShowCheckDiscount " + d + " " + t);
    }
    std::string ScaleWeight() override {
        calls.push_back("ScaleWeight");
        return weight;
    }
    void RefreshCentralRests(const std::vector<int32_t>& ids, const std::string& depart) override {
        std::string text = "RefreshCentralRests " + depart;
        for (int32_t id : ids) {
            text += " " + std::to_string(id);
            auto it = centralRests.find(id);
            if (it != centralRests.end() && writeRest) writeRest(id, it->second);
        }
        calls.push_back(text);
    }
    void PrintScaleLabel(const TScaleLabel& label) override {
        calls.push_back("PrintScaleLabel " + label.barcode);
        labels.push_back(label);
    }
};

// Binds fresh peers and default sale settings for the life of the object.
class ScopedSalePeers {
public:
    ScopedSalePeers()
        : peers(std::make_shared<RecordingSalePeers>()),
          previous_(SetSalePeers(peers)),
          previousSettings_(SaleSettings()),
          previousTables_(SaleTables()) {
        SetSaleSettings(TSaleSettings());
    }
    ~ScopedSalePeers() {
        SetSalePeers(previous_);
        SetSaleSettings(previousSettings_);
        SetSaleTables(previousTables_);
    }
    RecordingSalePeers* operator->() { return peers.get(); }
    std::shared_ptr<RecordingSalePeers> peers;

private:
    std::shared_ptr<TSalePeers> previous_;
    TSaleSettings previousSettings_;
    TSaleTables previousTables_;
};
