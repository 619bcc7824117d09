#pragma once
// The shop's departments (Depart.dbf); the record whose self is 1 is the
// cash desk's own department. Delivered by the import.
#include <cstdint>
#include <string>

#include "data/base_table.h"

class TZirDepart : public TZirBaseTable {
public:
    TZirDepart();
    // Binds the folder, opens Depart.dbf (raising when it is missing), finds
    // its fields and closes it again; the locates reopen it.
    void Open(const std::string& folder) override;
    bool LocateNumber(const std::string& number);
    // Locates the record marked as the cash desk's own department.
    virtual bool LocateSelf();
    std::string GetName();
    virtual int32_t GetId();

private:
    int number_ = -1;
    int name_ = -1;
    int id_ = -1;
};
