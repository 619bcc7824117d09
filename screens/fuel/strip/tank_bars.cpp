/*
 * Draws horizontal bars stacked in a host widget, scaling each tank's level and mark to pixels
 * against that bar's maximum. TTankBars makes bars on demand in GetBar and lays the stack out
 * again after each addition, while a bar's setters move only its own shapes. Set the maximum
 * before the level and mark, since both are scaled when set. The host must outlive the bars: Qt
 * deletes child widgets with their parent, and each bar deletes its box itself.
 */
#include "screens/fuel/strip/tank_bars.h"

#include <QFrame>
#include <QGroupBox>

#include "platform/text/text.h"

namespace {

constexpr float kHeightFraction = 0.3f;
constexpr int kMarkWidth = 2;

QFrame* Shape(QWidget* parent, const char* style) {
    auto* f = new QFrame(parent);
    f->setStyleSheet(style);
    f->show();
    return f;
}

}  // namespace

TTankBar::TTankBar(QWidget* host, int index)
    : host_(host), index_(index), barWidth_(host->width() - 10), box_(new QGroupBox(host)) {
    box_->setStyleSheet("QGroupBox { font: 12pt; }");
    // Later siblings paint over earlier ones, so this order puts the fill above the background and
    // the mark above both.
    background_ = Shape(box_, "background: white; border: 1px solid black;");
    fill_ = Shape(box_, "background: lime;");
    markShape_ = Shape(box_, "background: red; border: 1px solid red;");
    markShape_->resize(kMarkWidth, markShape_->height());
    box_->show();
}

// The group box owns the three shapes.
TTankBar::~TTankBar() { delete box_; }

void TTankBar::SetMaximum(int value) {
    if (value > 0) maximum_ = value;
}

void TTankBar::SetMark(int value) {
    if (value >= maximum_) return;
    markShape_->move(static_cast<int>(static_cast<double>(value) / maximum_ * barWidth_), markShape_->y());
    mark_ = value;
}

void TTankBar::SetLevel(int level) {
    if (level > maximum_) return;
    // Level 500 of 2000 on a 400-pixel bar gives 100 + 2 = 102; level 0 still leaves a 2-pixel
    // sliver.
    fillWidth_ = static_cast<int>(static_cast<double>(level) / maximum_ * barWidth_) + kMarkWidth;
    fill_->resize(fillWidth_, fill_->height());
}

void TTankBar::SetCaption(const std::string& text) {
    box_->setTitle(QString::fromStdString(platform::Cp1257ToUtf8(text)));
}

std::string TTankBar::Caption() const { return platform::Utf8ToCp1257(box_->title().toStdString()); }

int TTankBar::MarkLeft() const { return markShape_->x(); }

void TTankBar::Layout(int count) {
    if (count <= 0) return;
    const int slot = host_->height() / count;
    const int height = static_cast<int>(static_cast<float>(slot) * kHeightFraction);
    // A point-sized font's height counts negative in the layout rule, so
    // it adds to the space above the shapes.
    const int fontHeight = -box_->fontMetrics().height();
    // With a slot of 100 and a font height of 20, this is (100 - 30 + 20) / 2 = 45.
    const int top = (slot - height - fontHeight) / 2;
    background_->setGeometry(0, top, barWidth_, height);
    fill_->setGeometry(0, top, fillWidth_, height);
    markShape_->setGeometry(markShape_->x(), top, kMarkWidth, height);
    box_->setGeometry(0, slot * index_, barWidth_, slot);
    // Places the mark again, as the maximum may have changed since it was last set.
    SetMark(mark_);
}

TTankBars::TTankBars(QWidget* host) : host_(host) {
    for (int i : {1, 0, 3, 2}) GetBar(i).SetLevel(0);
}

TTankBars::~TTankBars() {
    while (!bars_.empty()) bars_.pop_back();
}

TTankBar& TTankBars::GetBar(int index) {
    for (auto it = bars_.rbegin(); it != bars_.rend(); ++it)
        if ((*it)->Index() == index) return **it;
    // The vector holds pointers, so references returned earlier survive its growth.
    bars_.push_back(std::make_unique<TTankBar>(host_, index));
    TTankBar& bar = *bars_.back();
    Layout();
    return bar;
}

void TTankBars::Layout() {
    // Bars are fetched in turn; a missing one is made on the way.
    for (int i = 0; i < barCount_; ++i) {
        TTankBar* bar = nullptr;
        for (auto& b : bars_)
            if (b->Index() == i) bar = b.get();
        // An index without a bar is skipped, as happens while the constructor is still adding
        // them.
        if (bar) bar->Layout(barCount_);
    }
}
