#pragma once
// A document grid held in memory: cells, the selected row and which rows
// were fitted to their text, for tests of the document models.
#include <map>
#include <set>
#include <string>
#include <utility>

#include "data/documents/document_grid.h"

class MemoryGrid : public TDocumentGrid {
public:
    int RowCount() const override { return rows_; }
    void SetRowCount(int rows) override {
        rows_ = rows;
        for (auto it = cells_.begin(); it != cells_.end();)
            it = it->first.second >= rows ? cells_.erase(it) : std::next(it);
    }
    std::string Cell(int column, int row) const override {
        auto it = cells_.find({column, row});
        return it == cells_.end() ? std::string() : it->second;
    }
    void SetCell(int column, int row, const std::string& text) override { cells_[{column, row}] = text; }
    int Row() const override { return row_; }
    void SetRow(int row) override { row_ = row; }
    void FitRowHeight(int row, int) override { fitted.insert(row); }
    void SetDefaultRowHeight(int row) override { fitted.erase(row); }

    // The cells of one row joined by '|'.
    std::string RowText(int row, int columns = 5) const {
        std::string s;
        for (int c = 0; c < columns; ++c) s += (c ? "|" : "") + Cell(c, row);
        return s;
    }
    std::set<int> fitted;

private:
    int rows_ = 2;
    int row_ = 1;
    std::map<std::pair<int, int>, std::string> cells_;
};
