#pragma once
// The serial ticket and label printers: the ticket printer (entry tickets
// sold as goods), the goods label printer and the scale label printer. Each
// reads its keys from [Printer], loads a text template in the printer's own
// language and prints by putting the values of one ticket or label in place
// of the template's placeholders ("<m_nosaukums>"). Nothing else is added:
// no prefix, no translation, no line end. GUI thread only; a print waits for
// the device up to about ten seconds.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts/amounts.h"
#include "devices/printers/label_template.h"
#include "platform/datetime/datetime.h"

namespace platform {
class IniFile;
class ModemLines;
class SerialPort;
}

// One ticket as the receipt's ticket line hands it over.
struct TTicketPrint {
    std::string name;
    std::string number;
    platform::TDateTime date = 0;
    TSumm price;
    TQuantity quantity;
};

struct TScaleLabelPrint {
    std::string name, barcode, price, weight, summ, memo, packed, expired, type;
};

class TMPrinter {
public:
    // lines: the modem lines the ready test reads (the system's unless a test gives a fake).
    explicit TMPrinter(std::shared_ptr<platform::ModemLines> lines = nullptr);
    virtual ~TMPrinter();
    TMPrinter(const TMPrinter&) = delete;
    TMPrinter& operator=(const TMPrinter&) = delete;

    // Reads the enabled flag; an enabled printer loads its template and
    // opens its port, raising "PrintErrorOpenDevice" when the port fails. A
    // template file that cannot be read leaves the template empty and the
    // port unopened (the first print tries it).
    virtual void LoadConfig(platform::IniFile& ini);

    // True when disabled; else whether the printer's ready line is on.
    bool IsReady();

    // Print one ticket or label; a disabled printer shows its notice instead.
    void PrintTicket(const TTicketPrint& ticket);
    void PrintLabel(const std::string& name, const std::string& barcode, const std::string& price);
    void PrintScaleLabel(const TScaleLabelPrint& label);

    bool Enabled() const { return enabled_; }
    const std::string& Template() const { return template_; }
    const std::string& Port() const { return portName_; }
    bool PortOpen() const;
    // CTS (set) or DSR (clear) as the ready line and output flow control; no
    // setting fills it, so the printers use DSR.
    bool handshake = false;

protected:
    virtual bool ReadEnabled(platform::IniFile& ini) = 0;
    virtual std::string TemplateFileName(platform::IniFile& ini) = 0;
    virtual std::string PortName(platform::IniFile& ini) = 0;

private:
    void OpenPort();
    void Send(const std::string& text);
    void Print(const char* disabledNotice,
               const std::function<std::optional<std::string>(std::string_view)>& value);

    bool enabled_ = false;
    std::string template_;
    std::string portName_;
    std::shared_ptr<platform::ModemLines> lines_;
    std::unique_ptr<platform::SerialPort> port_;
};

// The ticket printer.
class TLabelPrinter : public TMPrinter {
public:
    using TMPrinter::TMPrinter;
    void LoadConfig(platform::IniFile& ini) override;
    // Whether a ticket carries its line's quantity (else 1); the receipt's
    // ticket printing reads it.
    bool PrintQuantityOnTicket = true;

protected:
    bool ReadEnabled(platform::IniFile& ini) override;
    std::string TemplateFileName(platform::IniFile& ini) override;
    std::string PortName(platform::IniFile& ini) override;
};

// The goods label printer.
class TLabelEtiketka : public TMPrinter {
public:
    using TMPrinter::TMPrinter;

protected:
    bool ReadEnabled(platform::IniFile& ini) override;
    std::string TemplateFileName(platform::IniFile& ini) override;
    std::string PortName(platform::IniFile& ini) override;
};

// The scale label printer.
class TScaleEtiketka : public TMPrinter {
public:
    using TMPrinter::TMPrinter;

protected:
    bool ReadEnabled(platform::IniFile& ini) override;
    std::string TemplateFileName(platform::IniFile& ini) override;
    std::string PortName(platform::IniFile& ini) override;
};
