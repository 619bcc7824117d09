/*
 * Finds buyer-related records by a key value. Lookups by a full value go through Locate, and
 * fields are then read from the current record, so a successful lookup has to come before a read
 * such as GetRule. FindByCardEnd walks the table instead, and FindCard copies what it found into
 * members.
 */
#include "data/tables/customer.h"

#include <string_view>

#include "data/tables/import_layouts.h"

namespace {

// The size test has to stand first: the subtraction is unsigned and would wrap for a text shorter
// than the ending. "123456" with "456" compares from position 6 - 3 = 3. An empty ending matches
// any text.
bool EndsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

TZirCustomer::TZirCustomer() : TZirDefinedTable("Customer.dbf", kCustomerLayout) {}

// ---------------------------------------------------------------------------

TZirCard::TZirCard() : TZirBaseTable("Card.dbf") {}

bool TZirCard::LocateKey(const std::string& key) { return Locate("key", platform::Variant(key)); }

// ---------------------------------------------------------------------------

TZirSubclients::TZirSubclients() : TZirBaseTable("Subclients.dbf") {}

void TZirSubclients::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
}

bool TZirSubclients::LocateIntcard(const std::string& card) { return Locate("intcard", platform::Variant(card)); }

bool TZirSubclients::LocateCode(const std::string& code) { return Locate("Code", platform::Variant(code)); }

bool TZirSubclients::FindByCardEnd(const std::string& ending) {
    // A walk over the table compares the text as it is: typed digits are
    // never read as a pattern, and the one match is at hand afterwards.
    if (!table_.Active()) OpenIfExists();
    if (!table_.Active()) return false;
    const int intcard = table_.FieldByName("intcard");
    uint32_t found = 0;
    int matches = 0;
    ForEachRecord(
        [&](void*, void*) {
            // RecNo is remembered here because the walk goes on past a match to look for a second
            // one.
            if (EndsWith(table_.Get(intcard).AsString(), ending)) {
                found = table_.RecNo();
                ++matches;
            }
            // Turns false at the second match: two already settle the answer.
            return matches < 2;
        },
        nullptr, nullptr);
    // With exactly one match, found holds its record number, and the result also depends on the
    // move there succeeding.
    return matches == 1 && table_.MoveTo(found);
}

// ---------------------------------------------------------------------------

TZirCustomerBonus::TZirCustomerBonus() : TZirBaseTable("bonusclients.dbf") {}

bool TZirCustomerBonus::LocateClient(int32_t customerId) { return Locate("idclient", platform::Variant(customerId)); }

int32_t TZirCustomerBonus::GetRule() const { return GetFieldValue("idrule").AsInteger(); }

// ---------------------------------------------------------------------------

TTavrinDkOffline::TTavrinDkOffline() : TZirBaseTable("tavrin.dbf") {}

bool TTavrinDkOffline::FindCard(const std::string& card) {
    // Leaving before the assignments is what keeps the previous card's values.
    if (!Locate("card", platform::Variant(card))) return false;
    date = GetFieldValue("date").AsDateTime();
    type = GetFieldValue("type").AsInteger();
    sum = static_cast<float>(GetFieldValue("summ").AsFloat());
    return true;
}
