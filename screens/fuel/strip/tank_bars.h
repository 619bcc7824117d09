#pragma once
// The tank level bars of the main window's fuel panel: one horizontal bar for
// each of the first four tanks, the tank's name and fill percentage as its
// caption, a green fill for the rest and a thin red mark at the minimum.
// A bar keeps its maximum, mark and fill width between layouts, so a resize
// redraws without asking the fuel model. GUI thread only.
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QGroupBox;
class QFrame;

class TTankBar {
public:
    TTankBar(QWidget* host, int index);
    ~TTankBar();
    TTankBar(const TTankBar&) = delete;
    TTankBar& operator=(const TTankBar&) = delete;

    int Index() const { return index_; }
    void SetMaximum(int value);   // ignored unless above 0
    void SetMark(int value);      // only below the maximum
    void SetLevel(int level);     // ignored above the maximum
    void SetCaption(const std::string& text);
    void Layout(int count);

    int Maximum() const { return maximum_; }
    int MarkValue() const { return mark_; }
    int FillWidth() const { return fillWidth_; }
    int MarkLeft() const;
    std::string Caption() const;
    QGroupBox* Box() const { return box_; }

private:
    QWidget* host_;
    int index_;
    int barWidth_;
    int mark_ = 1;
    int maximum_ = 2000;
    int fillWidth_ = 1000;
    QGroupBox* box_;
    QFrame* background_;
    QFrame* fill_;
    QFrame* markShape_;
};

class TTankBars {
public:
    explicit TTankBars(QWidget* host);
    ~TTankBars();
    // The bar of the index; made (and the bars laid out) when missing.
    TTankBar& GetBar(int index);
    void Layout();
    int Count() const { return static_cast<int>(bars_.size()); }

private:
    QWidget* host_;
    std::vector<std::unique_ptr<TTankBar>> bars_;
    int barCount_ = 4;
};
