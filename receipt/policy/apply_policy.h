#pragma once
// The customer's price policy carried onto a receipt.
#include <cstdint>

class TCheck;
class TCheckItem;
class TPolicy;

// A rule of the policy covers the line's goods and forbids its sale.
bool IsItemDeniedByPolicy(TPolicy& policy, int32_t policyNumber, const TCheckItem& line);
// The receipt customer's policy on every line not yet marked, last line
// first: a denied sale, a new price, a percent or a money discount, or (for a
// sub-client with a policy) no line discount at all; then the line is marked.
void ApplyPolicyToCheck(TCheck& check, TPolicy& policy);
// Clears the policy mark of every line, last line first, so the policy runs
// again on all of them.
void ResetPolicyFlags(TCheck& check);
