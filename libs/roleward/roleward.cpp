// The exports of the roles library over one process-wide rules store.
#include "roleward.h"

#include "libs/roleward/rules_store.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Size of each text buffer handed to callers, terminator included, so a caller sees at most 255
// bytes of any message, value or name.
constexpr size_t kBuffer = 256;
constexpr const char* kSuccess = "The operation completed successfully.";

// The store together with the memory behind the returned pointers. A pointer stays valid for the
// life of the process, but its text lasts only until the next export that writes the same buffer.
struct Library {
    roleward::RulesStore store{roleward::RulesPassphrase()};
    int32_t lastError = 0;
    char message[kBuffer] = {};
    char value[kBuffer] = {};
    char listing[kBuffer] = {};

    Library() { std::strcpy(message, kSuccess); }
};

// Built on the first call from any export. GetLastError before any other call therefore gives 0
// and the success text.
Library& Lib() {
    static Library lib;
    return lib;
}

// Cuts text that does not fit: of 300 bytes the first 255 are kept and the zero goes to index 255.
// Store text is in a single-byte code page, so the cut cannot split one of its characters.
const char* Put(char (&buffer)[kBuffer], const std::string& text) {
    size_t n = std::min(text.size(), kBuffer - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

void SetError(int32_t code, const std::string& text) {
    Lib().lastError = code;
    Put(Lib().message, text);
}

// Constructing a std::string from a null pointer is undefined, so null arguments are turned into
// empty ones before they reach the store.
std::string Arg(const char* text) { return text ? text : ""; }

// Runs `f` for an export that records its outcome as the last error.
template <typename R, typename F>
R Recorded(R onError, F&& f) {
    try {
        // Success is recorded before the work, so a throw from `f` simply overwrites it with code
        // 1 and the exception's text. No exception may leave through the C exports.
        SetError(0, kSuccess);
        return f(Lib().store);
    } catch (const std::exception& e) {
        SetError(1, e.what());
    } catch (...) {
        SetError(1, "Unknown error.");
    }
    return onError;
}

// Runs `f` for an enumeration export, which reports nothing.
template <typename R, typename F>
R Quiet(R onError, F&& f) {
    // The last error is not touched here: after an enumeration call it still describes the latest
    // recorded call.
    try {
        return f(Lib().store);
    } catch (...) {
        return onError;
    }
}

// All enumeration texts share one buffer, so a caller must copy an operation's name before asking
// for its type.
const char* Listed(const std::string& text) { return Put(Lib().listing, text); }

}  // namespace

using roleward::RulesStore;

extern "C" {

void Initialize(const char* rulesFile) {
    // Load returns nothing; the comma expression gives the lambda the int result that Recorded
    // needs. The editing exports use the same form.
    Recorded(0, [&](RulesStore& s) { return s.Load(Arg(rulesFile)), 0; });
}

// 0 stands for both a denied operation and a failure; GetLastError tells them apart.
uint8_t Validate(const char* operation, const char* rolePath) {
    return Recorded<uint8_t>(0, [&](RulesStore& s) -> uint8_t { return s.Validate(Arg(operation), Arg(rolePath)); });
}

// Null on failure. A successful result has its own buffer, so enumeration calls do not overwrite
// it.
const char* Value(const char* operation, const char* rolePath) {
    return Recorded<const char*>(nullptr, [&](RulesStore& s) {
        return Put(Lib().value, s.Value(Arg(operation), Arg(rolePath)));
    });
}

int32_t OperationCount(void) {
    return Quiet(0, [](RulesStore& s) { return s.OperationCount(); });
}

// Operations are numbered from 0, unlike roles and role operations, which are numbered from 1.
const char* OperationName(int32_t index) {
    return Quiet<const char*>("", [&](RulesStore& s) { return Listed(s.OperationAttribute(index, "NAME")); });
}

const char* OperationType(int32_t index) {
    return Quiet<const char*>("", [&](RulesStore& s) { return Listed(s.OperationAttribute(index, "TYPE")); });
}

const char* OperationValue(int32_t index) {
    return Quiet<const char*>("", [&](RulesStore& s) { return Listed(s.OperationAttribute(index, "VALUE")); });
}

int32_t RoleCount(const char* rolePath) {
    return Quiet(0, [&](RulesStore& s) { return s.RoleCount(Arg(rolePath)); });
}

const char* RoleName(const char* rolePath, int32_t index) {
    return Quiet<const char*>("", [&](RulesStore& s) { return Listed(s.RoleName(Arg(rolePath), index)); });
}

int32_t RoleOperationCount(const char* rolePath) {
    return Quiet(0, [&](RulesStore& s) { return s.RoleOperationCount(Arg(rolePath)); });
}

const char* RoleOperationName(const char* rolePath, int32_t index) {
    return Quiet<const char*>("", [&](RulesStore& s) {
        return Listed(s.RoleOperationAttribute(Arg(rolePath), index, "NAME"));
    });
}

const char* RoleOperationValue(const char* rolePath, int32_t index) {
    return Quiet<const char*>("", [&](RulesStore& s) {
        return Listed(s.RoleOperationAttribute(Arg(rolePath), index, "VALUE"));
    });
}

// The result is 0 even after a failure; the outcome is in GetLastError.
int32_t AddOperation(const char* name, const char* type, const char* value) {
    Recorded(0, [&](RulesStore& s) { return s.AddOperation(Arg(name), Arg(type), Arg(value)), 0; });
    return 0;
}

void EditOperation(const char* name, const char* newName, const char* type, const char* value) {
    Recorded(0, [&](RulesStore& s) { return s.EditOperation(Arg(name), Arg(newName), Arg(type), Arg(value)), 0; });
}

void DeleteOperation(const char* name) {
    Recorded(0, [&](RulesStore& s) { return s.DeleteOperation(Arg(name)), 0; });
}

void AddOpRole(const char* rolePath, const char* operation, const char* value) {
    Recorded(0, [&](RulesStore& s) { return s.AddOpRole(Arg(rolePath), Arg(operation), Arg(value)), 0; });
}

void EditOpRole(const char* rolePath, const char* operation, const char* value) {
    Recorded(0, [&](RulesStore& s) { return s.EditOpRole(Arg(rolePath), Arg(operation), Arg(value)), 0; });
}

void DeleteOpRole(const char* rolePath, const char* operation) {
    Recorded(0, [&](RulesStore& s) { return s.DeleteOpRole(Arg(rolePath), Arg(operation)), 0; });
}

void AddRole(const char* parentPath, const char* name) {
    Recorded(0, [&](RulesStore& s) { return s.AddRole(Arg(parentPath), Arg(name)), 0; });
}

void EditRole(const char* rolePath, const char* newName) {
    Recorded(0, [&](RulesStore& s) { return s.EditRole(Arg(rolePath), Arg(newName)), 0; });
}

void DeleteRole(const char* rolePath) {
    Recorded(0, [&](RulesStore& s) { return s.DeleteRole(Arg(rolePath)), 0; });
}

void Finalize(void) {}

int32_t GetLastError(void) { return Lib().lastError; }

// The code passed in is ignored; the text is that of the latest recorded call.
const char* GetErrorMessage(int32_t) { return Lib().message; }

}  // extern "C"
