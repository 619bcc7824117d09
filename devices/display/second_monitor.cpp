/*
 * Runs the media area, where passes over the clips of one folder alternate with slideshows from
 * another. Slideshow time is counted in calls of SlideStep, not in seconds, while clips follow
 * each other through the player's EndOfClip events. clips_ and pictures_ hold the state: while
 * pictures_ is set, Step starts no clip. The player may report an event from inside Play, so the
 * state is brought up to date before that call.
 */
#include "devices/display/second_monitor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

std::optional<TPictureRect> FitPicture(int picW, int picH, int panelW, int panelH) {
    if (picW <= 0 || picH <= 0 || panelW <= 0 || panelH <= 0) return std::nullopt;
    auto scaled = [](int64_t a, int64_t b, int64_t c) {   // a * b / c, rounded
        return static_cast<int>(std::llround(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c)));
    };
    // A 1000 x 900 picture in a 903 x 752 panel: 752000 < 812700, so the height fills the panel,
    // the width is 752 * 1000 / 900 = 836 and left is 67 / 2 = 33.
    TPictureRect r;
    // picW / picH < panelW / panelH, without a division.
    if (static_cast<int64_t>(picW) * panelH < static_cast<int64_t>(panelW) * picH) {
        r.height = panelH;
        r.width = scaled(panelH, picW, picH);
        r.left = (panelW - r.width) / 2;
    } else {
        r.width = panelW;
        r.height = scaled(panelW, picH, picW);
        r.top = (panelH - r.height) / 2;
    }
    return r;
}

namespace {

std::string Folder(std::string dir) {
    std::replace(dir.begin(), dir.end(), '\\', '/');
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string PathIn(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace

TSecondMonitorMedia::TSecondMonitorMedia(TSecondMonitorView& view, std::string videoDir, std::string photoDir,
                                         int slideShow, TErrorLogger log)
    : view_(view),
      videoDir_(Folder(std::move(videoDir))),
      photoDir_(Folder(std::move(photoDir))),
      slideShow_(slideShow),
      log_(std::move(log)) {}

TSecondMonitorMedia::~TSecondMonitorMedia() {
    // The handler captures this, so a player that reported during its own destruction would call
    // into a half-destroyed object.
    if (player_) player_->SetEventHandler(nullptr);
}

TSecondMonitorMedia::Search TSecondMonitorMedia::Find(const std::string& folder, const char* extension) {
    Search s;
    std::error_code ec;
    std::string ext = extension;
    // A missing folder sets ec, which ends the loop at once and gives an empty search.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = it->path().filename().string();
        if (name.size() <= ext.size()) continue;
        std::string tail = name.substr(name.size() - ext.size());
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ext) s.names.push_back(name);
    }
    // Directory order is unspecified; sorting fixes the order of play.
    std::sort(s.names.begin(), s.names.end());
    return s;
}

void TSecondMonitorMedia::Step(const std::function<std::unique_ptr<TMediaPlayer>()>& makePlayer) {
    inStep_ = true;
    if (!player_ && makePlayer) {
        player_ = makePlayer();
        if (player_) {
            player_->SetEventHandler([this](TPlayerEvent e, const std::string& text) { OnPlayerEvent(e, text); });
            player_->Attach(true);
        }
    }
    if (pictures_) {
        SlideStep(true);
    } else if (!clips_ && player_ && !noBackend_) {
        clips_ = Find(videoDir_, ".mpg");
        PlayNext();
        if (clips_ && clip_.empty()) clips_.reset();   // no clip at all: the search ends
    }
    inStep_ = false;
}

bool TSecondMonitorMedia::PlayNext() {
    clip_.clear();
    while (clips_ && clips_->next < clips_->names.size()) {
        std::string name = clips_->names[clips_->next++];
        std::error_code ec;
        // A clip renamed or removed since the pass began is passed over.
        if (!fs::is_regular_file(PathIn(videoDir_, name), ec)) continue;
        // Set before Play, which may report an error before it returns: OnPlayerEvent needs clip_
        // to log and rename the file.
        clip_ = name;
        view_.ShowClipName(name);
        player_->Play(PathIn(videoDir_, name));
        return true;
    }
    return false;
}

void TSecondMonitorMedia::OnPlayerEvent(TPlayerEvent event, const std::string& text) {
    const char* source = inStep_ ? "SecondMonitorMain:" : "SecondMonitor:";
    switch (event) {
        case TPlayerEvent::EndOfClip:
            if (!clips_) return;
            if (!PlayNext()) {
                // The pass is over. If SlideStep starts a slideshow, the next Step continues it;
                // otherwise the empty clips_ makes the next Step search the folder again.
                player_->Close();
                SlideStep(true);
                clips_.reset();
            }
            return;
        case TPlayerEvent::FileError: {
            if (!clips_ || clip_.empty()) return;
            if (log_) log_(source, "BadFile:" + clip_ + " " + text);
            std::string path = PathIn(videoDir_, clip_);
            std::error_code ec;
            // The name no longer ends in .mpg, so later searches leave the file out. A failed
            // rename goes into ec and throws nothing.
            fs::rename(path, path + ".bad", ec);
            clips_.reset();
            clip_.clear();
            return;
        }
        case TPlayerEvent::OtherError:
            if (!clips_) return;
            if (log_) log_(source, clip_ + " " + text);
            clips_.reset();
            clip_.clear();
            return;
        case TPlayerEvent::NoBackend:
            // Nothing will ever play: say so once, and start no more passes.
            if (!noBackend_ && log_) log_(source, text);
            noBackend_ = true;
            clips_.reset();
            clip_.clear();
            return;
    }
}

void TSecondMonitorMedia::SlideStep(bool detach) {
    if (slideShow_ == 0) return;
    if (!pictures_) {
        if (!Tick()) return;
        Search s = Find(photoDir_, ".jpg");
        if (s.names.empty()) return;
        if (detach && player_) player_->Attach(false);
        // With slideShow_ at 3, Tick sees 3, 2, 1, so the third call after this one changes the
        // picture.
        countdown_ = slideShow_;
        pictures_ = std::move(s);
        view_.ShowPicture(PathIn(photoDir_, pictures_->names[pictures_->next++]));
        return;
    }
    if (!Tick()) return;
    if (pictures_->next < pictures_->names.size()) {
        countdown_ = slideShow_;
        view_.ShowPicture(PathIn(photoDir_, pictures_->names[pictures_->next++]));
        return;
    }
    view_.HidePicture();
    pictures_.reset();
    if (player_) player_->Attach(true);
    // At 1, the next SlideStep call starts a new slideshow at once. Step makes that call only
    // while pictures_ is set, so the clips get their turn in between.
    countdown_ = 1;
}
