#pragma once
// The tables the back-office import delivers, in the layouts it writes them:
// the program's table classes find their fields by these names and widths.
// Code.dbf, Customer.dbf, Tobacco.dbf and Rests.dbf are also created by the
// program itself from the same lists.
#include <string_view>
#include <vector>

#include "data/base_table.h"

struct TTableLayout {
    const char* fileName;
    const TableFieldDef* fields;
    int count;
};

// Every delivered table, the ten price-policy tables included.
const std::vector<TTableLayout>& ImportLayouts();
// The layout of a delivered table (the name without regard to case), or null.
const TTableLayout* FindImportLayout(std::string_view fileName);

extern const TableFieldDef kCodeLayout[21];
extern const TableFieldDef kCustomerLayout[15];
extern const TableFieldDef kTobaccoLayout[3];
extern const TableFieldDef kRestsLayout[5];
