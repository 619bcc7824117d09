/*
 * Puts creation before opening, so the base class finds a file on first use.
 */
#include "data/tables/defined_table.h"

void TZirDefinedTable::OpenIfExists() {
    if (!Table().Exists()) CreateTable();
    TZirBaseTable::OpenIfExists();
}
