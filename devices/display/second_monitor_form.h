/*
 * Declares a Qt window that implements TSecondMonitorView and a player that implements
 * TMediaPlayer. A TVideoArea joins them: the window gives it out through VideoArea(), and the
 * player takes a pointer to one when it is built. The window keeps its two text lists as vectors
 * of strings and answers the line counts from them. Qt classes held by pointer are only forward
 * declared, so code that uses one of them must include its Qt header itself.
 */
#pragma once
// The second-monitor window and the player that fills its media area, over
// Qt Widgets and Qt Multimedia.
#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "devices/display/second_monitor.h"

class QLabel;
class QPlainTextEdit;
class QMediaPlayer;
class QVideoSink;

// Draws the frames of a video sink, scaled into the widget.
class TVideoArea : public QWidget {
public:
    explicit TVideoArea(QWidget* parent);
    QVideoSink* Sink() const { return sink_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVideoSink* sink_;
    // A default QImage is null, so there is no picture here until a frame has been stored.
    QImage frame_;
};

class TSecondMonitor : public QWidget, public TSecondMonitorView {
public:
    explicit TSecondMonitor(const TSecondMonitorLayout& layout);

    void ShowTextLines(const std::string& line1, const std::string& line2) override;
    void KeepPlace(int left, int top) override;
    void ShowClipName(const std::string& name) override;
    int ListLineCount() const override { return static_cast<int>(list_.size()); }
    void SetListLine(int index, const std::string& text) override;
    void AppendListLine(const std::string& text) override;
    void ClearList() override;
    int TotalLineCount() const override { return static_cast<int>(total_.size()); }
    void AppendTotalLine(const std::string& text) override;
    void ClearTotal() override;
    void ShowPicture(const std::string& path) override;
    void HidePicture() override;

    QWidget* MediaPanel() const { return mediaPanel_; }
    TVideoArea* VideoArea() const { return video_; }
    QLabel* FotoImage() const { return fotoImage_; }
    QLabel* TextOut1() const { return textOut1_; }
    QLabel* TextOut2() const { return textOut2_; }

private:
    static void Fill(QPlainTextEdit* memo, const std::vector<std::string>& lines);

    QLabel* textOut1_;
    QLabel* textOut2_;
    QLabel* clipName_;
    QWidget* panelLeft_;
    QPlainTextEdit* memo_;
    QPlainTextEdit* memoDetail_;
    QWidget* mediaPanel_;
    TVideoArea* video_;
    QLabel* fotoImage_;
    // ListLineCount and TotalLineCount read these two vectors and not the memo widgets, so a line
    // put straight into a widget would not be counted.
    std::vector<std::string> list_;
    std::vector<std::string> total_;
};

class TQtMediaPlayer : public TMediaPlayer {
public:
    explicit TQtMediaPlayer(TVideoArea* area);
    ~TQtMediaPlayer() override;
    // A new handler replaces the one before it; the player holds one at a time.
    void SetEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
    void Play(const std::string& path) override;
    void Close() override;
    void Attach(bool attached) override;

private:
    void Report(TPlayerEvent event, const std::string& text);

    TVideoArea* area_;
    QMediaPlayer* player_;
    EventHandler handler_;
    bool quiet_ = false;   // a stop the player is told to make is no event
};
