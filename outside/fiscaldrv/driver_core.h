// What the stand-in driver's parts share: the receipt and the files of the
// core (fiscaldrv.cpp) for the fuel view (fuel_view.cpp), and the points at
// which the core tells the fuel view what happened to a receipt.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fiscaldrv.h"

namespace fiscaldrv {

// The core's side.
// Runs one operation as every operation runs: the call log, the switches
// (TILLANT_FISCALDRV_FAIL, _LATE, _PAPER for one that prints), the body.
int32_t RunCall(const char* op, const std::string& args, bool prints, const std::function<int32_t()>& body);
std::string HexText(const void* data, size_t size);
std::string QuotedText(const char* text);
std::string MoneyText(double value);
// A file in the driver's folder.
std::string DriverFile(const char* name);
// The whole new text of a memory file, made on disk with the rest of the
// call's changes when the call ends.
void SaveFile(const char* name, std::string text);
// One document on the paper record.
void PrintDocument(const std::vector<std::string>& lines);
// The number and time of a document that is not a receipt.
void ReplyNow(FiscalReplyRecord* reply);
double NowDate();
// A line into the open receipt, checked as AddItem checks it; its result.
int32_t AddReceiptLine(const FiscalItem* item);

// The fuel view's side.
TFuelFiscalInterface* FuelView();
// Fuel lines wait for the close: a closed receipt takes their litres from
// the tanks (a returned one gives them back), a dropped one forgets them.
void FuelReceiptClosed(bool returned);
void FuelReceiptDropped();
// A Z report closed the shift with this number.
void FuelShiftClosed(int number, double date);
// The text of an error code of the fuel view, or null.
const char* FuelErrorText(int32_t code);

}  // namespace fiscaldrv
