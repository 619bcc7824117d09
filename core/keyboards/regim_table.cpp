/*
 * Holds the fixed table that pairs a regim id with a layout name, and the linear search that reads
 * it. The rows are not sorted by id, and some ids are absent, so an id cannot serve as an index.
 */
#include "core/keyboards/regim_table.h"

const TRegimEntry RegimTable[68] = {
    {1, "Exchange"},         {2, "Start"},
    {26, "AskSman"},         {3, "SmanPassword"},
    {4, "StartCheck"},       {5, "Step"},
    {6, "PayInfo"},          {7, "Pay"},
    {8, "Prihod"},           {9, "Return"},
    {10, "Invent"},          {11, "Reports"},
    {19, "SpecReports"},     {12, "Documents"},
    {13, "Document"},        {14, "DocumentReadOnly"},
    {16, "FiscalReports"},   {17, "FiscalReports"},
    {20, "LinkedGoods"},     {18, "Digit"},
    {61, "DigitSmall"},      {28, "CharKeys"},
    {29, "CharKeysSmall"},   {30, "CharKeysLatvian"},
    {31, "CharKeysLatvianSmall"}, {21, "LinkedGoodsReject"},
    {22, "LinkedGoodsQuantity"},  {23, "SelectCode"},
    {24, "Exit"},            {25, "KeyboardLock"},
    {27, "SelectCustomer"},  {32, "PointTicket"},
    {33, "SelectCustomerInCard"}, {36, "FuelPay"},
    {37, "FuelPayStep"},     {38, "FuelPayOrder"},
    {39, "FuelConfigFuelFrame"}, {42, "Customer"},
    {43, "CustomerPayInfo"}, {46, "Korekcija"},
    {47, "FormTank"},        {48, "FuelRegim"},
    {49, "CustomerUpdate"},  {50, "KorekcijaCustomer"},
    {51, "regException"},    {45, "Korekcija2"},
    {52, "Korekcija3"},      {53, "FuelPrice"},
    {54, "DayNight"},        {55, "RegimSplit"},
    {56, "CurrRegim1"},      {57, "CurrRegim2"},
    {58, "CurrRegim3"},      {59, "FormPumpUtils"},
    {60, "SelectCodeMore"},  {63, "FiscalReportFull"},
    {64, "FiscalReportShort"}, {65, "FiscalReportTankShort"},
    {66, "FiscalReportTankFull"}, {67, "CurrRate"},
    {68, "ReturnByNumber"},  {69, "CorectionReturnApply"},
    {70, "FuelConfigAutomatFrame"}, {71, "BarcodeAdd"},
    {72, "DocumentMore"},    {74, "KalvenWeight"},
    {75, "CustomeReport2"},  {76, "Tools"},
};

// Regim 26 is found at index 2, 16 and 17 both give "FiscalReports", and 15 has no row and gives
// "". The id widens to int for the comparison, so 257 does not match id 1.
std::string RegimLayoutName(int regim) {
    // 67 is the last index of the 68 rows; it has to change together with the table size.
    for (int i = 67; i >= 0; --i)
        if (RegimTable[i].id == regim) return RegimTable[i].name;
    return "";
}
