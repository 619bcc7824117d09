#pragma once
// The receipt grid of the main window: one row per goods line and payment
// under a header, drawn by the receipt it is bound to. The receipt adds rows
// as lines arrive (a new line draws one row, the receipt is never redrawn
// whole for it) and redraws the row of a line it changes.
//
//   auto* grid = new TReceiptGridWidget(&check, parent);   // binds itself
//   ... the main window places it; check.grid == grid until it is destroyed.
//
// Rows are counted as the receipt counts them: row 0 is the header, row i + 1
// goods line i.
#include <QTableWidget>

#include "receipt/check.h"

class TReceiptGridWidget : public QTableWidget, public TReceiptGrid {
public:
    explicit TReceiptGridWidget(TCheck* check, QWidget* parent = nullptr);
    ~TReceiptGridWidget() override;

    int SelectedRow() const override;
    void ClearRows() override;
    void Refresh() override;
    int RowCount() const override;
    void SetRowCount(int rows) override;
    void SetRow(int row, const TGridRow& content) override;
    void ResetRowHeight(int row) override;
    void SelectRow(int row) override;

    // The selection colour the current row asks for (0xRRGGBB; 0 = the grid's own).
    uint32_t SelectionColour() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplySelectionColour();

    TCheck* check_;
    uint32_t defaultHighlight_ = 0;
};
