/*
 * Loads a plug-in library in a fixed order: contract exports, the operations of the derived class,
 * then Initialize with its settings text. Load either leaves a usable library or undoes its work
 * through the virtual Unload and throws.
 */
#include "devices/dll_interface.h"

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"

// The call is qualified because derived parts are already gone when this destructor runs; their
// Unload cannot be reached from here.
TDllInterface::~TDllInterface() { TDllInterface::Unload(); }

void TDllInterface::Load(const platform::IniFile& settings) {
    if (IsLoaded()) return;
    if (library_.Load(DllName())) {
        initialize_ = Bind<PluginInitializeFn>("Initialize");
        getLastError_ = Bind<PluginGetLastErrorFn>("GetLastError");
        getErrorMessage_ = Bind<PluginGetErrorMessageFn>("GetErrorMessage");
        if (initialize_ && getLastError_ && getErrorMessage_ && BindExports()) {
            try {
                // Read inside the try block, so a failure in the settings also unloads the
                // library.
                std::string init = settings.ReadString(SectionName(), "init", "");
                initialize_(init.c_str());
                CheckError();
            } catch (...) {
                Unload();
                throw;
            }
            return;
        }
    }
    Unload();
    throw platform::Exception(platform::FormatV(MessageText("IllegalDll"), DllName()));
}

void TDllInterface::Unload() {
    library_.Unload();
    initialize_ = nullptr;
    getLastError_ = nullptr;
    getErrorMessage_ = nullptr;
}

void TDllInterface::EnsureLoaded() const {
    if (!IsLoaded()) throw platform::Exception(platform::FormatV(MessageText("DllNotInited"), DllName()));
}

void TDllInterface::CheckError() const {
    if (!getLastError_) return;
    int32_t code = getLastError_();
    if (code == 0) return;
    // The code just read selects the text; a null text becomes an exception with an empty message.
    const char* text = getErrorMessage_(code);
    throw platform::Exception(text ? text : "");
}

void TDllOptional::Load(const platform::IniFile& settings) {
    dllName_ = settings.ReadString(SectionName(), "dll", "");
    if (dllName_.empty()) return;
    try {
        // TDllInterface::Load has called Unload before it throws, so nothing stays half bound.
        TDllInterface::Load(settings);
    } catch (...) {
        // An optional plug-in that cannot be had is simply off.
    }
}
