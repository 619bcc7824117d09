#pragma once
// The grid of goods keys. Each key sends a goods code to the owner or opens
// another page; the pages come from the PLU pages file, an ini file of the
// shop's own making:
//   [Plu]    X=columns (4), Y=rows (6), FontSize=12
//   [$Top]   the first page; other sections are further pages
//   n=link,code,colour,caption   key n of X*Y, row by row; the caption may hold commas
// The department and tax-group keyboards use the same grid with layouts built in code.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "ui/widgets/keybuttons.h"

namespace platform {
class IniFile;
}

// One page while it is built.
struct TPluLayout {
    TPluLayout(int columns, int rows) : columns(columns), rows(rows) {}
    void AddKey(const std::string& caption, const std::string& code, const std::string& link, TColor colour,
                const std::string& picture);
    void AddKey(const std::string& caption, const std::string& code);
    void AddEmptyKey();

    int columns, rows;
    std::vector<tagPluButtonData> keys;   // row by row, left to right
    int fontSize = 12;
};

// The goods table as the keyboard asks it for a key without a caption.
class TPluGoods {
public:
    virtual ~TPluGoods() = default;
    // Positions on the goods of that code; false when there is none.
    virtual bool FindCode(const std::string& code) = 0;
    // The receipt name of the goods found last.
    virtual std::string GetCheckName() = 0;
    // False while a search would first have to wait for the goods lookup
    // being built behind the program: the keys are then named afterwards.
    virtual bool CanSearchNow() { return true; }
};

class TPluKeyboard {
public:
    using TKeyHandler = std::function<void(TPluKeyboard& keyboard, const std::string& code)>;

    TPluKeyboard();
    virtual ~TPluKeyboard();
    TPluKeyboard(const TPluKeyboard&) = delete;
    TPluKeyboard& operator=(const TPluKeyboard&) = delete;

    // [Plu] file of the settings (default "Plu.ini"), then the page "$Top". A
    // relative name is found in the start folder, the settings file's own folder.
    virtual void LoadSettings(platform::IniFile& settings);
    // Builds and shows one page of the file; a page the file lacks beeps and changes nothing.
    void LoadPage(const std::string& name);
    void BuildButtons(const TPluLayout& layout);
    void Arrange();
    void SetParent(QWidget* parent);
    void SetVisible(bool on);

    TKeyHandler KeyHandler;
    TPluGoods* Goods = nullptr;

    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string path) { fileName_ = std::move(path); }
    const std::string& PageName() const { return pageName_; }
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    const TPluButtons& Buttons() const { return current_; }
    QWidget* Parent() const { return parent_; }

    // The press of every key of this keyboard.
    void KeyPress(TPluButton& button);

    // Goods keys of the page shown that still wait for their goods' name.
    bool NamesPending() const { return !pendingNames_.empty(); }
    // Names them, once the goods can be searched without waiting.
    void FillPendingNames();

private:
    QPointer<QWidget> parent_;
    int columns_ = 0, rows_ = 0;
    TPluButtons current_;
    TPluButtons previous_;   // the page shown before the last change, kept until the next one
    std::string fileName_;
    std::string pageName_;
    int clickDepth_ = 0;
    std::vector<size_t> pendingNames_;   // keys of current_ named later
};
