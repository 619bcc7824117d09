// Stand-in for the bank-card terminal library. It asks the cash desk for
// every receipt line it was told of, prints a small slip through the receipt
// line callback and records every call and every line it saw, for the tests
// and the demo. What it answers is chosen by TILLANT_BANKTERM_ANSWER:
//   approve (default)  approves at once
//   refuse             declines (result 5)
//   late               shows a few status texts first, then approves
//   never              waits for the card until the cashier cancels (result 3)
//   thread             approves, but calls back from a thread of its own
//                      (which it ends before it returns)
// TILLANT_BANKTERM_PROBE=1 makes it also ask for the lines at -1 and at the
// line count, as a faulty terminal might. TILLANT_BANKTERM_LOG names a file
// every call is also appended to: the terminal's own record, which outlives
// the program that loaded it.
#include "bank_terminal_lib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct State {
    std::string calls;
    BankStatusCallback status = nullptr;
    BankLineDataCallback lineData = nullptr;
    BankReceiptLineCallback receiptLine = nullptr;
    BankCancelCallback cancel = nullptr;
};

State& Shared() {
    static State state;
    return state;
}

void Record(const std::string& line) {
    Shared().calls += line;
    Shared().calls += '\n';
    const char* path = std::getenv("TILLANT_BANKTERM_LOG");
    if (path && *path) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
}

std::string Mode() {
    const char* text = std::getenv("TILLANT_BANKTERM_ANSWER");
    return text && *text ? text : "approve";
}

std::string Number(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", x);
    return buffer;
}

void Status(const char* text) {
    if (Shared().status) Shared().status(text);
}

void Slip(const std::string& text) {
    if (Shared().receiptLine) Shared().receiptLine(text.c_str());
}

void AskLine(int32_t index) {
    const char* code = nullptr;
    double sum = -1, price = -1, quantity = -1;
    int32_t r = Shared().lineData ? Shared().lineData(index, &code, &sum, &price, &quantity) : -1;
    Record("line " + std::to_string(index) + " -> " + std::to_string(r) + " code=" + (code ? code : "(null)") +
           " sum=" + Number(sum) + " price=" + Number(price) + " qty=" + Number(quantity));
}

bool Cancelled() {
    uint8_t flag = 0xFF;
    if (Shared().cancel) Shared().cancel(&flag);
    Record("cancel? -> " + std::to_string(flag));
    return flag == 1;
}

}  // namespace

extern "C" {

BANK_TERMINAL_EXPORT void Initialize(const char* port) { Record(std::string("Initialize(") + (port ? port : "") + ")"); }

BANK_TERMINAL_EXPORT void InitializeTerminal(BankStatusCallback status, BankLineDataCallback lineData,
                                             BankReceiptLineCallback receiptLine, BankCancelCallback cancel) {
    Record("InitializeTerminal");
    Shared().status = status;
    Shared().lineData = lineData;
    Shared().receiptLine = receiptLine;
    Shared().cancel = cancel;
}

}  // extern "C"

namespace {

int32_t Sale(const std::string& mode, double amount, uint8_t kind, int32_t lineCount) {
    Status("Insert card");
    for (int32_t i = 0; i < lineCount; ++i) AskLine(i);
    const char* probe = std::getenv("TILLANT_BANKTERM_PROBE");
    if (probe && std::strcmp(probe, "1") == 0) {
        AskLine(-1);
        AskLine(lineCount);
    }
    int32_t result = 0;
    if (mode == "late") {
        for (int i = 0; i < 3; ++i) Status("Connecting to bank");
        Cancelled();
    } else if (mode == "never") {
        // A terminal that waits for a card; only the cashier ends it.
        for (;;) {
            Status("Waiting for card");
            if (Cancelled()) break;
        }
        result = 3;
    } else if (mode == "refuse") {
        result = 5;
    } else {
        Cancelled();
    }
    Slip(kind == BANK_KIND_SALE ? "CARD SALE" : "CARD RETURN");
    Slip("AMOUNT " + Number(amount));
    Slip(result == 0 ? "APPROVED" : "DECLINED " + std::to_string(result));
    return result;
}

}  // namespace

extern "C" {

BANK_TERMINAL_EXPORT int32_t SaleTerminal(double amount, uint8_t kind, int32_t lineCount) {
    const std::string mode = Mode();
    Record("SaleTerminal(" + Number(amount) + "," + std::to_string(kind) + "," + std::to_string(lineCount) + ") " +
           mode);
    int32_t result = 0;
    if (mode == "thread") {
        std::thread worker([&] { result = Sale(mode, amount, kind, lineCount); });
        worker.join();
    } else {
        result = Sale(mode, amount, kind, lineCount);
    }
    Record("-> " + std::to_string(result));
    return result;
}

#ifndef BANKTERMINAL_OMIT_COMMIT
BANK_TERMINAL_EXPORT void Commit(int32_t reserved) { Record("Commit(" + std::to_string(reserved) + ")"); }
#endif

BANK_TERMINAL_EXPORT void RollBack(int32_t reserved) { Record("RollBack(" + std::to_string(reserved) + ")"); }

BANK_TERMINAL_EXPORT int32_t ReportTerminal(int32_t kind) {
    Record("ReportTerminal(" + std::to_string(kind) + ")");
    Status("Printing report");
    Slip("TERMINAL REPORT");
    Slip("TOTAL 0.00");
    return Mode() == "refuse" ? 5 : 0;
}

// For tests: every call so far, one a line, and a reset of the record.
BANK_TERMINAL_EXPORT const char* BankTerminalStandInCalls(void) { return Shared().calls.c_str(); }
BANK_TERMINAL_EXPORT void BankTerminalStandInReset(void) { Shared().calls.clear(); }

}  // extern "C"
