/*
 * Routes pairs of text lines to the buyer, choosing the output in a fixed order: second-monitor
 * window, fiscal display, serial pole display. The window and the serial port are made by the
 * first output that needs them, and a failed attempt is repeated at the next one. With memoActive
 * set, item and total lines go straight to the window's panes instead, and are dropped until
 * ShowLines has made that window. LoadConfig belongs before the first output, because an open port
 * or a finished window keeps the settings it started with.
 */
#include "devices/display/customer_display.h"

#include "base/amounts/amounts.h"
#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "devices/com_name.h"
#include "devices/display/latest_frame.h"
#include "devices/fiscal/fiscal.h"
#include "platform/ini/ini.h"
#include "platform/serial/serial.h"
#include "platform/text/text.h"

namespace {

// The 22 Latvian letters with a diacritic in code page 1257
// ("ēūīāšģķļžčņĒŪĪĀŠĢĶĻŽČŅ") and the pole display's DOS codes for them.
const char DefaultTransSrc[] =
    "\xE7\xFB\xEE\xE2\xF0\xEC\xED\xEF\xFE\xE8\xF2\xC7\xDB\xCE\xC2\xD0\xCC\xCD\xCF\xDE\xC8\xD2";
const char DefaultTransDest[] =
    "\xF1\xDD\xD8\xC6\xFD\xD6\xF3\xF5\xF7\xD2\xB7\xF0\xDE\xD7\xB5\xD0\xF2\xF4\xF6\xF8\xD3\xFC";

constexpr char FormFeed = '\x0C';

}  // namespace

TCustomerDisplay::TCustomerDisplay()
    : transSrc_(DefaultTransSrc),
      transDest_(DefaultTransDest),
      makeView_(MakeSecondMonitorWindow),
      makePlayer_(MakeSecondMonitorPlayer),
      log_([](const std::string& source, const std::string& text) {
          ProgramLogs().WriteErrorLog(source, text, LogError);
      }) {}

TCustomerDisplay::~TCustomerDisplay() {
    // A blank frame handed to the writer here is still written: ClosePort destroys the writer, and
    // its destructor waits until the thread has dealt with what was left.
    if (PortOpen()) ShowTotalLines({}, {});
    ClosePort();
    // media_ keeps a reference to *window_, and its player may draw there, so it must go first.
    media_.reset();
    window_.reset();
}

void TCustomerDisplay::SetSecondMonitorFactories(ViewFactory view, PlayerFactory player) {
    makeView_ = std::move(view);
    makePlayer_ = std::move(player);
}

void TCustomerDisplay::LoadConfig(platform::IniFile& ini) {
    const char* s = "Display";
    port_ = ini.ReadString(s, "Port", "");
    useFiscal_ = ini.ReadInteger(s, "UseFiscal", 0) != 0;
    secondMonitor_ = ini.ReadInteger(s, "SecondMonitor", 0) != 0;
    transSrc_ = ini.ReadString(s, "TransSrc", DefaultTransSrc);
    transDest_ = ini.ReadString(s, "TransDest", DefaultTransDest);
    lineWidth_ = ini.ReadInteger(s, "LineWidth", 20);
    layout_.width = ini.ReadInteger(s, "SecondMonitorWidth", 1024);
    layout_.height = ini.ReadInteger(s, "SecondMonitorHeight", 768);
    layout_.left = ini.ReadInteger(s, "SecondMonitorLeft", 768);
    layout_.top = ini.ReadInteger(s, "SecondMonitorTop", 0);
    slideShow_ = ini.ReadInteger(s, "SlideShow", 0);
    layout_.memoActive = ini.ReadInteger(s, "MemoActive", 0) != 0;
    layout_.memoFont = ini.ReadInteger(s, "MemoFont", 12);
    layout_.memoWidth = ini.ReadInteger(s, "MemoWidth", 360);
    // 0x8000000F is above the largest int32_t, so the default passes through the signed reader and
    // back with its bits unchanged.
    layout_.memoColor = static_cast<uint32_t>(ini.ReadInteger(s, "MemoColor", static_cast<int32_t>(0x8000000F)));
    videoDir_ = ini.ReadString(s, "VideoDir", "c:\\video");
    photoDir_ = ini.ReadString(s, "PhotoDir", "c:\\foto");
}

std::string TCustomerDisplay::Translate(std::string_view text) const {
    std::string out(text);
    if (transSrc_.empty()) return out;
    for (char& c : out) {
        // Position p in one table answers position p in the other, and a byte is replaced once
        // only: with "ab" and "bx", "ab" becomes "bx". A byte listed twice takes its last
        // position; one without a partner stays.
        std::size_t p = transSrc_.rfind(c);
        if (p != std::string::npos && p < transDest_.size()) c = transDest_[p];
    }
    return out;
}

std::string TCustomerDisplay::FitLine(std::string_view text, int width, bool translate) const {
    std::string out = translate ? Translate(text) : std::string(text);
    // A negative width, which FormatLabelValue can pass, becomes 0; cast directly it would turn
    // into a huge size. resize then pads or cuts.
    std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    out.resize(w, ' ');
    return out;
}

std::string TCustomerDisplay::FormatLabelValue(std::string_view label, const TSumm& value) const {
    // The label gives way so the value stays whole: with a width of 20 and a 5-character value,
    // part takes 6 and the label 14. A value wider than the line leaves no label and overruns the
    // width.
    std::string part = " " + value.ToString();
    return FitLine(label, lineWidth_ - static_cast<int>(part.size()), false) + part;
}

std::string TCustomerDisplay::CenterText(std::string_view text) const {
    int len = static_cast<int>(text.size());
    if (len >= lineWidth_) return std::string(text);
    // Width 20 and 5 characters give 15 / 2 = 7 spaces in front; nothing is added behind.
    return std::string(static_cast<std::size_t>((lineWidth_ - len) / 2), ' ') + std::string(text);
}

bool TCustomerDisplay::PortOpen() const { return writer_ != nullptr; }

bool TCustomerDisplay::OpenPort() {
    if (writer_) return true;
    if (port_.empty()) return false;
    std::string path = ComNameDevicePath(port_);
    if (path.empty()) return false;
    auto port = std::make_shared<platform::SerialPort>();
    if (!port->Open(path)) return false;
    platform::SerialSettings settings;
    settings.dtr = false;
    settings.rts = false;
    // A port that refuses its settings is closed again and tried afresh at
    // the next output.
    if (!port->Configure(settings)) return false;
    // Both lambdas share ownership of the port, and writer_ is set last, so a non-null writer_
    // means an opened and configured port.
    serial_ = port;
    writer_ = std::make_unique<TLatestFrameWriter>(
        [port](const std::string& frame) {
            // Write errors are of no use to anybody: the next frame clears the
            // display anyway.
            port->Write(frame.data(), frame.size(), 200 + 10 * static_cast<int>(frame.size()));
        },
        // What the port takes without waiting goes at once.
        [port](const std::string& frame) { return port->Write(frame.data(), frame.size(), 0).count; });
    return true;
}

void TCustomerDisplay::ClosePort() {
    writer_.reset();
    serial_.reset();
}

void TCustomerDisplay::ShowLines(const std::string& line1, const std::string& line2) {
    if (secondMonitor_) {
        ShowOnSecondMonitor(line1, line2);
        return;
    }
    if (useFiscal_) {
        TFiscal* fiscal = fiscal_ ? fiscal_() : nullptr;
        // With no fiscal device the lines are dropped; the pole display is not tried instead.
        if (fiscal != nullptr) fiscal->ShowOnDisplay(FitLine(line1, lineWidth_, true), FitLine(line2, lineWidth_, true));
        return;
    }
    if (!OpenPort()) return;
    writer_->Submit(FormFeed + FitLine(line1, lineWidth_, true) + FitLine(line2, lineWidth_, true));
}

void TCustomerDisplay::ShowOnSecondMonitor(const std::string& line1, const std::string& line2) {
    if (!window_) {
        if (!makeView_) return;
        window_ = makeView_(layout_);
        if (!window_) return;
        media_ = std::make_unique<TSecondMonitorMedia>(*window_, videoDir_, photoDir_, slideShow_, log_);
        media_->WindowShown();
    }
    media_->Step([this]() -> std::unique_ptr<TMediaPlayer> {
        return makePlayer_ ? makePlayer_(*window_) : nullptr;
    });
    window_->KeepPlace(layout_.left, layout_.top);
    window_->ShowTextLines(platform::Trim(line1), platform::Trim(line2));
}

void TCustomerDisplay::ShowItemLine(int index, const std::string& line1, const std::string& line2) {
    if (!layout_.memoActive) {
        ShowLines(line1, line2);
        return;
    }
    if (!window_) return;
    // index counts receipt lines, two list lines each: with 4 list lines, index 1 rewrites 2 and
    // 3, while index 2, or a negative one, appends at the end.
    if (index >= 0 && index < window_->ListLineCount() / 2) {
        window_->SetListLine(2 * index, line1);
        window_->SetListLine(2 * index + 1, line2);
    } else {
        window_->AppendListLine(line1);
        window_->AppendListLine(line2);
    }
}

void TCustomerDisplay::ShowTotalLines(const std::string& line1, const std::string& line2) {
    if (!layout_.memoActive) {
        ShowLines(line1, line2);
        return;
    }
    if (!window_) return;
    window_->ClearTotal();
    window_->AppendTotalLine(line1);
    window_->AppendTotalLine(line2);
}

void TCustomerDisplay::ShowCheckTotal(const TSumm& total) {
    // Without the panes, ShowTotalLines would write over the two lines already on the display.
    if (!layout_.memoActive) return;
    ShowTotalLines(FormatLabelValue(MessageText("CheckTotalSumm"), total), {});
}

void TCustomerDisplay::ClearLists() {
    if (!window_) return;
    if (window_->ListLineCount() > 0) window_->ClearList();
    if (window_->TotalLineCount() > 0) window_->ClearTotal();
}

void TCustomerDisplay::Clear() {
    if (useFiscal_) {
        ShowTotalLines({}, {});
        return;
    }
    if (OpenPort()) writer_->Submit(std::string(1, FormFeed));
}
