// Our stand-in for the prepaid bill-payment client library. It answers bills
// from a fixed list, keeps a call log (the file named by TILLANT_VPCLIENT_LOG,
// one line per call) and writes its outgoing file into the folder named by
// TILLANT_VPCLIENT_OUT. Built whole (libVPClient.so) and with RegPayment
// alone (libVPClient-RegPayment-only.so).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vpclient.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Log(const std::string& line) {
    const char* path = std::getenv("TILLANT_VPCLIENT_LOG");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void Put(char* buffer, const std::string& text) {
    std::strncpy(buffer, text.c_str(), VPCLIENT_TEXT_SIZE - 1);
    buffer[VPCLIENT_TEXT_SIZE - 1] = '\0';
}

}  // namespace

EXPORT int RegPayment(const char* billCode, char* paymentCode, double* billAmount, char* commissionCode,
                      double* commissionAmount) {
    const std::string code = billCode ? billCode : "";
    Log("RegPayment " + code);
    // Bills starting with "9" are unknown to the service.
    if (code.empty() || code[0] == '9') return 3;
    Put(paymentCode, "P-" + code);
    Put(commissionCode, "C-" + code);
    *billAmount = 12.34;
    *commissionAmount = 0.25;
    return 0;
}

#ifndef VPCLIENT_REGPAYMENT_ONLY
EXPORT int LoadCFG(const char* path) {
    Log(std::string("LoadCFG ") + (path ? path : ""));
    return 1;
}

EXPORT int GetMsg(int code, char* message) {
    Log("GetMsg " + std::to_string(code));
    Put(message, "0123456789012345678901" + std::string(code == 0 ? "Maksajums pienemts" : "Rekins nav atrasts"));
    return 1;
}

EXPORT int SalePayment(char* reference, char* text, double amount) {
    char a[64];
    std::snprintf(a, sizeof a, "%.2f", amount);
    Log(std::string("SalePayment ") + reference + " " + text + " " + a);
    return 1;
}

EXPORT int ConfirmSale(char* reference, char* text, double amount) {
    char a[64];
    std::snprintf(a, sizeof a, "%.2f", amount);
    Log(std::string("ConfirmSale ") + reference + " " + text + " " + a);
    return 1;
}

EXPORT int PreformToSend(char* path) {
    const char* folder = std::getenv("TILLANT_VPCLIENT_OUT");
    const char* name = std::getenv("TILLANT_VPCLIENT_OUT_NAME");
    std::string out = std::string(folder ? folder : ".") + "\\" + (name ? name : "vp0001.cab");
    Log("PreformToSend");
    Put(path, out);
    return 1;
}
#endif
