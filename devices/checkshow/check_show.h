#pragma once
// Receipt events to the shop's video surveillance, which overlays them on the
// camera picture of one channel. The receipt operations report through
// TCheckShow; the one device passes the events to the video library when the
// settings switch the link on. Without the library every call does nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/datetime/datetime.h"
#include "platform/dynlib/dynlib.h"
#include "shopvideo.h"

namespace platform {
class IniFile;
}

class TCheckShowDevice {
public:
    virtual ~TCheckShowDevice() = default;
    virtual void LoadConfig(platform::IniFile& ini) = 0;
    virtual void Head(const std::string& text) = 0;
    virtual void Item(const std::string& text) = 0;
    virtual void Clear() = 0;
    // A finished receipt or operation of the journal kind given.
    virtual void ReportEvent(int32_t kind) = 0;
    virtual void StartReceipt() = 0;
    virtual void PriceChange() = 0;
    virtual void Correction() = 0;
    virtual void Discount() = 0;
    virtual void ReceiptCancel() = 0;
    virtual void StartReturn() = 0;
};

// The video library "ShopVideo.dll", section [ShopVideo].
class TCheckShowShopVideo : public TCheckShowDevice {
public:
    // The library's fixed name; tests give another.
    explicit TCheckShowShopVideo(std::string library = "ShopVideo.dll") : libraryName_(std::move(library)) {}
    ~TCheckShowShopVideo() override;

    void LoadConfig(platform::IniFile& ini) override;
    void Head(const std::string& text) override;
    void Item(const std::string& text) override;
    void Clear() override;
    void ReportEvent(int32_t kind) override;
    void StartReceipt() override { Status("Start Rcpt", 3); }
    void PriceChange() override { Status("Price Change", 5); }
    void Correction() override { Status("Correction", 4); }
    void Discount() override { Status("Discount", 6); }
    void ReceiptCancel() override { Status("Rcpt Cancel", 7); }
    void StartReturn() override { Status("Start Return", 4); }

    bool IsLoaded() const { return library_.IsLoaded(); }
    int32_t Channel() const { return channel_; }

private:
    void Status(const char* event, int32_t code);

    platform::DynLib library_;
    std::string libraryName_;
    std::string address_;
    std::string port_;
    int32_t channel_ = 1;
    VideoInitializeFn initialize_ = nullptr;
    VideoCloseFn close_ = nullptr;
    VideoHeadFn head_ = nullptr;
    VideoItemFn item_ = nullptr;
    VideoStatusFn status_ = nullptr;
    VideoClearFn clear_ = nullptr;
};

class TCheckShow {
public:
    TCheckShow();
    explicit TCheckShow(std::unique_ptr<TCheckShowDevice> device);
    virtual ~TCheckShow() = default;

    virtual void LoadConfig(platform::IniFile& ini);

    // A new receipt head: its time, its number as text and its journal kind.
    void ShowHead(platform::TDateTime when, const std::string& text, int32_t kind);
    // A goods line added: its name and sum as the receipt shows them.
    void ShowText(const std::string& text);
    void QuantityText(const std::string& quantity, const std::string& value);
    void ShowPrice(const std::string& price);
    void ShowDiscount(const std::string& discount, const std::string& value);
    void ShowCheckDiscount(const std::string& discount, const std::string& value);
    // A line voided.
    void ShowItem(const std::string& name, const std::string& sum);
    // The last line's quantity negated.
    void ShowLine(const std::string& name, const std::string& sum);
    void ShowTotal(const std::string& sum);
    void CancelReceipt();
    void ReportEvent(int32_t kind);

    TCheckShowDevice& Device() { return *device_; }

private:
    std::unique_ptr<TCheckShowDevice> device_;
};
