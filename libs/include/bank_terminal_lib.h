/* The bank-card terminal library the settings name in [BankTerminal] Dll.
 * The cash desk calls six exports; the library calls back through four plain
 * C functions while SaleTerminal or ReportTerminal runs, on the caller's
 * thread. Texts are zero-terminated code page 1257. */
#ifndef TILLANT_BANK_TERMINAL_LIB_H
#define TILLANT_BANK_TERMINAL_LIB_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BANK_TERMINAL_EXPORT __attribute__((visibility("default")))

/* A status text for the terminal window; the result means nothing. */
typedef int32_t (*BankStatusCallback)(const char* text);
/* Data of the index-th receipt line handed to SaleTerminal: the line's bank
 * code (a text the caller keeps valid until the next authorisation), its sum
 * after discount, sale price and quantity. 0 when the line exists; for an
 * index outside the lines nonzero, with an empty code and zeros. */
typedef int32_t (*BankLineDataCallback)(int32_t index, const char** code, double* sum, double* price,
                                        double* quantity);
/* One line of the terminal's own receipt text. */
typedef void (*BankReceiptLineCallback)(const char* text);
/* Writes 1 when the cashier pressed cancel since the authorisation began, else 0. */
typedef void (*BankCancelCallback)(uint8_t* cancelled);

enum { BANK_KIND_RETURN = 0, BANK_KIND_SALE = 1 };

typedef void (*BankInitializeFn)(const char* port);
typedef void (*BankInitializeTerminalFn)(BankStatusCallback status, BankLineDataCallback lineData,
                                         BankReceiptLineCallback receiptLine, BankCancelCallback cancel);
/* 0 = approved. */
typedef int32_t (*BankSaleTerminalFn)(double amount, uint8_t kind, int32_t lineCount);
typedef void (*BankCommitFn)(int32_t reserved);
typedef void (*BankRollBackFn)(int32_t reserved);
/* 0 = done. */
typedef int32_t (*BankReportTerminalFn)(int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
