/*
 * Prints tickets, labels and scale labels by filling a template file with values and writing the
 * result to a serial port. LoadConfig comes first: it reads the enabled flag, the template and the
 * port name through hooks that each derived printer answers from its own settings keys. The
 * PrintTicket, PrintLabel and PrintScaleLabel methods hand Print a lambda that maps placeholder
 * names to values; Print fills the template and Send writes it, reopening the port if it is
 * closed. Failures to open or write are raised as ExceptionPrint.
 */
#include "devices/printers/m_printer.h"

#include <fstream>
#include <sstream>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "devices/com_name.h"
#include "devices/printers/print_exception.h"
#include "platform/ini/ini.h"
#include "platform/serial/serial.h"

namespace {

// The quantity as a plain decimal number: "1", "2.5", "0.125".
std::string QuantityText(const TQuantity& q) {
    std::string s = q.ToString();
    // Zeros are trimmed only when there is a decimal point: "2.500" becomes "2.5" and "3.000"
    // becomes "3", while "100" keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

std::string TicketDate(platform::TDateTime date) {
    // A value without a time part prints as a date alone, which also holds for a moment exactly at
    // midnight.
    return date == platform::DateOf(date) ? platform::DateToStr(date) : platform::DateTimeToStr(date);
}

}  // namespace

TMPrinter::TMPrinter(std::shared_ptr<platform::ModemLines> lines)
    : lines_(lines ? std::move(lines) : platform::SystemModemLines()) {}

TMPrinter::~TMPrinter() = default;

bool TMPrinter::PortOpen() const { return port_ && port_->IsOpen(); }

void TMPrinter::LoadConfig(platform::IniFile& ini) {
    enabled_ = ReadEnabled(ini);
    if (!enabled_) return;
    template_.clear();
    std::ifstream in(ResolveProgramPath(".", TemplateFileName(ini)), std::ios::binary);
    // A template that cannot be opened raises nothing here: template_ stays empty and this call
    // opens no port.
    if (!in) return;
    std::stringstream content;
    content << in.rdbuf();
    template_ = content.str();
    portName_ = PortName(ini);
    // OpenPort returns at once while a port is open, so the old one is dropped first; otherwise a
    // changed port name would have no effect.
    port_.reset();
    OpenPort();
}

void TMPrinter::OpenPort() {
    if (PortOpen()) return;
    port_.reset();
    std::string path = ComNameDevicePath(portName_);
    auto port = std::make_unique<platform::SerialPort>(lines_);
    platform::SerialSettings s;
    if (handshake) {
        s.rtsCtsFlow = true;
        s.dtr = false;
    } else {
        // Output flow by DSR has no Linux form: DTR is held on as the
        // handshake the printer sees, RTS off.
        s.dtr = true;
        s.rts = false;
    }
    // The port moves into port_ only once it is open and configured, so a failure leaves port_
    // empty and the next Send tries again.
    if (path.empty() || !port->Open(path) || !port->Configure(s))
        throw ExceptionPrint(MessageText("PrintErrorOpenDevice"));
    port_ = std::move(port);
}

// A disabled printer counts as ready, since Print then only shows a notice. Otherwise the line
// asked matches the handshake chosen in OpenPort, and a line whose state cannot be read counts as
// not ready.
bool TMPrinter::IsReady() {
    if (!enabled_) return true;
    if (!PortOpen()) return false;
    return port_->GetLine(handshake ? platform::ModemLine::Cts : platform::ModemLine::Dsr).value_or(false);
}

void TMPrinter::Send(const std::string& text) {
    OpenPort();
    // The limit grows with the length of the text: 500 bytes give 10000 + 5000 = 15000.
    platform::IoResult r = port_->Write(text.data(), text.size(), 10000 + 10 * static_cast<int>(text.size()));
    if (!r.Complete()) {
        // Output still waiting is discarded, so the rest of a broken print does not come out ahead
        // of the next one.
        port_->Purge(platform::PurgeWhat::Output);
        throw ExceptionPrint(MessageText("PrintErrorPrint"));
    }
}

void TMPrinter::Print(const char* disabledNotice,
                      const std::function<std::optional<std::string>(std::string_view)>& value) {
    if (!enabled_) {
        ShowInfo(disabledNotice);
        return;
    }
    Send(FillTemplate(template_, value));
}

void TMPrinter::PrintTicket(const TTicketPrint& t) {
    Print(" Ticket printer is disbaled in tapdesk.ini ", [&](std::string_view n) -> std::optional<std::string> {
        if (n == "m_nosaukums") return PrinterText(t.name);
        // Date, price and quantity are formatted from typed values and not taken from free text,
        // so they skip PrinterText.
        if (n == "m_date") return TicketDate(t.date);
        if (n == "m_cena") return t.price.ToString();
        if (n == "m_daudzums") return QuantityText(t.quantity);
        if (n == "m_number") return PrinterText(t.number);
        return std::nullopt;
    });
}

void TMPrinter::PrintLabel(const std::string& name, const std::string& barcode, const std::string& price) {
    Print(" Label printer is disbaled in tapdesk.ini ", [&](std::string_view n) -> std::optional<std::string> {
        // The name is split after 10 bytes: "Museum ticket" gives "Museum tic" and "ket". The size
        // test below is needed because substr(10) throws on a shorter name.
        if (n == "m_name1") return PrinterText(name.substr(0, 10));
        if (n == "m_name2") return PrinterText(name.size() > 10 ? name.substr(10) : std::string());
        if (n == "m_shortname") return PrinterText(name);
        if (n == "m_barcode") return PrinterText(barcode);
        if (n == "m_price") return PrinterText(price);
        return std::nullopt;
    });
}

void TMPrinter::PrintScaleLabel(const TScaleLabelPrint& l) {
    Print(" Scale printer is disbaled in tapdesk.ini ", [&](std::string_view n) -> std::optional<std::string> {
        if (n == "s_name" || n == "s_shortname") return PrinterText(l.name);
        if (n == "s_barcode") return PrinterText(l.barcode);
        if (n == "s_price") return PrinterText(l.price);
        if (n == "s_weight") return PrinterText(l.weight);
        if (n == "s_summ") return PrinterText(l.summ);
        if (n == "s_packed") return PrinterText(l.packed);
        if (n == "s_expired") return PrinterText(l.expired);
        if (n == "s_type") return PrinterText(l.type);
        // The memo becomes whole commands with their line ends, which PrinterText would strip;
        // ScaleMemoCommands applies it to each memo line instead.
        if (n == "s_memo") return ScaleMemoCommands(l.memo);
        return std::nullopt;
    });
}

namespace {
bool Flag(platform::IniFile& ini, const char* key) {
    // A text key whose integer value counts; text that is no number is off.
    std::string v = ini.ReadString("Printer", key, "0");
    try {
        // stoi reads leading digits and ignores what follows, so "1x" is on; "x1", an empty value
        // or a number out of range throws and is off.
        return std::stoi(v) != 0;
    } catch (...) {
        return false;
    }
}
}  // namespace

void TLabelPrinter::LoadConfig(platform::IniFile& ini) {
    // Read before the base call, which throws when the port cannot be opened, so the setting is in
    // place even then.
    PrintQuantityOnTicket = ini.ReadInteger("Printer", "PrintQuantityOnTicket", 1) != 0;
    TMPrinter::LoadConfig(ini);
}
bool TLabelPrinter::ReadEnabled(platform::IniFile& ini) { return Flag(ini, "TicketPrint"); }
std::string TLabelPrinter::TemplateFileName(platform::IniFile& ini) {
    return ini.ReadString("Printer", "TicketPrinterTemplateFileName", "muzejs.txt");
}
std::string TLabelPrinter::PortName(platform::IniFile& ini) { return ini.ReadString("Printer", "TicketPrinterPort", "com2"); }

bool TLabelEtiketka::ReadEnabled(platform::IniFile& ini) { return Flag(ini, "LabelPrint"); }
std::string TLabelEtiketka::TemplateFileName(platform::IniFile& ini) {
    return ini.ReadString("Printer", "LabelPrinterTemplateFileName", "etiketka.txt");
}
std::string TLabelEtiketka::PortName(platform::IniFile& ini) { return ini.ReadString("Printer", "LabelPrinterPort", "com2"); }

bool TScaleEtiketka::ReadEnabled(platform::IniFile& ini) { return Flag(ini, "ScalesPrint"); }
std::string TScaleEtiketka::TemplateFileName(platform::IniFile& ini) {
    return ini.ReadString("Printer", "ScalesPrinterTemplateFileName", "scale.txt");
}
// All three printers fall back to "com2", so two enabled together use different ports only if the
// settings say so.
std::string TScaleEtiketka::PortName(platform::IniFile& ini) { return ini.ReadString("Printer", "ScalesPrinterPort", "com2"); }
