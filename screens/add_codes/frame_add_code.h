#pragma once
// The goods linked to the receipt's last line: the cashier rejects them or
// changes their quantities before the controller adds them to the receipt.
#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QTableWidget;
class TCheck;
class TFuncKeyboard;
class TRegimLayoutSource;
struct tagAddCodeItem;

// What the frame needs of the controller.
class TLinkedGoodsHost {
public:
    virtual ~TLinkedGoodsHost() = default;
    // The controller's own handling of a receipt command (TState::ProcessKey).
    virtual void ProcessKey(int command, const std::string& text) = 0;
    virtual void AddLinkedGoods(bool all) = 0;
    virtual void CloseLinkedGoods() = 0;
};

class TFrameAddCode : public QWidget {
    Q_OBJECT
public:
    // The grid and the key pages have four rows.
    static constexpr int kRows = 4;

    TFrameAddCode(TLinkedGoodsHost& host, TCheck& check, TRegimLayoutSource* layouts = nullptr,
                  QWidget* owner = nullptr);
    ~TFrameAddCode() override;

    // Fills the frame for the receipt's last line and the linked goods loaded for it.
    void Start();
    bool ProcessKey(int command, const std::string& text);
    bool Accepting() const { return accepting_; }

    std::string Cell(int row, int column) const;
    bool Underlined(int row) const;
    std::string ItemName() const;
    std::string SummText() const;
    std::string SummActionText() const;
    bool RejectKeysShown() const;

protected:
    // The grid's four rows share its height, beside the keyboards' rows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int ShownCount() const;
    tagAddCodeItem* Entry(int i) const;
    void FillLinked(tagAddCodeItem& entry);
    void SetChosenQuantity(tagAddCodeItem& entry);
    void ShowLinkedGoods();
    void DrawRow(int i);
    void ShowLinkedState(int i);
    void ToggleLinked(int i);
    void ChangeLinkedQuantity(int i, int delta);
    void RecalculateLinked();
    void ShowTotals();
    void ForwardCommand(int command, const std::string& text);
    void BuildLinkedKeyboards();
    bool Fuel() const;

    TLinkedGoodsHost& host_;
    TCheck& check_;
    TRegimLayoutSource* layouts_;
    std::unique_ptr<TFuncKeyboard> rejectKeyboard_, quantityKeyboard_;
    bool accepting_ = true;
    QLabel* itemName_;
    QTableWidget* grid_;
    QWidget *panelReject_, *panelQuantity_;
    QLabel *summ_, *summAction_;
};
