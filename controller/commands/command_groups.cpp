/*
 * Fills the controller's CommandGroups with one group from each maker. The position in the list is
 * the order in which the groups are asked, so a group pushed earlier gets a command before those
 * after it.
 */
#include "controller/commands/command_groups.h"

#include "controller/commands/document_commands.h"
#include "controller/commands/fuel_screen_commands.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/commands/pay_commands.h"
#include "controller/commands/report_commands.h"
#include "controller/commands/sale_commands.h"
#include "controller/commands/service_commands.h"
#include "controller/state/state.h"

void AddCommandGroups(TState& state) {
    // Fuel first: its commands answer only at a station and in their regims.
    state.CommandGroups.push_back(MakeFuelSaleCommands(state));
    state.CommandGroups.push_back(MakeSaleCommands(state));
    state.CommandGroups.push_back(MakePayCommands(state));
    state.CommandGroups.push_back(MakeReportCommands(state));
    state.CommandGroups.push_back(MakeServiceCommands(state));
    state.CommandGroups.push_back(MakeDocumentCommands(state));
    // The fuel screens are a group of their own, asked last, apart from the fuel sale at the
    // front.
    state.CommandGroups.push_back(MakeFuelScreenCommands(state));
}
