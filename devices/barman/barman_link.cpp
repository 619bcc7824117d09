/*
 * Fetches goods from the outside bar library and turns its reply into names with quantities.
 * LoadConfig finds the library and its Get export; BarmanGetRequest fills the request block, calls
 * the export and gives the reply to ParseBarmanReply. The code of the last request is kept, so its
 * text can be asked for afterwards.
 */
#include "devices/barman/barman_link.h"

#include <charconv>
#include <cstring>

#include "base/catalogue/messages.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"

namespace {

// The library's own texts for its result codes (code page 1257); a language
// module may replace them under the ids 1000 + code.
std::string DefaultText(int32_t code) {
    // The position is the result code, so the order must hold: code 3 gives the fourth text, and
    // code 8 is past the end and gives an empty one.
    static const char* const kTexts[] = {
        "Operācija pabeigta veiksmīgi",
        "Kopēja kļūda",
        "Nepareizs režīms",
        "Barman ir tukšs",
        "Moduļa ieladēšanas kļūda",
        "Kļūda pārslēgšanā OnLine režīmā",
        "Kļūda datu izmera sanemšanā",
        "Kļūda datu dzēšanā",
    };
    if (code < 0 || code >= static_cast<int32_t>(std::size(kTexts))) return {};
    return platform::Utf8ToCp1257(kTexts[code]);
}

// The whole text between the spaces must be a number with a decimal point: " 1.5 " reads as 1.5,
// while "1,5", "1e3" and an empty text fail.
bool ReadQuantity(std::string_view text, float& quantity) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, quantity, std::chars_format::fixed);
    return ec == std::errc() && ptr == end;
}

}  // namespace

bool ParseBarmanReply(const char* reply, int32_t length, std::vector<tagBaramItem>& items) {
    items.clear();
    if (length <= 0 || !reply) return true;
    const size_t size = static_cast<size_t>(length);
    size_t pos = 0;
    bool expectText = true;
    while (pos < size) {
        // Never past the length the library gave, even when it left the
        // last string without its terminator.
        const void* nul = std::memchr(reply + pos, '\0', size - pos);
        // "Tea" and "2", both terminated, make 6 bytes: the ends are found at 3 and 5, and pos
        // goes 0, 4, 6. Without the last terminator the length is 5 and the end is taken there.
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - reply) : size;
        const std::string_view text(reply + pos, end - pos);
        if (expectText) {
            // The entry is added with its name first, so a quantity always has a last entry to go
            // to.
            items.push_back({std::string(text), 0});
        } else if (!ReadQuantity(text, items.back().Quantity)) {
            items.clear();
            return false;
        }
        expectText = !expectText;
        pos = end + 1;
    }
    return true;
}

std::string BarmanResultText(int32_t code) {
    // Code 3 is looked up as id 1003; the built-in text serves only when that gives nothing.
    std::string text = LoadResourceText(1000 + code);
    return text.empty() ? DefaultText(code) : text;
}

TBarman::TBarman() = default;

TBarman::~TBarman() { Unload(); }

void TBarman::LoadConfig(const platform::IniFile& ini, std::string_view folder) {
    DllName = ini.ReadString("Barman", "Dll", "Barman.dll");
    Unload();
    if (DllName.empty()) return;
    const bool loaded = folder.empty() ? lib_.Load(DllName) : lib_.Load(DllName, folder);
    if (!loaded) return;
    getEntry_ = lib_.Function<BarmanGetFn>("Get");
    if (!getEntry_) lib_.Unload();
}

void TBarman::Unload() {
    // The pointer leads into the library, so it is dropped before the library goes.
    getEntry_ = nullptr;
    lib_.Unload();
}

int32_t TBarman::BarmanGetRequest() {
    // Whatever the answer, the goods of an earlier call are gone.
    Items.clear();
    if (!IsLoaded()) {
        result_ = BarmanLoadError;
        return result_;
    }
    Request.Command = BARMAN_COMMAND_GET;
    // Preset to the common error, so a library that leaves the field untouched does not count as a
    // success.
    Request.Result = 1;
    Request.Reply = nullptr;
    const int32_t length = getEntry_(&Request, nullptr);
    result_ = Request.Result;
    if (result_ != BarmanOk) return result_;
    // The parser takes a null reply as an empty success, so a length without data must be caught
    // here.
    if (length > 0 && !Request.Reply) {
        result_ = BarmanCommonError;
        return result_;
    }
    if (!ParseBarmanReply(Request.Reply, length, Items)) result_ = BarmanCommonError;
    return result_;
}
