/*
 * Builds pages of goods keys from an ini file and swaps them while a key may still be handling its
 * click. LoadPage reads a section into a TPluLayout, BuildButtons turns that into widgets and
 * Arrange fits them to the parent. A press arrives in KeyPress, which hands the code to the owner
 * or loads the linked page, so the buttons of the page just left must outlive the change. Captions
 * that need a goods search not yet possible are remembered by key index and set later by
 * FillPendingNames.
 */
#include "ui/keyboards/plu_keyboard.h"

#include <algorithm>
#include <exception>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "base/logs/logs.h"
#include "platform/base/exception.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

const char* const TopPage = "$Top";

// A touch screen has room for a few dozen keys a side; a larger grid in the
// file is a typing error and would build millions of buttons.
constexpr int MaxGridSide = 32;

// Limits the side only from above: 40 is logged and becomes 32, while zero or a negative number
// passes and makes LoadPage build a page without keys.
int GridSide(const platform::IniFile& file, const char* key, int fallback, const std::string& fileName) {
    const int n = file.ReadInteger("Plu", key, fallback);
    if (n <= MaxGridSide) return n;
    ProgramLogs().WriteErrorLog("TPluKeyboard->LoadPage", "PLU grid side too large, " + std::to_string(MaxGridSide) +
                                                              " used: " + fileName + " [Plu] " + key,
                                LogError, std::to_string(n));
    return MaxGridSide;
}

// The destructor lowers the count, so it is right even when a handler throws. A count and not a
// flag: when one press runs inside another, the end of the inner one leaves the depth at 1.
struct TClickScope {
    explicit TClickScope(int& depth) : depth_(depth) { ++depth_; }
    ~TClickScope() { --depth_; }
    int& depth_;
};

}  // namespace

// ---- TPluLayout ------------------------------------------------------------

void TPluLayout::AddKey(const std::string& caption, const std::string& code, const std::string& link, TColor colour,
                        const std::string& picture) {
    keys.push_back({caption, code, link, colour, picture});
}

void TPluLayout::AddKey(const std::string& caption, const std::string& code) { AddKey(caption, code, "", 0, ""); }

// An empty key still takes its cell; without it the keys added after it would move up one place.
void TPluLayout::AddEmptyKey() { AddKey("", "", "", 0, ""); }

// ---- TPluKeyboard ----------------------------------------------------------

TPluKeyboard::TPluKeyboard() = default;

TPluKeyboard::~TPluKeyboard() {
    current_.Clear();
    previous_.Clear();
}

void TPluKeyboard::LoadSettings(platform::IniFile& settings) {
    // A settings name without a folder gives an empty string; "." then makes the current folder
    // the start folder.
    std::string startFolder = platform::ExtractFileDir(settings.FileName());
    if (startFolder.empty()) startFolder = ".";
    fileName_ = ResolveProgramPath(startFolder, settings.ReadString("Plu", "file", "Plu.ini"));
    LoadPage(TopPage);
}

// The layout is finished before BuildButtons touches the page on screen, and pageName_ changes
// last because the "level up" key needs its old value.
void TPluKeyboard::LoadPage(const std::string& name) {
    const platform::IniFile file(fileName_);
    if (!file.SectionExists(name)) {
        SignalBeep(BeepInfo);
        return;
    }
    TPluLayout layout(GridSide(file, "X", 4, fileName_), GridSide(file, "Y", 6, fileName_));
    layout.fontSize = file.ReadInteger("Plu", "FontSize", 12);
    // X=4 and Y=6 give 24 keys. With both sides limited to 32 the product is at most 1024 and
    // cannot overflow; a side of zero or less gives 0, so each line of the section is then
    // skipped.
    const int count = layout.columns > 0 && layout.rows > 0 ? layout.columns * layout.rows : 0;
    // Filled beforehand, so the file may list its keys in any order and leave numbers out.
    for (int i = 0; i < count; ++i) layout.AddEmptyKey();
    std::vector<size_t> pending;

    for (const auto& [keyName, value] : file.ReadSectionValues(name)) {
        int32_t n = 0;
        if (!platform::TryStrToInt(keyName, n)) n = 0;
        // Key names count from 1: with four columns, name 5 is index 4, the first key of the
        // second row. A name that is not a number became 0 above and is skipped here, as is one
        // beyond the grid.
        if (n < 1 || n > count) continue;
        // A line that cannot be read leaves its key empty; the log names the line.
        try {
            // Each SplitToken takes one field off the front of rest, so what is left after three
            // is the caption with its commas. "drinks,,255,Tea,black" gives link "drinks", no
            // code, colour 255 and caption "Tea,black".
            std::string rest = value;
            tagPluButtonData key;
            key.link = SplitToken(rest, ',');
            key.code = SplitToken(rest, ',');
            const std::string colour = platform::Trim(SplitToken(rest, ','));
            key.caption = rest;
            // A colour that is not a number is the default face colour; the
            // key itself is still wanted.
            if (!platform::TryStrToInt(colour, key.colour)) key.colour = 0;
            // Without a caption the link comes first, then the goods name, then the bare code. A
            // key whose goods cannot be searched yet keeps an empty caption and is noted by its
            // index.
            if (key.caption.empty()) {
                if (!key.link.empty())
                    key.caption = key.link;
                else if (Goods && !key.code.empty() && !Goods->CanSearchNow())
                    pending.push_back(size_t(n - 1));   // named once the goods can be searched
                else if (Goods && !key.code.empty() && Goods->FindCode(key.code))
                    key.caption = Goods->GetCheckName();
                else
                    key.caption = key.code;
            }
            // Stored only when the whole line has been read, so an exception above leaves the
            // empty key in place.
            layout.keys[size_t(n - 1)] = std::move(key);
        } catch (const std::exception& e) {
            ProgramLogs().WriteErrorLog("TPluKeyboard->LoadPage",
                                        "PLU key skipped: " + fileName_ + " [" + name + "] " + keyName + "=" + value,
                                        LogError, e.what());
        }
    }

    // Every page but the top one gives its last two cells to navigation, whatever the file puts
    // there: indexes 22 and 23 of a 4 by 6 grid. pageName_ still names the page shown before this
    // one, which becomes the target of the first key. The codes are kept but not sent, because a
    // link goes first in KeyPress.
    if (name != TopPage && count >= 2) {
        tagPluButtonData& up = layout.keys[size_t(count - 2)];
        up = {MessageText("PluButtonLevelUp"), up.code, pageName_, clAqua, ""};
        tagPluButtonData& top = layout.keys[size_t(count - 1)];
        top = {MessageText("PluButtonTop"), top.code, TopPage, clAqua, ""};
        // The navigation keys keep their captions: a goods name waiting for
        // the index is no longer theirs.
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [count](size_t i) { return i + 2 >= size_t(count); }),
                      pending.end());
    }
    // BuildButtons empties pendingNames_, so the new list is stored only after it; its indexes
    // refer to the buttons just built.
    BuildButtons(layout);
    pendingNames_ = std::move(pending);
    pageName_ = name;
}

// Does nothing until the goods can be searched, so it may be called again and again. Goods that
// are not found show their code, and the list is then emptied, so each key is looked up once.
void TPluKeyboard::FillPendingNames() {
    if (pendingNames_.empty() || !Goods || !Goods->CanSearchNow()) return;
    for (size_t i : pendingNames_)
        if (TPluButton* b = int(i) < current_.Count() ? current_[int(i)] : nullptr)
            b->SetCaption(Goods->FindCode(b->Code) ? Goods->GetCheckName() : b->Code);
    pendingNames_.clear();
}

void TPluKeyboard::BuildButtons(const TPluLayout& layout) {
    // The old indexes would otherwise name keys of the new page.
    pendingNames_.clear();
    columns_ = layout.columns;
    rows_ = layout.rows;
    // The page before the last change goes now, unless a key of it is still
    // being clicked; the page shown so far is kept, because a page change
    // runs inside the click of one of its keys.
    if (clickDepth_ > 0)
        previous_.ClearLater();
    else
        previous_.Clear();
    // Hidden before they are set aside, because the kept buttons would otherwise still show on the
    // parent among the new ones.
    for (int i = current_.Count() - 1; i >= 0; --i)
        if (TPluButton* b = current_[i]) b->hide();
    previous_.TakeFrom(current_);

    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            // A layout with fewer keys than cells is filled up with blank buttons; keys beyond the
            // grid are ignored.
            const size_t i = size_t(r) * size_t(columns_) + size_t(c);
            auto* b = i < layout.keys.size() ? new TPluButton(layout.keys[i]) : new TPluButton();
            if (layout.fontSize > 0) {
                QFont f = b->font();
                f.setPointSize(layout.fontSize);
                b->setFont(f);
            }
            // The button itself holds this handler, so b is valid whenever it is called; the
            // keyboard must outlive its buttons.
            b->OnClick = [this, b] { KeyPress(*b); };
            if (parent_) b->setParent(parent_);
            // New keys start hidden, and whoever changes the page calls SetVisible afterwards, as
            // KeyPress does.
            b->hide();
            current_.Add(b);
        }
    Arrange();
}

// Each key gives up 2 pixels for the gap. A parent 408 wide with 4 columns gives keys of (408 - 8)
// / 4 = 100 at 0, 102, 204 and 306; pixels left over by the division stay free at the right and
// bottom.
void TPluKeyboard::Arrange() {
    if (!parent_ || columns_ <= 0 || rows_ <= 0) return;
    const int cw = (parent_->width() - 2 * columns_) / columns_;
    const int ch = (parent_->height() - 2 * rows_) / rows_;
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            const int i = r * columns_ + c;
            if (i >= current_.Count()) return;
            if (TPluButton* b = current_[i]) b->setGeometry(c * (cw + 2), r * (ch + 2), cw, ch);
        }
}

void TPluKeyboard::SetParent(QWidget* parent) {
    parent_ = parent;
    for (int i = 0; i < current_.Count(); ++i)
        if (TPluButton* b = current_[i]) {
            // Read before setParent, because Qt hides a widget when its parent changes. Without a
            // parent the key stays hidden, as it would otherwise open as a window of its own.
            const bool shown = !b->isHidden();
            b->setParent(parent);
            b->setVisible(shown && parent);
        }
    Arrange();
}

void TPluKeyboard::SetVisible(bool on) {
    for (int i = 0; i < current_.Count(); ++i)
        if (TPluButton* b = current_[i]) b->setVisible(on && b->parentWidget());
}

void TPluKeyboard::KeyPress(TPluButton& button) {
    // Tells BuildButtons that a key is in its click, so that it defers deleting the older page.
    TClickScope scope(clickDepth_);
    // Copied first, because LoadPage or the handler may replace the buttons, this one included. A
    // key with both a link and a code only opens the page.
    const std::string link = button.Link;
    const std::string code = button.Code;
    if (link.empty()) {
        if (!code.empty() && KeyHandler) KeyHandler(*this, code);
        return;
    }
    LoadPage(link);
    // Needed because BuildButtons leaves the new keys hidden.
    SetVisible(true);
}
