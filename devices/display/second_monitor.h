#pragma once
// The second monitor: a window on the buyer's screen with two big text
// lines, optionally the receipt list and total, and a media area that plays
// the clips of one folder in turn and, between passes over the clips, shows
// the pictures of another folder as a slideshow.
//
// The window and the player are interfaces here: the Qt window and the Qt
// Multimedia player serve the program, tests put fakes in their place.
// TSecondMonitorMedia holds the clip and slideshow rules.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TSecondMonitorLayout {
    int left = 768;
    int top = 0;
    int width = 1024;
    int height = 768;
    bool memoActive = false;
    int memoFont = 12;
    int memoWidth = 360;
    uint32_t memoColor = 0x8000000F;   // a class-library colour value (see ColorFromSetting)
};

struct TPictureRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TPictureRect&) const = default;
};

// Where a picture of picW x picH is drawn in a panel of panelW x panelH: as
// large as fits with its proportions kept, centred. The comparison uses the
// real ratios (integer quotients would draw a 1000 x 900 picture past the
// bottom of a 903 x 752 panel). Empty when a height or width is 0 or less.
std::optional<TPictureRect> FitPicture(int picW, int picH, int panelW, int panelH);

class TSecondMonitorView {
public:
    virtual ~TSecondMonitorView() = default;
    // The two big lines, already trimmed.
    virtual void ShowTextLines(const std::string& line1, const std::string& line2) = 0;
    // Moves the window back to its place when it is elsewhere.
    virtual void KeepPlace(int left, int top) = 0;
    virtual void ShowClipName(const std::string& name) = 0;

    // The receipt list (two lines per receipt line) and the total pane.
    virtual int ListLineCount() const = 0;
    virtual void SetListLine(int index, const std::string& text) = 0;
    virtual void AppendListLine(const std::string& text) = 0;
    virtual void ClearList() = 0;
    virtual int TotalLineCount() const = 0;
    virtual void AppendTotalLine(const std::string& text) = 0;
    virtual void ClearTotal() = 0;

    // The media area.
    virtual void ShowPicture(const std::string& path) = 0;
    virtual void HidePicture() = 0;
};

enum class TPlayerEvent {
    EndOfClip,     // the clip played to its normal end
    FileError,     // the file is missing, unreadable or not a clip the player knows
    OtherError,    // anything else that stopped playback
    NoBackend,     // no media backend: nothing can ever play
};

class TMediaPlayer {
public:
    using EventHandler = std::function<void(TPlayerEvent event, const std::string& text)>;
    virtual ~TMediaPlayer() = default;
    virtual void SetEventHandler(EventHandler handler) = 0;
    // Closes what plays (without reporting that as an event), opens the file
    // and plays it into the media area.
    virtual void Play(const std::string& path) = 0;
    virtual void Close() = 0;
    // Whether the player's picture fills the media area (off while a
    // slideshow has the area).
    virtual void Attach(bool attached) = 0;
};

// The program's window (Qt Widgets) and player (Qt Multimedia); the player
// plays into the window's media area.
std::unique_ptr<TSecondMonitorView> MakeSecondMonitorWindow(const TSecondMonitorLayout& layout);
std::unique_ptr<TMediaPlayer> MakeSecondMonitorPlayer(TSecondMonitorView& view);

using TErrorLogger = std::function<void(const std::string& source, const std::string& text)>;

class TSecondMonitorMedia {
public:
    TSecondMonitorMedia(TSecondMonitorView& view, std::string videoDir, std::string photoDir, int slideShow,
                        TErrorLogger log);
    ~TSecondMonitorMedia();

    // The window was shown: one slideshow step, the player left attached.
    void WindowShown() { SlideStep(false); }
    // One output: creates the player on first use (makePlayer), then
    // advances the slideshow or starts a pass over the clips.
    void Step(const std::function<std::unique_ptr<TMediaPlayer>()>& makePlayer);

    bool PassUnderWay() const { return clips_.has_value(); }
    bool SlideshowUnderWay() const { return pictures_.has_value(); }
    int Countdown() const { return countdown_; }

private:
    struct Search {
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    static Search Find(const std::string& folder, const char* extension);
    void SlideStep(bool detach);
    bool Tick() { return countdown_-- == 1; }
    bool PlayNext();
    void OnPlayerEvent(TPlayerEvent event, const std::string& text);

    TSecondMonitorView& view_;
    std::string videoDir_, photoDir_;
    int slideShow_;
    TErrorLogger log_;
    std::unique_ptr<TMediaPlayer> player_;
    std::optional<Search> clips_;
    std::optional<Search> pictures_;
    std::string clip_;            // the clip playing
    int countdown_ = 1;
    bool inStep_ = false;         // errors reported while Step plays come from the window's output
    bool noBackend_ = false;
};
