#include "devices/printers/zir_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/catalogue/messages.h"
#include "devices/com_name.h"
#include "platform/ini/ini.h"

namespace {

// Code page 1257 letters and their DOS codes, position by position.
constexpr unsigned char kLetters[] = {0xE7, 0xFB, 0xEE, 0xE2, 0xF0, 0xEC, 0xED, 0xEF, 0xFE, 0xE8, 0xF2,
                                      0xC7, 0xDB, 0xCE, 0xC2, 0xD0, 0xCC, 0xCD, 0xCF, 0xDE, 0xC8, 0xD2};
constexpr unsigned char kDos[] = {0xF1, 0xDD, 0xD8, 0xC6, 0xFD, 0xD6, 0xF3, 0xF5, 0xF7, 0xD2, 0xB7,
                                  0xF0, 0xDE, 0xD7, 0xB5, 0xD0, 0xF2, 0xF4, 0xF6, 0xF8, 0xD3, 0xFC};
static_assert(sizeof kLetters == 22 && sizeof kDos == 22);

[[noreturn]] void Fail(const char* key) { throw ExceptionPrint(MessageText(key)); }

}  // namespace

std::string ToDosLatvian(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        for (size_t i = 0; i < sizeof kLetters; ++i) {
            if (static_cast<unsigned char>(c) == kLetters[i]) {
                c = static_cast<char>(kDos[i]);
                break;
            }
        }
    }
    return out;
}

TZirPrinter::TZirPrinter(std::shared_ptr<platform::ModemLines> lines)
    : lines_(lines ? std::move(lines) : platform::SystemModemLines()), serial_(lines_) {}

TZirPrinter::~TZirPrinter() {
    if (file_ >= 0) ::close(file_);
}

void TZirPrinter::LoadPrinterSettings(platform::IniFile& ini) {
    port = ini.ReadString(SectionName, "Port", "com1");
    rts = ini.ReadInteger(SectionName, "Rts", 1) != 0;
    translateToDos = ini.ReadInteger(SectionName, "TranslateToDos", 0) != 0;
    noPrinter = ini.ReadInteger(SectionName, "NoPrinter", 0) != 0;
    OpenPrinterPort();
}

void TZirPrinter::OpenPrinterPort() {
    if (file_ >= 0 || serial_.IsOpen()) return;
    if (noPrinter) {
        file_ = ::open("printer.txt", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file_ < 0) Fail("PrintErrorOpenDevice");
        return;
    }
    const std::string path = ComNameDevicePath(port);
    if (path.empty() || !serial_.Open(path)) Fail("PrintErrorOpenDevice");
    if (!SetupPort()) {
        // A device that refuses its settings is not used half set up: the
        // next line tries to open it again.
        serial_.Close();
        Fail("PrintErrorOpenDevice");
    }
}

bool TZirPrinter::SetupPort() {
    platform::SerialSettings s;
    s.baudRate = 9600;
    s.dataBits = 8;
    s.parity = platform::Parity::None;
    s.stopBits = 1;
    if (rts) {
        // Output waits on CTS; the driver raises RTS while it sends.
        s.rtsCtsFlow = true;
        s.dtr = false;
    } else {
        // The ready line is DSR. Linux has no DSR output flow control: DTR is
        // held on for the printer and readiness is read from DSR.
        s.dtr = true;
        s.rts = false;
    }
    return serial_.Configure(s);
}

std::string TZirPrinter::Compose(std::string_view text, bool newLine) const {
    static const char prefixes[4] = {0x01, 0x49, 0x21, static_cast<char>(0x81)};
    std::string out = "\x1b!";
    out += prefixes[printMode_ <= 3 ? printMode_ : 0];
    out += translateToDos ? ToDosLatvian(text) : std::string(text);
    if (newLine) out += "\r\n";
    return out;
}

void TZirPrinter::PrintLine(std::string_view text, bool newLine) {
    const std::string bytes = Compose(text, newLine);
    OpenPrinterPort();
    if (file_ >= 0) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(file_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("PrintErrorPrint");
            done += static_cast<size_t>(n);
        }
        return;
    }
    // The printer's own answers are never read; what it sends back (NUL
    // fillers among them) is dropped so that nothing piles up in the driver.
    serial_.Purge(platform::PurgeWhat::Input);
    const int deadline = writeDeadlineMs + writeMsPerByte * static_cast<int>(bytes.size());
    const platform::IoResult r = serial_.Write(bytes.data(), bytes.size(), deadline);
    if (!r.Complete()) {
        serial_.Purge(platform::PurgeWhat::Output);
        Fail("PrintErrorPrint");
    }
}

void TZirPrinter::PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) PrintLine(line, true);
}

bool TZirPrinter::IsReady() {
    if (noPrinter) return true;
    if (!serial_.IsOpen()) return false;
    errno = 0;
    const auto on = lines_->Get(serial_.Fd(), rts ? platform::ModemLine::Cts : platform::ModemLine::Dsr);
    if (!on && errno == ENOTTY) return true;
    return on.value_or(false);
}
