#pragma once
// The controller as the credit module's host: what the upload of credit
// sales and the customer lookups need of the rest of the cash desk.
#include <memory>

class TCreditHost;
class TState;

std::unique_ptr<TCreditHost> MakeStateCreditHost(TState& state);
