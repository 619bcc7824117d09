#pragma once
// The prepaid bill-payment client: binds the outside library "VPClient" and
// forwards the bill-payment screen's and the receipt completion's calls. Every
// export is optional: a missing one makes its wrapper answer its neutral
// value without a call.
#include <atomic>
#include <string>

#include "platform/dynlib/dynlib.h"
#include "vpclient.h"

namespace platform {
class IniFile;
}

class TPaidObject {
public:
    TPaidObject() = default;
    virtual ~TPaidObject();

    // Reads [VornPaid] (Exchange, Active, TestBarcode); loads the library when Active.
    virtual void LoadConfig(platform::IniFile& ini);
    void LoadDll();
    // The exchange threads ask for these while a settings load may run.
    bool IsActive() const { return loaded_; }
    bool Exchange() const { return exchange_; }
    const std::string& TestBarcode() const { return testBarcode_; }
    static std::string SectionName() { return "VornPaid"; }

    int LoadCFG(const std::string& path);
    // 10 when the library does not offer it.
    int RegPayment(const std::string& billCode, char* paymentCode, double* billAmount, char* commissionCode,
                   double* commissionAmount);
    int GetMsg(int code, char* message);
    int SalePayment(char* reference, char* text, double amount);
    int ConfirmSale(char* reference, char* text, double amount);
    // Copies the library's outgoing file into sendFolder/paid under its own
    // name (whole or not at all: a temporary name, then a rename). Answers 1.
    int PreformToSend(const std::string& sendFolder);

    // The folder the library is looked for in (the program folder).
    std::string LibraryFolder;

private:
    platform::DynLib library_;
    VpLoadCfgFn loadCfg_ = nullptr;
    VpRegPaymentFn regPayment_ = nullptr;
    VpGetMsgFn getMsg_ = nullptr;
    VpSalePaymentFn salePayment_ = nullptr;
    VpConfirmSaleFn confirmSale_ = nullptr;
    VpPreformToSendFn preformToSend_ = nullptr;
    std::string testBarcode_;
    std::atomic<bool> exchange_{true};
    // Set once the library and its functions are bound.
    std::atomic<bool> loaded_{false};
};
