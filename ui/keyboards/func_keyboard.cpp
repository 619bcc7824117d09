/*
 * Builds, shows and frees panels of key buttons inside a host widget, and routes each click to the
 * text edit, to a layout switch or to the owner's callback. LoadRegimLayout drives a switch: it
 * tries ShowPanel, and when that fails it creates the layout, passes it to AddLayout and tries
 * again. panels_ owns the panels while current_ only points at one of them, so current_ must be
 * cleared before its panel is freed. ShowPanel sets current_, and Arrange reads it at each resize
 * of the host. clickDepth_ tells FreePanel whether a click is still running.
 */
#include "ui/keyboards/func_keyboard.h"

#include <QEvent>

#include <algorithm>

#include "platform/text/text.h"

namespace {

QString Ui(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

// Leaves the click depth as it found it, also when a handler raises.
struct TClickScope {
    // A counter rather than a flag, so a click handled inside another click does not end the outer
    // one early. The counter belongs to the keyboard, which must therefore outlive the click.
    explicit TClickScope(int& depth) : depth_(depth) { ++depth_; }
    ~TClickScope() { --depth_; }
    int& depth_;
};

// Re-places the keys whenever their host changes its size.
class THostWatch : public QObject {
public:
    // As a child of the host the watch is deleted with it, so the host must not be null here.
    THostWatch(QWidget* host, TFuncKeyboard& keyboard) : QObject(host), keyboard_(keyboard) {
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) keyboard_.Arrange();
        // False passes the event on, so the host still handles its own resize.
        return false;
    }

private:
    TFuncKeyboard& keyboard_;
};

// The fewest pixels of one cell that make a key of `span` cells at least
// `length` long: span cells and the 2-pixel gaps between them.
int CellFor(int span, int length) {
    if (span <= 0) return 0;
    // Adding span - 1 before the division rounds up. For span 3 and length 40: (40 - 4 + 2) / 3 =
    // 12, and three cells of 12 with two gaps give exactly 40.
    return std::max(0, (length - 2 * (span - 1) + span - 1) / span);
}

}  // namespace

TFuncKeyboard::TFuncKeyboard(QWidget* host, QLineEdit* edit, TKeyCallback callback, bool clearAfterRead,
                             TRegimLayoutSource* layouts)
    : host_(host), edit_(edit), callback_(std::move(callback)), clearAfterRead_(clearAfterRead), layouts_(layouts) {
    if (host) hostWatch_ = new THostWatch(host, *this);
}

TFuncKeyboard::~TFuncKeyboard() {
    // The host can outlive the keyboard, and the watch holds a reference to the keyboard, so it
    // goes first. If the host went earlier it took the watch along, the QPointer is null and the
    // delete does nothing.
    delete hostWatch_.data();
    current_ = nullptr;
    while (!panels_.empty()) {
        FreePanel(std::move(panels_.back()));
        panels_.pop_back();
    }
}

TFuncPanel* TFuncKeyboard::FindPanel(const std::string& name) const {
    for (auto it = panels_.rbegin(); it != panels_.rend(); ++it)
        if ((*it)->name == name) return it->get();
    return nullptr;
}

void TFuncKeyboard::FreePanel(std::unique_ptr<TFuncPanel> panel) {
    // A panel replaced by one of its own keys is still inside that key's
    // click: its buttons go once the click has returned.
    if (clickDepth_ > 0)
        panel->buttons.ClearLater();
    else
        panel->buttons.Clear();
}

void TFuncKeyboard::HidePanel(TFuncPanel& panel) {
    for (int i = panel.buttons.Count() - 1; i >= 0; --i)
        if (TFuncButton* b = panel.buttons[i]) b->hide();
}

// A stale panel is either kept as it is or replaced, and a missing one is created. A fresh panel
// gets the layout's keys added to those it has, and keeps its own grid and font size fields.
void TFuncKeyboard::AddLayout(const TFuncLayout& layout) {
    TFuncPanel* panel = FindPanel(layout.name);
    if (panel && panel->stale && panel != current_ && panel->built == layout.keys && panel->fontSize == layout.fontSize &&
        panel->showDisabled == ShowDisabledButtons && panel->columns == layout.columns && panel->rows == layout.rows) {
        // A regim switch back to a panel whose keys all came out as they
        // were: the buttons stay. The panel on show is always made anew.
        panel->stale = false;
        return;
    }
    if (panel && panel->stale) {
        // Cleared before the panel is freed, or ShowPanel would later hide keys through a dangling
        // pointer.
        if (panel == current_) current_ = nullptr;
        HidePanel(*panel);
        for (auto it = panels_.begin(); it != panels_.end(); ++it)
            if (it->get() == panel) {
                std::unique_ptr<TFuncPanel> old = std::move(*it);
                panels_.erase(it);
                FreePanel(std::move(old));
                break;
            }
        panel = nullptr;
    }
    if (!panel) {
        auto fresh = std::make_unique<TFuncPanel>();
        fresh->name = layout.name;
        fresh->columns = layout.columns;
        fresh->rows = layout.rows;
        fresh->fontSize = layout.fontSize;
        fresh->showDisabled = ShowDisabledButtons;
        panel = fresh.get();
        panels_.push_back(std::move(fresh));
    }
    // Keys left out below for being disabled are recorded too, so the comparison above is made
    // against the full layout and not just against the buttons.
    panel->built.insert(panel->built.end(), layout.keys.begin(), layout.keys.end());
    for (const tagFuncButtonData& key : layout.keys) {
        if (!key.enabled && !ShowDisabledButtons) continue;
        auto* b = new TFuncButton(key, [this](TFuncButton& pressed) { KeyPress(pressed); }, layout.fontSize);
        b->hide();
        panel->buttons.Add(b);
    }
}

void TFuncKeyboard::Prepare(const TFuncLayout& layout) {
    if (FindPanel(layout.name)) return;
    AddLayout(layout);
    TFuncPanel* panel = FindPanel(layout.name);
    if (!panel || !host_) return;
    for (int i = 0; i < panel->buttons.Count(); ++i)
        if (TFuncButton* b = panel->buttons[i]) {
            b->setParent(host_);
            // The explicit hide stays in force when the host is shown; without one, a child widget
            // appears together with its parent.
            b->hide();
            b->ensurePolished();
        }
}

bool TFuncKeyboard::ShowPanel(const std::string& name) {
    TFuncPanel* panel = FindPanel(name);
    if (!panel || panel->stale) return false;
    if (current_ && current_ != panel) HidePanel(*current_);
    current_ = panel;
    panel->host = host_;
    // Only ever raised: a minimum the host's form gave it stays.
    if (host_) host_->setMinimumSize(host_->minimumSize().expandedTo(TouchMinimumSize(*panel)));
    // Needed even with the host watch, since a host that keeps its size sends no resize event.
    Arrange();
    for (int i = 0; i < panel->buttons.Count(); ++i)
        if (TFuncButton* b = panel->buttons[i]) {
            if (b->parentWidget() != host_) b->setParent(host_);
            // Without a host the keys stay hidden, as a parentless widget would open as a window
            // of its own.
            b->setVisible(!b->Hidden && host_);
        }
    return true;
}

void TFuncKeyboard::MarkAllStale() {
    for (auto& p : panels_) p->stale = true;
}

void TFuncKeyboard::Arrange() {
    TFuncPanel* panel = current_;
    if (!panel || !host_ || panel->columns <= 0 || panel->rows <= 0) return;
    // Each cell is charged one 2-pixel gap. A host 425 wide with 10 columns gives (425 - 20) / 10
    // = 40, and the 5 pixels left over stay empty at the right edge.
    const int cw = (host_->width() - 2 * panel->columns) / panel->columns;
    const int ch = (host_->height() - 2 * panel->rows) / panel->rows;
    for (int i = 0; i < panel->buttons.Count(); ++i)
        if (TFuncButton* b = panel->buttons[i])
            b->setGeometry(2 + (cw + 2) * b->X, 2 + (ch + 2) * b->Y, cw * b->W + 2 * (b->W - 1),
                           ch * b->H + 2 * (b->H - 1));
}

// The neediest visible key sets the cell size for the whole grid. If that is 40 pixels, 10 columns
// ask for 10 * 42 = 420, from which Arrange gets back (420 - 20) / 10 = 40.
QSize TouchMinimumSize(const TFuncPanel& panel) {
    if (panel.columns <= 0 || panel.rows <= 0) return {};
    int cellWidth = 0, cellHeight = 0;
    for (int i = 0; i < panel.buttons.Count(); ++i)
        if (const TFuncButton* b = panel.buttons[i]; b && !b->Hidden) {
            // Wide enough to touch, and to show its caption's every word whole.
            cellWidth = std::max(cellWidth, CellFor(b->W, std::max(kTouchKeySize, b->CaptionMinimumWidth())));
            cellHeight = std::max(cellHeight, CellFor(b->H, kTouchKeySize));
        }
    // Arrange: cell = (host - 2 * cells) / cells, the first key 2 pixels in.
    return {panel.columns * (cellWidth + 2), panel.rows * (cellHeight + 2)};
}

bool TFuncKeyboard::SwitchLayout(int regim) {
    if (!layouts_) return false;
    // Nothing is marked stale here, so a fresh panel of that regim is shown again without a
    // rebuild.
    return LoadRegimLayout(*this, *layouts_, regim, false);
}

void TFuncKeyboard::AppendText(const std::string& text) {
    if (edit_) edit_->setText(edit_->text() + Ui(text));
}

void TFuncKeyboard::Backspace() {
    if (!edit_) return;
    QString t = edit_->text();
    if (t.isEmpty()) return;
    t.chop(1);
    edit_->setText(t);
}

void TFuncKeyboard::ClearText() {
    if (edit_) edit_->clear();
}

std::string TFuncKeyboard::ReadText() {
    if (!edit_) return "";
    std::string text = platform::Utf8ToCp1257(edit_->text().toStdString());
    // Cleared only after the text was copied out, so the caller still gets what was typed.
    if (clearAfterRead_) edit_->clear();
    return text;
}

void TFuncKeyboard::SetText(const std::string& text) {
    if (edit_) edit_->setText(Ui(text));
}

void TFuncKeyboard::SetEdit(QLineEdit* edit) { edit_ = edit; }

void TFuncKeyboard::SetPasswordMode(bool on) {
    if (!edit_) return;
    edit_->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    // Every character shows as '*'.
    const QString rule = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");
    // The rule is added once and stays when the mode is switched off; the check keeps repeated
    // calls from piling up copies.
    if (on && !edit_->styleSheet().contains(rule)) edit_->setStyleSheet(edit_->styleSheet() + rule);
}

void TFuncKeyboard::SetVisible(bool on) {
    if (host_) host_->setVisible(on);
}

void TFuncKeyboard::KeyPress(TFuncButton& button) {
    // Held for the whole click: a callback that replaces this key's panel then makes FreePanel
    // defer deleting the buttons, this one included.
    TClickScope scope(clickDepth_);
    const int code = button.Code;
    switch (code) {
    case 0: AppendText(button.Caption()); return;
    case 14: Backspace(); return;
    case 15: ClearText(); return;
    // Codes 58 to 61 select regims 28 to 31; code 60 gives 28 + 60 - 58 = 30. They return without
    // reaching the callback.
    case 58: case 59: case 60: case 61: SwitchLayout(28 + code - 58); return;
    default: {
        // Read before the callback runs, so with clearAfterRead_ the edit is already empty when
        // the owner acts, and text the owner puts there is not wiped.
        const std::string text = ReadText();
        if (callback_) callback_(code, text);
    }
    }
}

// ---- caret editing ---------------------------------------------------------

void TFuncKeyboardCustomer::AppendText(const std::string& text) {
    QLineEdit* e = Edit();
    if (!e) return;
    // Taken before setText, which moves the caret to the end. With "1205" and the caret at 2,
    // typing "00" gives "120005" and the caret goes to 4.
    const int p = e->cursorPosition();
    QString t = e->text();
    const QString typed = Ui(text);
    t.insert(p, typed);
    e->setText(t);
    e->setFocus();
    // After the whole insert: the "00" key leaves the caret behind both zeros.
    e->setCursorPosition(p + int(typed.size()));
}

void TFuncKeyboardCustomer::Backspace() {
    QLineEdit* e = Edit();
    if (!e) return;
    QString t = e->text();
    if (t.isEmpty()) return;
    const int p = e->cursorPosition();
    // Nothing stands before the caret, so the text stays, but the edit still gets the focus back
    // from the key.
    if (p == 0) {
        e->setFocus();
        e->setCursorPosition(0);
        return;
    }
    t.remove(p - 1, 1);
    e->setText(t);
    e->setFocus();
    // The caret follows the removed character: "1205" with the caret at 3 becomes "125" with the
    // caret at 2.
    e->setCursorPosition(p - 1);
}

bool LoadRegimLayout(TFuncKeyboard& keyboard, TRegimLayoutSource& layouts, int regim, bool markStale) {
    // Must come before ShowPanel, which refuses stale panels and so forces the layout to be
    // created anew from the current state.
    if (markStale) keyboard.MarkAllStale();
    const std::string name = layouts.RegimLayoutName(regim);
    if (keyboard.ShowPanel(name)) return true;
    std::unique_ptr<TFuncLayout> layout = layouts.CreateRegimLayout(regim);
    if (!layout) return false;
    // AddLayout files the panel under the layout's own name, so that must equal RegimLayoutName
    // for the same regim, or the ShowPanel below does not find it.
    keyboard.AddLayout(*layout);
    return keyboard.ShowPanel(name);
}
