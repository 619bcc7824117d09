#pragma once
// The customer display: two lines of text about the receipt in progress for
// the buyer, on one of three outputs chosen by [Display]: the second-monitor
// window, the fiscal device's display, or a two-line pole display on a
// serial port. GUI thread only.
//
// The pole display is written by a thread of its own: a frame (form feed and
// two lines of LineWidth characters) takes about 43 ms at 9600 baud, and the
// window must not wait for it. A newer frame replaces one still waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "devices/display/second_monitor.h"

namespace platform {
class IniFile;
class SerialPort;
}
class TFiscal;
class TSumm;
class TLatestFrameWriter;

class TCustomerDisplay {
public:
    TCustomerDisplay();
    virtual ~TCustomerDisplay();
    TCustomerDisplay(const TCustomerDisplay&) = delete;
    TCustomerDisplay& operator=(const TCustomerDisplay&) = delete;

    // Reads [Display]; opens nothing.
    virtual void LoadConfig(platform::IniFile& ini);

    // The fiscal device whose display serves UseFiscal (the controller's).
    void SetFiscal(std::function<TFiscal*()> fiscal) { fiscal_ = std::move(fiscal); }
    // How the second-monitor window and its player are made: the Qt window
    // and player unless a test puts fakes here.
    using ViewFactory = std::function<std::unique_ptr<TSecondMonitorView>(const TSecondMonitorLayout&)>;
    using PlayerFactory = std::function<std::unique_ptr<TMediaPlayer>(TSecondMonitorView&)>;
    void SetSecondMonitorFactories(ViewFactory view, PlayerFactory player);
    void SetErrorLogger(TErrorLogger log) { log_ = std::move(log); }

    // Text helpers; widths are LineWidth unless given.
    std::string Translate(std::string_view text) const;
    std::string FitLine(std::string_view text, int width, bool translate) const;
    std::string FormatLabelValue(std::string_view label, const TSumm& value) const;
    std::string CenterText(std::string_view text) const;

    void ShowLines(const std::string& line1, const std::string& line2);
    void ShowLinesDirect(const std::string& line1, const std::string& line2) { ShowLines(line1, line2); }
    void ShowItemLine(int index, const std::string& line1, const std::string& line2);
    void ShowTotalLines(const std::string& line1, const std::string& line2);
    void ShowCheckTotal(const TSumm& total);
    void ClearLists();
    void Clear();

    // Settings as read.
    const std::string& Port() const { return port_; }
    bool UseFiscal() const { return useFiscal_; }
    bool SecondMonitor() const { return secondMonitor_; }
    int LineWidth() const { return lineWidth_; }
    const TSecondMonitorLayout& Layout() const { return layout_; }
    int SlideShow() const { return slideShow_; }
    const std::string& VideoDir() const { return videoDir_; }
    const std::string& PhotoDir() const { return photoDir_; }
    const std::string& TransSrc() const { return transSrc_; }
    const std::string& TransDest() const { return transDest_; }

    // The window, once an output has made it (null before).
    TSecondMonitorView* Window() const { return window_.get(); }
    const TSecondMonitorMedia* Media() const { return media_.get(); }
    bool PortOpen() const;

private:
    bool OpenPort();
    void ClosePort();
    void ShowOnSecondMonitor(const std::string& line1, const std::string& line2);

    std::string port_;
    bool useFiscal_ = false;
    bool secondMonitor_ = false;
    std::string transSrc_, transDest_;
    int lineWidth_ = 20;
    TSecondMonitorLayout layout_;
    int slideShow_ = 0;
    std::string videoDir_ = "c:\\video";
    std::string photoDir_ = "c:\\foto";

    std::function<TFiscal*()> fiscal_;
    ViewFactory makeView_;
    PlayerFactory makePlayer_;
    TErrorLogger log_;

    std::unique_ptr<TSecondMonitorView> window_;
    std::unique_ptr<TSecondMonitorMedia> media_;
    // The writer goes before the port it writes to.
    std::shared_ptr<platform::SerialPort> serial_;
    std::unique_ptr<TLatestFrameWriter> writer_;
};
