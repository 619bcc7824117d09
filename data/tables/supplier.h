#pragma once
// The suppliers (Supplier.dbf), delivered by the import; read through the
// base operations.
#include <string>

#include "data/base_table.h"

class TZirSupp : public TZirBaseTable {
public:
    TZirSupp();
    // Binds the folder, opens Supplier.dbf (raising when it is missing),
    // finds its fields and closes it again.
    void Open(const std::string& folder) override;

private:
    int id_ = -1;
    int code_ = -1;
    int name_ = -1;
};
