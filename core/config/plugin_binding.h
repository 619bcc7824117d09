#pragma once
// A plug-in library binding as the settings load sees it: the roles module,
// the scales, the barcode parser, the point-ticket parser and the external
// report. Load reads the binding's section, loads the library and initialises
// it; the roles binding raises when that fails, the optional ones stay unloaded.
// The bindings themselves come with the plug-in loader.
namespace platform {
class IniFile;
}

class TPluginBinding {
public:
    virtual ~TPluginBinding() = default;
    virtual void Load(platform::IniFile& ini) = 0;
};
