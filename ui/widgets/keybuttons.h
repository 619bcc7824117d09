#pragma once
// Goods keys and command keys, built from the key records that the PLU
// keyboard and the function-key layouts make, and the lists that own them.
#include <functional>
#include <string>
#include <vector>

#include <QPointer>

#include "ui/widgets/clbuttonex.h"

// One goods or page key of a PLU page.
struct tagPluButtonData {
    std::string caption;
    std::string code;      // goods code sent by the key
    std::string link;      // page the key opens
    TColor colour = 0;     // 0 = the default face
    std::string picture;   // bitmap file, "" = none
};

// One command key of a function-key layout; x, y, w, h in grid cells.
struct tagFuncButtonData {
    int code = 0;          // command number
    std::string caption;
    int x = 0, y = 0, w = 0, h = 0;
    TColor colour = 0;     // 0 = the default face
    std::string picture;   // bitmap file, "0" = none
    bool enabled = true;
    bool hidden = false;
    int fontSize = 0;      // 0 = the layout's
    bool operator==(const tagFuncButtonData&) const = default;
};

// Loads a key picture. A file that is absent or unreadable gives a null image;
// an unreadable one is written to the error log.
QImage LoadKeyPicture(const std::string& path);

class TPluButton : public TClButtonEx {
    Q_OBJECT
public:
    TPluButton();   // an empty key: no code, no link, disabled
    explicit TPluButton(const tagPluButtonData& data);
    std::string Code;
    std::string Link;
};

class TFuncButton : public TClButtonEx {
    Q_OBJECT
public:
    // A disabled record gives a blank key: no caption, colour, picture or handler.
    TFuncButton(const tagFuncButtonData& data, std::function<void(TFuncButton&)> onKey, int layoutFontSize);
    int Code = 0;
    int X = 0, Y = 0, W = 0, H = 0;
    bool Hidden = false;
};

// Owns its buttons. A button whose parent widget went first is simply gone.
template <class Button>
class TButtonList {
public:
    TButtonList() = default;
    TButtonList(const TButtonList&) = delete;
    TButtonList& operator=(const TButtonList&) = delete;
    ~TButtonList() { Clear(); }

    void Add(Button* b) { items_.emplace_back(b); }
    int Count() const { return int(items_.size()); }
    Button* operator[](int i) const { return items_[size_t(i)].data(); }

    // Frees the buttons, last first.
    void Clear() {
        while (!items_.empty()) {
            delete items_.back().data();
            items_.pop_back();
        }
    }
    // Hides the buttons and frees them once control is back in the event
    // loop: for a list replaced while one of its keys is being clicked.
    void ClearLater() {
        while (!items_.empty()) {
            if (Button* b = items_.back().data()) {
                b->hide();
                b->deleteLater();
            }
            items_.pop_back();
        }
    }
    // Takes the buttons of `other`, which is left empty.
    void TakeFrom(TButtonList& other) {
        for (auto& b : other.items_) items_.push_back(b);
        other.items_.clear();
    }

private:
    std::vector<QPointer<Button>> items_;
};

using TPluButtons = TButtonList<TPluButton>;
using TFuncButtons = TButtonList<TFuncButton>;
