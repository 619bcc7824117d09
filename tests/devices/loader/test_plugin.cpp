// A plug-in for the loader tests. Which exports it has is chosen when it is
// built; Test* exports let a test steer it and see what it was given.
#include "dll_plugin.h"

#include <cstring>
#include <string>

namespace {
int32_t lastError = 0;
int32_t stickyError = 0;   // every operation reports this
int calls = 0;
std::string initText, lastText;
}  // namespace

#define EXPORT extern "C" TILLANT_PLUGIN_EXPORT

EXPORT void Initialize(const char* text) {
    initText = text;
    lastError = initText == "fail" ? 3 : 0;
}
EXPORT int32_t GetLastError() { return lastError; }

#ifdef PLUGIN_ERROR_MESSAGE
EXPORT const char* GetErrorMessage(int32_t code) {
    switch (code) {
    case 3: return "Init refused.";
    case 4: return "Scale busy.";
    default: return nullptr;
    }
}
#endif

EXPORT void TestSetError(int32_t code) { stickyError = code; }
EXPORT int TestCalls() { return calls; }
EXPORT const char* TestInitText() { return initText.c_str(); }
EXPORT const char* TestLastText() { return lastText.c_str(); }

namespace {
[[maybe_unused]] void Operation(const char* text) {
    ++calls;
    lastText = text ? text : "<null>";
    lastError = stickyError;
}
}  // namespace

#ifdef PLUGIN_ROLES
EXPORT uint8_t Validate(const char* operation, const char* rolePath) {
    Operation(rolePath);
    return std::strcmp(operation, "allowed") == 0 ? 7 : 0;
}
EXPORT const char* Value(const char* name, const char*) {
    Operation(name);
    return std::strcmp(name, "null") == 0 ? nullptr : "  Value  ";
}
#endif

#ifdef PLUGIN_DEVICE
EXPORT const char* GetWeight() {
    Operation("");
    return stickyError ? nullptr : " \t 0.750\r\n";
}
// C...: a goods code with a number; B...: a barcode; anything else: nothing.
EXPORT void Parse(const char* text, BarcodeParseResult* r) {
    Operation(text);
    if (text[0] == 'C') {
        std::strcpy(r->code, text + 1);
        r->number = 0.5f;
        r->flags = BARCODE_CODE_SET | BARCODE_NUMBER_SET;
    } else if (text[0] == 'B') {
        std::strcpy(r->barcode, text + 1);
        r->flags = BARCODE_BARCODE_SET;
    }
}
EXPORT void ExportJournal(const char* path) { Operation(path); }
#endif

#ifdef PLUGIN_TICKET
// "T<number>" is a ticket; "no" is no ticket; anything else is left alone.
EXPORT void Parse(const char* text, PointTicketRecord* r) {
    Operation(text);
    if (text[0] == 'T') {
        std::memset(r, 0, sizeof *r);
        std::strncpy(r->ticket, text + 1, sizeof r->ticket);
        r->payMode = 2;
        r->amount = 5.5f;
    } else if (std::strcmp(text, "no") == 0) {
        r->ticket[0] = '\0';
    }
}
#endif
