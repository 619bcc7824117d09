#pragma once
// The exports of the prepaid bill-payment client library ("VPClient"), as the
// cash desk calls them. Every export is optional. Text buffers are 1024
// bytes, code page 1257, zero-terminated.
#ifdef __cplusplus
extern "C" {
#endif

enum { VPCLIENT_TEXT_SIZE = 1024 };

typedef int (*VpLoadCfgFn)(const char* path);
// Registers a bill: fills the payment code, the bill amount, the commission
// code and the commission amount; answers the result code (0 accepted).
typedef int (*VpRegPaymentFn)(const char* billCode, char* paymentCode, double* billAmount, char* commissionCode,
                              double* commissionAmount);
typedef int (*VpGetMsgFn)(int code, char* message);
typedef int (*VpSalePaymentFn)(char* reference, char* text, double amount);
typedef int (*VpConfirmSaleFn)(char* reference, char* text, double amount);
// Fills the buffer with the full path of the library's outgoing file.
typedef int (*VpPreformToSendFn)(char* path);

#ifdef __cplusplus
}
#endif
