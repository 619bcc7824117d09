#pragma once
// The sale entry commands: codes, departments, barcodes, quantity, price,
// discounts, returns, cancelling, voids and the copy key. The group also
// binds the receipt's goods tables and sale peers to the program.
#include <functional>
#include <memory>
#include <string>

#include "controller/state/command_group.h"

class TState;
class TFormSelectCode;
class TFrameBarcode;
struct BarcodeParseResult;

std::unique_ptr<TCommandGroup> MakeSaleCommands(TState& state);

// The controller operations of sale entry, for the other command groups and
// the screens that need them.
void CodeEntered(TState& state, const std::string& code, const std::string& barcode,
                 const BarcodeParseResult* parsed);
void BarcodeEntered(TState& state, const std::string& text);
// Cancels the receipt; unless silent only where a receipt may be cancelled
// and after the cashier confirmed it.
void CancelReceiptKey(TState& state, bool silent);
// The goods lookup, shown modally; "" when cancelled. The regim is
// SelectCode while it is open and comes back afterwards in every case.
std::string SelectCodeDialog(TState& state);
// What shapes the goods lookup's list on this desk: the profile's kind and the settings.
struct TGoodsListSettings;
TGoodsListSettings GoodsListSettingsOf(TState& state);
// Frees the pumps held for the receipt: those no receipt line names, or
// every one when forced. Nothing without a fuel model.
void ReleasePumps(TState& state, bool force);
// The receipt's goods tables as the data access holds them, bound once they are open.
void BindSaleTables(TState& state);

// How the two modal forms of sale entry run: the goods lookup answers the
// chosen code, the new-barcode form the goods code the barcode was bound to
// ("" for cancel). The program shows them; tests answer in their place.
using TSelectCodeRunner = std::function<std::string(TFormSelectCode& form)>;
using TNewBarcodeRunner = std::function<std::string(TFrameBarcode& form)>;
void SetSaleFormRunners(TSelectCodeRunner selectCode, TNewBarcodeRunner newBarcode);
