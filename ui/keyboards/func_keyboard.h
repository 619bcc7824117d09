#pragma once
// A panel of command keys bound to one text edit. Digit and letter keys type
// into the edit, a few keys edit the text or switch the letter layout, and
// every other key calls the owner with its command number and the edit's
// text. One panel of buttons is kept per layout name; one is shown at a time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "ui/keyboards/func_layout.h"

struct TFuncPanel {
    std::string name;
    TFuncButtons buttons;
    int columns = 0, rows = 0;
    bool stale = false;
    QPointer<QWidget> host;
    // What the buttons were made from: a rebuild that comes out the same
    // keeps them.
    std::vector<tagFuncButtonData> built;
    int fontSize = 0;
    bool showDisabled = false;
};

// The smallest key a finger hits surely, in pixels each way.
inline constexpr int kTouchKeySize = 40;

// The smallest host in which every key of a panel is at least kTouchKeySize
// each way and wide enough for every word of its caption, placed as
// TFuncKeyboard::Arrange places keys.
QSize TouchMinimumSize(const TFuncPanel& panel);

class TFuncKeyboard {
public:
    // Called with a key's command number and the text the edit held.
    using TKeyCallback = std::function<void(int command, const std::string& text)>;

    TFuncKeyboard(QWidget* host, QLineEdit* edit, TKeyCallback callback, bool clearAfterRead,
                  TRegimLayoutSource* layouts = nullptr);
    virtual ~TFuncKeyboard();
    TFuncKeyboard(const TFuncKeyboard&) = delete;
    TFuncKeyboard& operator=(const TFuncKeyboard&) = delete;

    // Builds the panel of the layout; an existing panel of that name is
    // rebuilt when stale, else the layout's keys are added to it.
    void AddLayout(const TFuncLayout& layout);
    // Builds the panel of the layout ahead of its first showing, hidden, its
    // keys already in the host and polished; a panel of that name that is
    // there already is left as it is.
    void Prepare(const TFuncLayout& layout);
    // Shows the panel of that name when it exists and is not stale.
    bool ShowPanel(const std::string& name);
    void MarkAllStale();
    // Places the shown panel's keys in the host. The keyboard does it itself
    // whenever the host changes its size; the host's minimum size is raised
    // to what the shown panel's keys need to stay touchable (TouchMinimumSize).
    void Arrange();
    // Shows the layout of a regim, building it when it is missing or stale.
    bool SwitchLayout(int regim);

    virtual void AppendText(const std::string& text);
    virtual void Backspace();
    void ClearText();
    std::string ReadText();
    void SetText(const std::string& text);
    void SetEdit(QLineEdit* edit);
    void SetPasswordMode(bool on);
    void SetVisible(bool on);
    void SetLayoutSource(TRegimLayoutSource* layouts) { layouts_ = layouts; }

    // [General] ShowDisabledButtons: disabled keys appear as blank buttons
    // instead of being left out.
    bool ShowDisabledButtons = false;

    QWidget* Host() const { return host_; }
    QLineEdit* Edit() const { return edit_; }
    TFuncPanel* CurrentPanel() const { return current_; }
    TFuncPanel* FindPanel(const std::string& name) const;
    int PanelCount() const { return int(panels_.size()); }

    // The click of every key of this keyboard.
    void KeyPress(TFuncButton& button);

private:
    void FreePanel(std::unique_ptr<TFuncPanel> panel);
    void HidePanel(TFuncPanel& panel);

    QPointer<QWidget> host_;
    QPointer<QObject> hostWatch_;
    QPointer<QLineEdit> edit_;
    TKeyCallback callback_;
    bool clearAfterRead_;
    TRegimLayoutSource* layouts_;
    std::vector<std::unique_ptr<TFuncPanel>> panels_;
    TFuncPanel* current_ = nullptr;
    int clickDepth_ = 0;
};

// The keyboard of the screens whose keys type at the caret rather than at the end.
class TFuncKeyboardCustomer : public TFuncKeyboard {
public:
    using TFuncKeyboard::TFuncKeyboard;
    void AppendText(const std::string& text) override;
    void Backspace() override;
};

// Shows a regim's panel: every panel is marked stale first when asked (the
// controller does at each regim switch, so key states and rights are read
// anew), then the regim's layout is built when no panel of its name is fresh.
// False when the regim has no layout; the keyboard then keeps its panel.
bool LoadRegimLayout(TFuncKeyboard& keyboard, TRegimLayoutSource& layouts, int regim, bool markStale);
