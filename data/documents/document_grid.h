#pragma once
// The grid a document draws its lines into. The editor hands over its table
// widget behind this interface; the model itself stays free of the GUI, so
// it is tested against a grid held in memory.
#include <string>

class TDocumentGrid {
public:
    virtual ~TDocumentGrid() = default;
    virtual int RowCount() const = 0;
    virtual void SetRowCount(int rows) = 0;
    virtual std::string Cell(int column, int row) const = 0;
    virtual void SetCell(int column, int row, const std::string& text) = 0;
    // The selected row.
    virtual int Row() const = 0;
    virtual void SetRow(int row) = 0;
    // The row as high as the text of the cell wrapped in its column, plus 10
    // pixels; or back at the grid's default height.
    virtual void FitRowHeight(int row, int column) = 0;
    virtual void SetDefaultRowHeight(int row) = 0;
};
