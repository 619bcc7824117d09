#pragma once
// The program's side of the plug-in library contract. A plug-in exports
// Initialize, GetLastError and GetErrorMessage plus the operations of its
// kind; one binding object per plug-in finds it, binds its exports, hands it
// the "init" text of its settings section and turns its errors into
// exceptions. Libraries are found by platform::DynLib's naming rule (the
// program's folder or an absolute path).
#include "dll_plugin.h"
#include "platform/dynlib/dynlib.h"

#include <string>

namespace platform {
class IniFile;
}

class TDllInterface {
public:
    TDllInterface() = default;
    virtual ~TDllInterface();
    TDllInterface(const TDllInterface&) = delete;
    TDllInterface& operator=(const TDllInterface&) = delete;

    // Loads the library, binds its exports and initialises it. A library that
    // is missing, cannot be loaded or lacks an export raises "IllegalDll";
    // an Initialize that reports an error unloads it again and raises the
    // library's own text. Does nothing when loaded already.
    virtual void Load(const platform::IniFile& settings);
    virtual std::string SectionName() const = 0;
    virtual std::string DllName() const = 0;
    // Binds the operation exports; false when one that the binding needs is missing.
    virtual bool BindExports() { return true; }
    // Frees the library and forgets every entry point.
    virtual void Unload();

    bool IsLoaded() const { return library_.IsLoaded(); }
    // Raises "DllNotInited" with the library name when not loaded.
    void EnsureLoaded() const;
    // Raises the library's text for its last error, when it has one.
    void CheckError() const;

protected:
    template <typename Fn>
    Fn Bind(const char* name) const {
        return library_.Function<Fn>(name);
    }

private:
    platform::DynLib library_;
    PluginInitializeFn initialize_ = nullptr;
    PluginGetLastErrorFn getLastError_ = nullptr;
    PluginGetErrorMessageFn getErrorMessage_ = nullptr;
};

// A plug-in that the settings name in the key "dll" of its section. With no
// name it stays off; a library that fails to load leaves it off, silently.
class TDllOptional : public TDllInterface {
public:
    void Load(const platform::IniFile& settings) override;
    std::string DllName() const override { return dllName_; }

private:
    std::string dllName_;
};
