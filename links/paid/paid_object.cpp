/*
 * Loads the prepaid payment library on demand, keeps its function pointers and passes calls
 * through them. LoadConfig reads the switches and calls LoadDll, which binds the exports the
 * wrappers test before calling. Apart from RegPayment, the wrappers answer 1 whatever the library
 * did, so a caller learns nothing from that value. PreformToSend also moves a file the library
 * names into the send folder. The press service's settings are read here too, independently of the
 * library.
 */
#include "links/paid/paid_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "links/paid/gazeto_serv.h"

TPaidObject::~TPaidObject() { library_.Unload(); }

void TPaidObject::LoadConfig(platform::IniFile& ini) {
    exchange_ = ini.ReadInteger(SectionName(), "Exchange", 1) != 0;
    const bool active = ini.ReadInteger(SectionName(), "Active", 1) != 0;
    testBarcode_ = ini.ReadString(SectionName(), "TestBarcode", "");
    // Only loading depends on Active: a later load with Active=0 leaves an already bound library
    // in place.
    if (active) LoadDll();
}

void TPaidObject::LoadDll() {
    // A repeated settings load keeps the bound pointers; after a failed load the next call tries
    // again.
    if (library_.IsLoaded()) return;
    const bool loaded = LibraryFolder.empty() ? library_.Load("VPClient") : library_.Load("VPClient", LibraryFolder);
    if (!loaded) return;
    loadCfg_ = library_.Function<VpLoadCfgFn>("LoadCFG");
    regPayment_ = library_.Function<VpRegPaymentFn>("RegPayment");
    getMsg_ = library_.Function<VpGetMsgFn>("GetMsg");
    salePayment_ = library_.Function<VpSalePaymentFn>("SalePayment");
    confirmSale_ = library_.Function<VpConfirmSaleFn>("ConfirmSale");
    preformToSend_ = library_.Function<VpPreformToSendFn>("PreformToSend");
    // Stored last, so a thread that sees true in IsActive also sees the pointers assigned above.
    loaded_ = true;
}

int TPaidObject::LoadCFG(const std::string& path) {
    if (loadCfg_) loadCfg_(path.c_str());
    return 1;
}

int TPaidObject::RegPayment(const std::string& billCode, char* paymentCode, double* billAmount, char* commissionCode,
                            double* commissionAmount) {
    if (!regPayment_) return 10;
    return regPayment_(billCode.c_str(), paymentCode, billAmount, commissionCode, commissionAmount);
}

int TPaidObject::GetMsg(int code, char* message) {
    if (getMsg_) getMsg_(code, message);
    return 1;
}

int TPaidObject::SalePayment(char* reference, char* text, double amount) {
    if (salePayment_) salePayment_(reference, text, amount);
    return 1;
}

int TPaidObject::ConfirmSale(char* reference, char* text, double amount) {
    if (confirmSale_) confirmSale_(reference, text, amount);
    return 1;
}

int TPaidObject::PreformToSend(const std::string& sendFolder) {
    if (!preformToSend_) return 1;
    char buffer[VPCLIENT_TEXT_SIZE + 1] = {0};
    preformToSend_(buffer);
    buffer[VPCLIENT_TEXT_SIZE] = '\0';   // whatever the library wrote, the text ends here
    std::string path = buffer;
    // Either separator counts: "out\a.txt" and "out/a.txt" both give the name "a.txt", copied as
    // ".a.txt.part" and then renamed.
    const size_t slash = path.find_last_of("\\/");
    const std::string name = platform::Trim(slash == std::string::npos ? path : path.substr(slash + 1));
    // The name is the library's: it must stay a name inside the paid folder.
    if (name.empty() || name == "." || name == "..") return 1;
    const std::string source = platform::ResolveCase(platform::ToNativePath(path));
    const std::string folder = platform::ResolveCase(platform::JoinPath(platform::ToNativePath(sendFolder), "paid"));
    platform::ForceDirectories(folder);
    // The send step lists this folder: the copy appears under its name only
    // when whole.
    const std::string temp = platform::JoinPath(folder, "." + name + ".part");
    std::error_code ec;
    std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::remove(temp.c_str());
        return 1;   // a failing copy is not reported
    }
    // The copy's data is flushed to disk before the rename, so a crash should not leave the final
    // name on a half-written file.
    int fd = ::open(temp.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(temp.c_str(), platform::JoinPath(folder, name).c_str()) != 0) std::remove(temp.c_str());
    return 1;
}

void TGazetoServ::LoadConfig(platform::IniFile& ini) {
    int32_t code = ini.ReadInteger("Firms", "GazetoServiceCode", 0);
    if (code == 0) {
        for (const auto& [key, value] : ini.ReadSectionValues("Firms")) {
            if (platform::SameText(key, "GazetoServiceCode")) continue;
            // The blank ends the number, so a longer number starting with the same digits does not
            // match.
            if (value.find("LV90000000001 ") != std::string::npos) {
                code = 203;
                break;
            }
        }
    }
    // The scan works on a local, so a reader on another thread does not meet a passing 0 before
    // 203.
    ServiceCode = code;
}
