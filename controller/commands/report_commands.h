#pragma once
// Reports, data import, cash operations, corrections and operation records.
//
// The operations other parts of the controller call are free functions over
// the controller, so the controller's class stays as it is.
#include <functional>
#include <memory>
#include <string>

#include "controller/state/command_group.h"

class TState;

std::unique_ptr<TCommandGroup> MakeReportCommands(TState& state);

// --- Reports, import and cash (report_commands.cpp) ---
void XReportKey(TState& state);
// The Z report with everything before and after it.
void ZReport(TState& state);
// True when the Z report may go on; warns while the fiscal memory runs out.
bool FiscalMemoryLeft(TState& state);
// No pump keeps an unpaid filling or an open order (true without fuel).
bool AllPumpSlotsFree(TState& state);
// The data import from the back office (the exchange run and what follows it).
void ImportData(TState& state);
// Change money in (kinds 0, 7, 8, 9) and cash out (kinds 1 to 6).
void CashInOut(TState& state, const std::string& text, uint8_t kind);
// The journal record written before an import and after a Z report.
void WriteImportRecord(TState& state);
// An operation that starts a receipt of its own may not run over an open
// one: it would be cleared without being cancelled on the device. Beeps
// and answers false then.
bool RequireIdleReceipt(TState& state);

// --- Corrections, returns and the error regim (report_corrections.cpp) ---
// The correction and return commands of the group; false when the command
// is not one of them in the current regim.
bool RunCorrectionCommand(TState& state, int command, const std::string& text);
// Cancels the receipt on the device and goes back to StartCheck; without
// `silent` only where a receipt can be cancelled, after a question.
void ExceptionCancelKey(TState& state, bool silent);
void CorrectFuelReceipt(TState& state, const std::string& number);
// The unpaid slot (1 to 4) that the fuel payment frame shows for the
// current pump, 0 when none; the frame binds it when it is made, and the
// keys of regim Korekcija3 beep while nothing is bound.
void SetShownFuelSlot(std::function<int()> slot);
void ReturnFuelReceipt(TState& state, const std::string& number);
