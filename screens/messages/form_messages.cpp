/*
 * Shows one rich-text message at a time in a dialog and lets the user move between files and
 * scroll. SetFiles takes the list, and the paging buttons all go through ShowMessageFile, which
 * reads the file, converts it with ReadRtf and RtfToHtml and then moves current_. UpdateButtons
 * derives the state of the previous and next buttons from current_ and the number of files.
 * current_ is -1 until a message has been shown.
 */
#include "screens/messages/form_messages.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

#include "base/catalogue/messages.h"
#include "ui/widgets/clbuttonex.h"
#include "platform/base/exception.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"
#include "screens/messages/rtf_reader.h"

namespace {

// Turns code page 1257 text into the Unicode string Qt needs; without the step through UTF-8 the
// Latvian letters would come out wrong.
QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

TClButtonEx* Button(QWidget* parent, const std::string& caption, int w, int h) {
    auto* b = new TClButtonEx(parent);
    b->SetCaption(caption);
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

// The index counts from 0 and the caption from 1: index 1 of 3 gives "(2/3)".
std::string MessageCaption(int index, int count, const std::string& path, const std::string& date) {
    std::string caption = MessageText("Messages") + " (" + std::to_string(index + 1) + "/" + std::to_string(count) +
                          "): " + platform::ExtractFileName(path);
    if (!date.empty()) caption += " (" + date + ")";
    return caption;
}

TFormMessages::TFormMessages(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Ui("Zi\xF2ojums"));
    resize(702, 531);
    QFont f = font();
    f.setPointSize(12);
    setFont(f);
    text_ = new QTextEdit(this);
    text_->setReadOnly(true);
    text_->setFixedSize(596, 451);
    // A scroll bar that is always there keeps the text width the same for short and long messages.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    ButtonUp = Button(this, "^", 80, 80);
    ButtonDown = Button(this, "v", 80, 80);
    ButtonPageUp = Button(this, "Page Up", 80, 80);
    ButtonPageDown = Button(this, "Page Down", 80, 80);
    ButtonFirst = Button(this, "Pirmaj\xE2", 100, 56);
    ButtonPrev = Button(this, "Ieprek- \xF0\xE7jais", 100, 56);
    ButtonNext = Button(this, "Nako\xF0" "ais", 100, 56);
    ButtonLast = Button(this, "Pedej\xE2", 100, 56);
    ButtonClose = Button(this, "Pabeigt", 100, 56);
    ButtonFirst->SetColor(clYellow);
    ButtonLast->SetColor(clYellow);
    ButtonClose->SetColor(clLime);

    auto* side = new QVBoxLayout;
    for (QWidget* w : {ButtonUp, ButtonPageUp, ButtonPageDown, ButtonDown}) side->addWidget(w);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(text_);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    for (QWidget* w : {ButtonFirst, ButtonPrev, ButtonNext, ButtonLast}) bottom->addWidget(w);
    bottom->addStretch();
    bottom->addWidget(ButtonClose);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(bottom);

    ButtonFirst->OnClick = [this] { ShowMessageFile(0); };
    // The handlers pass an index without checking it; ShowMessageFile ignores one outside the
    // list, such as -1.
    ButtonPrev->OnClick = [this] { ShowMessageFile(current_ - 1); };
    ButtonNext->OnClick = [this] { ShowMessageFile(current_ + 1); };
    ButtonLast->OnClick = [this] { ShowMessageFile(static_cast<int>(files_.size()) - 1); };
    ButtonClose->OnClick = [this] { accept(); };
    // The scroll bar keeps its own range, so pressing at the top or bottom does nothing.
    ButtonUp->OnClick = [this] { text_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); };
    ButtonDown->OnClick = [this] { text_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); };
    ButtonPageUp->OnClick = [this] { text_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); };
    ButtonPageDown->OnClick = [this] { text_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); };
    UpdateButtons();
}

void TFormMessages::SetFiles(const std::vector<std::string>& paths) {
    files_ = paths;
    const bool several = files_.size() > 1;
    ButtonFirst->setEnabled(several);
    ButtonLast->setEnabled(several);
    ShowMessageFile(0);
}

// An index that is already shown or out of range loads nothing, but the buttons are still
// refreshed.
void TFormMessages::ShowMessageFile(int index) {
    if (index != current_ && index >= 0 && index < static_cast<int>(files_.size())) {
        try {
            const std::string path = platform::ResolveCase(files_[static_cast<size_t>(index)]);
            std::ifstream in(path, std::ios::binary);
            if (!in) throw platform::Exception("cannot read " + path);
            std::string data;
            data.reserve(4096);
            char buffer[65536];
            // The last block is usually shorter than the buffer, so read() fails while gcount() is
            // above 0. A file of 70000 bytes comes as 65536 and then 4464; the third read gives 0
            // and ends the loop.
            while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
                data.append(buffer, static_cast<size_t>(in.gcount()));
                // Checked while reading, so an oversized file is dropped after at most one block
                // over the limit instead of being loaded whole.
                if (data.size() > kRtfMaxSize) throw platform::Exception("too large");
            }
            const TRtfDocument doc = ReadRtf(data);
            text_->setHtml(QString::fromStdString(RtfToHtml(doc)));
            // Moved only after reading and parsing have succeeded. An exception before this point
            // leaves the text, the title and current_ in step with each other.
            current_ = index;
            const QFileInfo info(QString::fromStdString(path));
            const std::string date =
                info.exists() ? info.lastModified().toString("dd.MM.yyyy hh:mm:ss").toStdString() : std::string();
            setWindowTitle(Ui(MessageCaption(current_, static_cast<int>(files_.size()), files_[static_cast<size_t>(index)], date)));
        } catch (const std::exception&) {
            // A message that cannot be read leaves the one shown.
        }
    }
    UpdateButtons();
}

void TFormMessages::UpdateButtons() {
    // The size is made an int before 1 is taken off; unsigned, an empty list would wrap to a huge
    // number and enable the button. With three files the button goes off at index 2.
    ButtonNext->setEnabled(current_ < static_cast<int>(files_.size()) - 1);
    ButtonPrev->setEnabled(current_ > 0);
}
