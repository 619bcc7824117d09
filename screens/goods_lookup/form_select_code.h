#pragma once
// The full-screen touch dialog in which the cashier finds goods by code
// prefix, by part of the name or by barcode, and picks one.
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "screens/goods_lookup/goods_query.h"

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class QWidget;
class TBarcodeParser;
class TCheck;
class TZirTobacco;
class TFuncKeyboard;
class TGoodsLookupModel;
class TRegimLayoutSource;
class TZirCode;

// What the screen needs of the controller.
class TSelectCodeHost {
public:
    virtual ~TSelectCodeHost() = default;
    // Every stock rest of the shop, fetched into the local rests table.
    virtual void RequestAllRests() = 0;
    // A finished keyboard-wedge line goes to the controller as a scanner line
    // (command 7), which hands it back to the screen's ProcessKey.
    virtual void ProcessKey(int command, const std::string& text) = 0;
    // The id of the shop's own department as text ("1" when none is marked).
    virtual std::string OwnDepartmentId() = 0;
    // A goods label on the label printer.
    virtual void PrintLabel(const std::string& name, const std::string& barcode, const std::string& price) = 0;
};

// The central rest of one goods, written into the local rests table. Runs on
// a worker thread: the central database may take seconds to answer, and the
// window must not wait for it.
class TSelectedRestSource {
public:
    virtual ~TSelectedRestSource() = default;
    virtual void GetCodeRest(int32_t goodsId, const std::string& shopId) = 0;
};

class TRests;

// The central rests of the stock control as the screen's rest source.
class TCentralSelectedRest : public TSelectedRestSource {
public:
    explicit TCentralSelectedRest(TRests& rests) : rests_(rests) {}
    void GetCodeRest(int32_t goodsId, const std::string& shopId) override;

private:
    TRests& rests_;
};

class TFormSelectCode : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWedgeSize = 41;

    struct Peers {
        TZirCode* goods = nullptr;                 // the open goods table (with barcodes)
        TSelectCodeHost* host = nullptr;
        TSelectedRestSource* rests = nullptr;      // null: no central rests
        TRegimLayoutSource* layouts = nullptr;     // null: no keyboards (the form cancels itself)
        TBarcodeParser* parser = nullptr;          // null: no parser plug-in
        TCheck* check = nullptr;                   // the receipt: price actions, labels in the simplified mode
        TZirTobacco* tobacco = nullptr;            // null: no tobacco prices
    };

    TFormSelectCode(const TGoodsListSettings& settings, std::string dataFolder, Peers peers,
                    QWidget* owner = nullptr);
    ~TFormSelectCode() override;

    bool ProcessKey(int command, const std::string& text);
    std::string GetSelectedCode() const;
    void RefreshQuery();

    void FilterByCode(const std::string& text);
    void FilterByName(const std::string& text);
    void FindByBarcode(const std::string& text);
    void MoveRow(int delta);
    void ShowStatusMessage(const std::string& text);
    void PrintSelectedLabel(const std::string& text);
    void ShowTobaccoPrice();
    void SetTobaccoPriceBase();
    void SetTobaccoPriceOver();

    // The keyboard wedge, one key at a time (FormKeyPress), and one tick of its timer.
    void WedgeKey(char c);
    void WedgeTick();
    bool WedgeTimerActive() const;

    // Starts fetching the selected goods' central rest; the list is read
    // again when the answer is in (RestRefreshed).
    void RefreshSelectedRest();
    bool RestPending() const { return restWorker_.joinable() && !restDone_.load(); }

    bool KeyboardFailed() const { return keyboardFailed_; }
    int SelectedRow() const;
    TGoodsLookupModel* Model() const { return model_; }
    QTableView* Grid() const { return grid_; }
    std::string PanelText(int panel) const;
    bool RestColumnShown() const;
    const std::string& CodeFilter() const { return codeFilter_; }
    const std::string& NameFilter() const { return nameFilter_; }

signals:
    void RestRefreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildKeyboards();
    void Select(const std::string& text);
    void Cancel();
    void SelectRow(int row);
    void ShowPosition();
    void ShowFilterInfo();
    void ShowKeyPage(int regim);
    void JoinRestWorker();
    void ShowTobaccoPriceOpen();
    void RestArrived(int row);

    TGoodsListSettings settings_;
    std::string folder_;
    Peers peers_;
    std::unique_ptr<TFuncKeyboard> funcKeyboard_, digitKeyboard_, charKeyboard_;
    bool keyboardFailed_ = true;
    std::string codeFilter_, nameFilter_;

    TGoodsLookupModel* model_;
    QTableView* grid_;
    QLabel* panels_[3];
    QLineEdit* display_;
    QWidget *funcPanel_, *digitPanel_, *charPanel_;
    QTimer* blinkTimer_;
    QTimer* wedgeTimer_;
    bool blinkOn_ = false;
    std::string message_;

    std::string wedge_;
    int wedgeTicks_ = 0;

    std::thread restWorker_;
    std::atomic<bool> restDone_{false};
    bool restArriving_ = false;
};
