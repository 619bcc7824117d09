/*
 * Gives the display tests throwaway folders, a way to configure a display from a settings text,
 * and fakes for the second monitor's window and player. LoadDisplay writes the section to a real
 * file, because the settings reader takes a path. RecordingView keeps the current window state
 * plus a history of pictures, while FakePlayer notes each clip name and waits. Player events reach
 * the display only through the handler given to SetEventHandler, so a test drives the clip
 * sequence by calling Report.
 */
#pragma once
// Settings files and a recording second-monitor window for the display tests.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devices/display/customer_display.h"
#include "platform/ini/ini.h"

// A temporary folder, removed with its content.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& tag) {
        // The process id separates test programs running at the same time, and the counter
        // separates folders with the same tag inside one process.
        path = std::filesystem::temp_directory_path() /
               ("tillant_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++Counter()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name, const std::string& content = {}) const {
        std::string p = (path / name).string();
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return p;
    }
    static int& Counter() {
        static int n = 0;
        return n;
    }
};

inline void LoadDisplay(TCustomerDisplay& d, const std::string& displaySection) {
    // The folder and the settings file vanish on return, so the display has to take what it needs
    // during LoadConfig.
    TempFolder dir("display_ini");
    platform::IniFile ini(dir.File("Tapdesk.ini", "[Display]\n" + displaySection));
    d.LoadConfig(ini);
}

class RecordingView : public TSecondMonitorView {
public:
    std::string line1, line2;
    std::string clipName;
    std::vector<std::string> list, total;
    std::vector<std::string> pictures;     // every picture shown, in order
    std::vector<int> pictureAt;            // the outputs made before each was shown
    bool pictureShown = false;
    int left = 0, top = 0;
    int outputs = 0;

    void ShowTextLines(const std::string& a, const std::string& b) override {
        line1 = a;
        line2 = b;
        // Only text output counts as a step here; list, total and clip name changes do not.
        ++outputs;
    }
    void KeepPlace(int l, int t) override {
        left = l;
        top = t;
    }
    void ShowClipName(const std::string& n) override { clipName = n; }
    int ListLineCount() const override { return static_cast<int>(list.size()); }
    // at() throws on an index past the end, so a wrong line number fails the test.
    void SetListLine(int i, const std::string& t) override { list.at(static_cast<std::size_t>(i)) = t; }
    void AppendListLine(const std::string& t) override { list.push_back(t); }
    void ClearList() override { list.clear(); }
    int TotalLineCount() const override { return static_cast<int>(total.size()); }
    void AppendTotalLine(const std::string& t) override { total.push_back(t); }
    void ClearTotal() override { total.clear(); }
    void ShowPicture(const std::string& p) override {
        pictures.push_back(std::filesystem::path(p).filename().string());
        pictureAt.push_back(outputs);
        pictureShown = true;
    }
    void HidePicture() override { pictureShown = false; }
};

// Plays nothing; the test reports the player's events itself.
class FakePlayer : public TMediaPlayer {
public:
    EventHandler handler;
    std::vector<std::string> played;   // file names, in order
    bool attached = false;
    int closes = 0;
    bool failOnPlay = false;   // report a file error from inside Play

    void SetEventHandler(EventHandler h) override { handler = std::move(h); }
    void Play(const std::string& path) override {
        played.push_back(std::filesystem::path(path).filename().string());
        // The handler runs before Play returns, with the name already in played.
        if (failOnPlay) Report(TPlayerEvent::FileError, "cannot open");
    }
    void Close() override { ++closes; }
    void Attach(bool a) override { attached = a; }
    void Report(TPlayerEvent e, const std::string& text = {}) {
        if (handler) handler(e, text);
    }
};
