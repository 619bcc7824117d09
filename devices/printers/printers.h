#pragma once
// The serial label printers: tickets, goods labels and scale labels.
// Only what the settings load calls is declared so far; the working
// printers arrive with the device subsystem, and until then they do nothing.
namespace platform {
class IniFile;
}

class TMPrinter {
public:
    virtual ~TMPrinter() = default;
    // Reads the printer's enabled flag, template file and port from its section.
    virtual void LoadConfig(platform::IniFile&) {}
};

class TLabelPrinter : public TMPrinter {};
class TLabelEtiketka : public TMPrinter {};
class TScaleEtiketka : public TMPrinter {};
