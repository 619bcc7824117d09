#pragma once
// Tables about buyers: customers (Customer.dbf, created when missing),
// cards, sub-clients, bonus balances and offline gift-card records, all
// filled by the back-office import.
#include <cstdint>
#include <string>

#include "data/base_table.h"
#include "data/tables/defined_table.h"
#include "platform/datetime/datetime.h"

class TZirCustomer : public TZirDefinedTable {
public:
    TZirCustomer();
};

class TZirCard : public TZirBaseTable {
public:
    TZirCard();
    bool LocateKey(const std::string& key);
};

class TZirSubclients : public TZirBaseTable {
public:
    TZirSubclients();
    // Binds the folder and opens Subclients.dbf (raising when it is missing).
    void Open(const std::string& folder) override;
    bool LocateIntcard(const std::string& card);
    bool LocateCode(const std::string& code);
    // The one sub-client whose card number ends with the text; false when
    // none or several do (then the current record is not defined).
    bool FindByCardEnd(const std::string& ending);
};

class TZirCustomerBonus : public TZirBaseTable {
public:
    TZirCustomerBonus();
    bool LocateClient(int32_t customerId);
    // idrule of the current record (the engine's error on a closed table).
    int32_t GetRule() const;
};

class TTavrinDkOffline : public TZirBaseTable {
public:
    TTavrinDkOffline();
    // Looks the card up; when found its type, sum and date are kept here,
    // otherwise the last found card's values stay.
    bool FindCard(const std::string& card);

    int32_t type = 0;
    float sum = 0;
    platform::TDateTime date = 0;
};
