/*
 * Keeps one process-wide binding to the fiscal library and sends text requests through its single
 * entry point. Bind or BindEntry must come first; until then RunCmd throws.
 */
#include "devices/fiscal/fiscal_module.h"

#include <memory>
#include <vector>

#include "base/catalogue/messages.h"
#include "devices/fiscal/fiscal.h"
#include "platform/base/exception.h"
#include "platform/dynlib/dynlib.h"
#include "platform/paths/paths.h"

namespace {

struct Binding {
    platform::DynLib library;
    FiscalRunCmdProc entry = nullptr;
};

Binding& State() {
    static Binding binding;
    return binding;
}

}  // namespace

void FiscalModule::Bind(std::string_view folder) {
    Binding& b = State();
    b.entry = nullptr;
    const std::string where = folder.empty() ? platform::ProgramFolder() : std::string(folder);
    if (!b.library.Load("Fiskmod", where)) throw platform::Exception(MessageText("NoFiskmod"));
    b.entry = b.library.Function<FiscalRunCmdProc>("FiscalRunCmd");
    if (b.entry == nullptr) {
        Free();
        throw platform::Exception(MessageText("IllegalFiskmod"));
    }
}

void FiscalModule::BindEntry(FiscalRunCmdProc entry) {
    State().library.Unload();
    State().entry = entry;
}

void FiscalModule::Free() {
    // The entry goes before the library is unloaded, so no pointer into an unloaded library can be
    // called.
    State().entry = nullptr;
    State().library.Unload();
}

bool FiscalModule::IsBound() { return State().entry != nullptr; }

std::string FiscalModule::RunCmd(std::string_view request, bool echo) {
    FiscalRunCmdProc entry = State().entry;
    if (entry == nullptr) throw platform::Exception(MessageText("NoFiskmod"));
    // The zero-filled buffer turns an untouched reply into an empty string, and the last zero
    // forced in below bounds the read of the reply.
    std::vector<char> reply(ReplySize, '\0');
    // A string_view need not end in a zero byte, which the C entry relies on, hence the copy.
    const std::string text(request);
    const int status = entry(text.c_str(), reply.data(), ReplySize, echo ? 1 : 0);
    reply[ReplySize - 1] = '\0';
    if (status != 0 && FiscalModulePresent()) throw FiscalException(status);
    return std::string(reply.data());
}
