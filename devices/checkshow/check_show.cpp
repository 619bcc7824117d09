/*
 * Turns receipt events into short texts and coded status events for one channel of the video
 * library. TCheckShow builds the texts and passes them to its device; TCheckShowShopVideo hands
 * them on to the library, skipping an export that was not found. A receipt begins with ShowHead,
 * which clears the channel for most kinds, and ends with ReportEvent or CancelReceipt, which clear
 * it again.
 */
#include "devices/checkshow/check_show.h"

#include "platform/ini/ini.h"

TCheckShowShopVideo::~TCheckShowShopVideo() {
    if (!IsLoaded()) return;
    // The channel is cleared while the library is still open, and only then closed.
    Clear();
    if (close_) close_();
}

void TCheckShowShopVideo::LoadConfig(platform::IniFile& ini) {
    if (ini.ReadInteger("ShopVideo", "Active", 0) == 0) return;
    // The library is loaded once, but a later call with the link switched on reads the channel and
    // address again and repeats Initialize.
    if (!library_.IsLoaded() && library_.Load(libraryName_)) {
        initialize_ = library_.Function<VideoInitializeFn>("Initialize");
        close_ = library_.Function<VideoCloseFn>("Close");
        head_ = library_.Function<VideoHeadFn>("Head");
        item_ = library_.Function<VideoItemFn>("Item");
        status_ = library_.Function<VideoStatusFn>("Status");
        clear_ = library_.Function<VideoClearFn>("Clear");
    }
    channel_ = ini.ReadInteger("ShopVideo", "Channel", 1);
    address_ = ini.ReadString("ShopVideo", "Address", "127.0.0.1");
    port_ = "11001";
    // Both texts are members, so the pointers stay valid after the call, until the settings are
    // read again.
    if (IsLoaded() && initialize_) initialize_(address_.c_str(), port_.c_str());
}

void TCheckShowShopVideo::Head(const std::string& text) {
    if (IsLoaded() && head_) head_(channel_, text.c_str());
}

void TCheckShowShopVideo::Item(const std::string& text) {
    if (IsLoaded() && item_) item_(channel_, text.c_str());
}

void TCheckShowShopVideo::Clear() {
    if (IsLoaded() && clear_) clear_(channel_);
}

void TCheckShowShopVideo::Status(const char* event, int32_t code) {
    if (IsLoaded() && status_) status_(channel_, event, code, 0, 0, 0, 0, 0, 0, 0);
}

// Kind 6 sends "X-Report" with code 1 and then clears the channel; kind 1 sends no status. A kind
// not listed returns before the clearing, so the channel keeps its texts.
void TCheckShowShopVideo::ReportEvent(int32_t kind) {
    const char* event = nullptr;
    int32_t code = 0;
    switch (kind) {
        case 1: break;   // a sale: its end only clears the channel
        case 2: event = "Return", code = 4; break;
        case 3: event = "MoneyIn", code = 2; break;
        case 4:
        case 5:
        case 12: event = "MoneyOut", code = 2; break;
        case 6: event = "X-Report", code = 1; break;
        case 7: event = "Z-Report", code = 1; break;
        default: return;
    }
    if (!IsLoaded()) return;
    if (event) Status(event, code);
    Clear();
}

TCheckShow::TCheckShow() : device_(std::make_unique<TCheckShowShopVideo>()) {}

// Takes over the device, which must not be null: the methods use it without a check.
TCheckShow::TCheckShow(std::unique_ptr<TCheckShowDevice> device) : device_(std::move(device)) {}

void TCheckShow::LoadConfig(platform::IniFile& ini) { device_->LoadConfig(ini); }

void TCheckShow::ShowHead(platform::TDateTime when, const std::string& text, int32_t kind) {
    // Clearing comes before the start event and the head, so these open an empty channel. Kind 13
    // keeps the texts already there, and kind 4 clears but gets no head.
    if (kind != 13) device_->Clear();
    if (kind == 1) device_->StartReceipt();
    if (kind == 2) device_->StartReturn();
    switch (kind) {
        case 1: case 2: case 3: case 5: case 6: case 7: case 12:
            device_->Head(platform::DateTimeToStr(when) + " " + text);
            break;
        default: break;
    }
}

void TCheckShow::ShowText(const std::string& text) { device_->Item(text); }

void TCheckShow::QuantityText(const std::string& quantity, const std::string& value) {
    // The values are ready texts: "2" and "3.00" give "/qnt:2 (3.00)".
    device_->Item("/qnt:" + quantity + " (" + value + ")");
}

void TCheckShow::ShowPrice(const std::string& price) {
    device_->Item("/prc:" + price);
    device_->PriceChange();
}

void TCheckShow::ShowDiscount(const std::string& discount, const std::string& value) {
    device_->Item("/disc:" + discount + " (" + value + ")");
    device_->Discount();
}

// Raises the same device event as a line discount; only the prefix of the text tells the two
// apart.
void TCheckShow::ShowCheckDiscount(const std::string& discount, const std::string& value) {
    device_->Item("/chkdisc:" + discount + " (" + value + ")");
    device_->Discount();
}

void TCheckShow::ShowItem(const std::string& name, const std::string& sum) {
    // The minus is added here, so the sum should come without a sign: "Bread" and "1.50" give
    // "/Bread -1.50".
    device_->Item("/" + name + " -" + sum);
    device_->Correction();
}

void TCheckShow::ShowLine(const std::string& name, const std::string& sum) {
    // No sign is added, unlike for a voided line; a negative sum must carry its own.
    device_->Item("/" + name + " " + sum);
    device_->Correction();
}

void TCheckShow::ShowTotal(const std::string& sum) { device_->Item("RcptSumm:" + sum); }

void TCheckShow::CancelReceipt() {
    // The cancel event goes out before the channel is cleared.
    device_->ReceiptCancel();
    device_->Clear();
}

void TCheckShow::ReportEvent(int32_t kind) { device_->ReportEvent(kind); }
