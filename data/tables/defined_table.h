#pragma once
// Tables whose file the program itself creates: the class carries its
// definition list, and opening a missing file creates it empty first.
#include <string>

#include "data/base_table.h"

class TZirDefinedTable : public TZirBaseTable {
public:
    template <size_t N>
    TZirDefinedTable(std::string fileName, const TableFieldDef (&defs)[N])
        : TZirBaseTable(std::move(fileName)), defs_(defs), count_(static_cast<int>(N)) {}

    const TableFieldDef* GetFieldDefs() const override { return defs_; }
    int GetFieldDefCount() const override { return count_; }
    // Creates the file from the definition list when it is missing, then opens it.
    void OpenIfExists() override;

private:
    const TableFieldDef* defs_;
    int count_;
};
