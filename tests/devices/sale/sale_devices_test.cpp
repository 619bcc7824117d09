// The device-backed sale peers: a line change reaches the shop video through
// its link, and a desk without a device answers neutrally.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devices/checkshow/check_show.h"
#include "devices/sale/sale_devices.h"
#include "tests/receipt/sale_rig.h"

namespace {

// Records the shop video calls that a sale triggers, so that one comparison checks both their
// texts and their order. The first test installs peers holding only the video, then sells an
// article, changes its price and voids the line, while the recorder appends to a vector the test
// owns. The second test calls peers without devices directly and expects empty answers and no
// crash.
class RecordingVideo : public TCheckShowDevice {
public:
    explicit RecordingVideo(std::vector<std::string>& log) : log_(log) {}
    void LoadConfig(platform::IniFile&) override {}
    void Head(const std::string& t) override { log_.push_back("Head " + t); }
    void Item(const std::string& t) override { log_.push_back("Item " + t); }
    void Clear() override {}
    void ReportEvent(int32_t) override {}
    void StartReceipt() override {}
    void PriceChange() override { log_.push_back("PriceChange"); }
    void Correction() override { log_.push_back("Correction"); }
    void Discount() override { log_.push_back("Discount"); }
    void ReceiptCancel() override {}
    void StartReturn() override {}

private:
    std::vector<std::string>& log_;
};

TEST(DeviceSalePeers, LineEventsReachTheShopVideo) {
    SaleRig rig;
    rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 1.50)});
    rig.Open();
    // Declared before the video because the recorder keeps a reference to it and must not outlive
    // it.
    std::vector<std::string> log;
    TCheckShow video(std::make_unique<RecordingVideo>(log));
    SetSalePeers(std::make_shared<TDeviceSalePeers>(nullptr, &video, nullptr, nullptr));

    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    rig.check.SetItemPriceText("2.00", true);
    ASSERT_TRUE(rig.check.VoidItem(0));
    // Each text comes before its event, and the void takes the changed price negated: 1.50 became
    // 2.00, so it shows -2.00.
    EXPECT_EQ(log, (std::vector<std::string>{"Item Bread 1.50", "Item /prc:2.00", "PriceChange",
                                             "Item /Bread -2.00", "Correction"}));
}

TEST(DeviceSalePeers, MissingDevicesAnswerNeutrally) {
    TDeviceSalePeers peers(nullptr, nullptr, nullptr, nullptr);
    std::string request;
    EXPECT_EQ(peers.ReservePayCard("7", "123", request), nullptr);
    EXPECT_EQ(peers.ScaleWeight(), "");
    peers.PrintScaleLabel(TScaleLabel());
    peers.ShowText("x");
}

}  // namespace
