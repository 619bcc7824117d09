/*
 * Appends one group from each maker to the state's list, in the order sale, pay, report, service,
 * document. The list is not cleared first, so a second call would add a second set.
 */
#include "core/commands/command_groups.h"

#include "core/commands/document_commands.h"
#include "core/commands/pay_commands.h"
#include "core/commands/report_commands.h"
#include "core/commands/sale_commands.h"
#include "core/commands/service_commands.h"
#include "core/state/state.h"

void AddCommandGroups(TState& state) {
    state.CommandGroups.push_back(MakeSaleCommands(state));
    state.CommandGroups.push_back(MakePayCommands(state));
    state.CommandGroups.push_back(MakeReportCommands(state));
    state.CommandGroups.push_back(MakeServiceCommands(state));
    state.CommandGroups.push_back(MakeDocumentCommands(state));
}
