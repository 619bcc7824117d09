#pragma once
// The receipt printer beside the fiscal module: an ESC-command line printer
// on a serial port, or, with [Printer] NoPrinter, the file "printer.txt" in
// the current folder that receives exactly the bytes the printer would.
//
// Every line goes out with the three-byte print-mode prefix ESC "!" n; the
// mode also fixes the width the owner formats its lines to. Each write has a
// deadline; a printer that takes nothing for that long gives
// "PrintErrorPrint" and the port stays open for the next line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/printers/print_exception.h"
#include "platform/serial/serial.h"

namespace platform {
class IniFile;
}

class TZirPrinter {
public:
    static constexpr const char* SectionName = "Printer";
    static constexpr int WriteDeadlineMs = 10000;
    static constexpr int WriteMsPerByte = 10;

    // lines: how the ready line is read (tests put a fake here).
    explicit TZirPrinter(std::shared_ptr<platform::ModemLines> lines = nullptr);
    ~TZirPrinter();
    TZirPrinter(const TZirPrinter&) = delete;
    TZirPrinter& operator=(const TZirPrinter&) = delete;

    // Reads Port, Rts, TranslateToDos and NoPrinter, then opens the port at
    // once, so that a missing printer is reported while the settings load.
    void LoadPrinterSettings(platform::IniFile& ini);
    // Prints one line (with CR LF when newLine); raises ExceptionPrint.
    void PrintLine(std::string_view text, bool newLine);
    void PrintLines(const std::vector<std::string>& lines);
    int GetLineWidth() const { return printMode_ == 2 ? 20 : 40; }
    // The selected ready line (CTS with Rts, else DSR) is on; always true
    // without a printer, and on a line that has no modem lines at all (a
    // pseudo-terminal): there nothing signals readiness, and the write
    // deadline still catches a printer that takes nothing.
    bool IsReady();

    uint8_t PrintMode() const { return printMode_; }
    void SetPrintMode(uint8_t mode) { printMode_ = mode; }

    // The bytes of a line as they go out (prefix, letters, line end).
    std::string Compose(std::string_view text, bool newLine) const;

    // Settings (also for tests that build a printer without a file).
    std::string port = "com1";
    bool rts = true;
    bool translateToDos = false;
    bool noPrinter = false;
    // The write deadline: a constant and a time per byte; tests of a
    // stalled printer shorten it.
    int writeDeadlineMs = WriteDeadlineMs;
    int writeMsPerByte = WriteMsPerByte;

private:
    void OpenPrinterPort();
    bool SetupPort();

    std::shared_ptr<platform::ModemLines> lines_;
    platform::SerialPort serial_;
    int file_ = -1;   // printer.txt
    uint8_t printMode_ = 0;
};

// The Latvian letters with diacritics in the printer's DOS code page; every
// other byte unchanged.
std::string ToDosLatvian(std::string_view text);
