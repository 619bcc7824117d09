#pragma once
// The link to the outside bar system: its library's Get hands over goods
// texts with quantities, which the stock document screen turns into lines.
#include <string>
#include <string_view>
#include <vector>

#include "barman.h"
#include "platform/dynlib/dynlib.h"

namespace platform {
class IniFile;
}

struct tagBaramItem {
    std::string Name;     // a name, code or barcode, as the bar system sends it
    float Quantity = 0;   // 0 until its quantity was read
};

// Result codes of the library, and the ones the program gives itself.
enum : int32_t {
    BarmanOk = 0,
    BarmanCommonError = 1,
    BarmanWrongMode = 2,
    BarmanEmpty = 3,
    BarmanLoadError = 4,
};

// Reads a reply of `length` bytes: goods text and quantity in turn, each
// zero-terminated; a string cut off by the length ends there. False (and no
// entries) when a quantity is not a number; a last goods text without its
// quantity keeps quantity 0.
bool ParseBarmanReply(const char* reply, int32_t length, std::vector<tagBaramItem>& items);

// The text shown for a result code; empty for a code without one.
std::string BarmanResultText(int32_t code);

class TBarman {
public:
    TBarman();
    ~TBarman();
    TBarman(const TBarman&) = delete;
    TBarman& operator=(const TBarman&) = delete;

    // [Barman] Dll (default "Barman.dll"); an empty name loads nothing. The
    // folder is where the library is looked for (the program's by default).
    void LoadConfig(const platform::IniFile& ini, std::string_view folder = {});
    void Unload();
    bool IsLoaded() const { return lib_.IsLoaded() && getEntry_ != nullptr; }

    // Asks the library for its goods; the result code. Items hold the
    // goods only when it is BarmanOk.
    int32_t BarmanGetRequest();
    std::string ResultText() const { return BarmanResultText(result_); }
    int32_t Result() const { return result_; }

    std::string DllName;
    std::vector<tagBaramItem> Items;
    BarmanRequestBlock Request{};

private:
    platform::DynLib lib_;
    BarmanGetFn getEntry_ = nullptr;
    int32_t result_ = BarmanOk;
};
