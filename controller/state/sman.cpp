/*
 * Decides who is logged in at the desk and fills in that person's name, role and rights. A typed
 * code is kept by SetCode and then confirmed by a password; a card does both in one step. LoggedIn
 * together with a non-empty Code is what counts as a login, and RolePath turns that state into the
 * path that rights questions are asked with.
 */
#include "controller/state/sman.h"

#include "controller/config/configuration.h"
#include "controller/state/state.h"
#include "data/access/data_access.h"

bool TSman::SetCode(const std::string& code) {
    Code = code;
    // A new code ends the current login at once. The name and role of the earlier cashier stay in
    // their fields, so IsLoggedIn has to be asked before they are used.
    LoggedIn = 0;
    return true;
}

bool TSman::LoginByPassword(const std::string& password) {
    CardNumber.clear();
    const TConfiguration* config = state_.Configuration.get();
    // An empty service code never names the service login: an empty typed
    // code would otherwise take that branch.
    const std::string serviceCode = state_.RoleValue("servis_code");
    if (!serviceCode.empty() && Code == serviceCode) {
        const std::string servicePassword = state_.RoleValue("servis_password");
        const bool ok = !servicePassword.empty() && servicePassword == password && config &&
                        config->ServiceCodeOnKeyboard;
        // Must be set before RolePath is called below, which answers "startup" while LoggedIn is
        // 0.
        LoggedIn = ok ? 1 : 0;
        if (ok) {
            Role = "servis";
            // The name is the role path of the login just made ("servis"),
            // not of the desk before it.
            Name = RolePath();
            MaxDiscount = "100";
            ReturnAllowed = 1;
            PriceChangeAllowed = 1;
        }
        // The service code never falls through to the cashier table, even when its password was
        // wrong.
        return ok;
    }
    TZirSman* table = state_.DataAccess ? state_.DataAccess->Sman.get() : nullptr;
    // With SmanOnCard set, a correct password is refused as well, and the card remains the way in.
    bool ok = table && table->CheckLogin(Code, password) && !(config && config->SmanOnCard);
    if (ok) {
        Name = table->GetName();
        Surname = table->GetSurname();
        Role = table->GetRole();
        MaxDiscount = table->GetMaxDiscount();
        PriceChangeAllowed = table->GetPriceChangeAllowed() ? 1 : 0;
        ReturnAllowed = table->GetReturnAllowed() ? 1 : 0;
    }
    LoggedIn = ok ? 1 : 0;
    return ok;
}

bool TSman::LoginByCard(const std::string& card) {
    TZirSman* table = state_.DataAccess ? state_.DataAccess->Sman.get() : nullptr;
    const bool ok = table && !card.empty() && table->FindByCard(card);
    // A refused card also ends the login that was there.
    LoggedIn = ok ? 1 : 0;
    if (ok) {
        Code = table->GetCode();
        Name = table->GetName();
        Surname = table->GetSurname();
        Role = table->GetRole();
        CardNumber = table->GetCardNumber();
        MaxDiscount = table->GetMaxDiscount();
        PriceChangeAllowed = table->GetPriceChangeAllowed() ? 1 : 0;
        ReturnAllowed = table->GetReturnAllowed() ? 1 : 0;
    }
    return ok;
}

std::string TSman::RolePath() const {
    // Code "7" with LoggedIn 0 gives "startup"; once logged in with an empty Role it gives "sman".
    if (!IsLoggedIn()) return "startup";
    return Role.empty() ? "sman" : Role;
}

void TSman::Logout() {
    LoggedIn = 0;
    Name.clear();
    Surname.clear();
    Code.clear();
    Role.clear();
    PriceChangeAllowed = 0;
    ReturnAllowed = 0;
    MaxDiscount = "0";
}
