#pragma once
// The cashier at the desk: who logged in, with which role and rights. The
// role path is what every rights question to the roles module sends.
#include <cstdint>
#include <string>

class TState;

class TSmanData {
public:
    virtual ~TSmanData() = default;
    // Default kept: the name is the cashier's text everywhere; no kind of cashier says more.
    virtual std::string GetText() const { return Name; }

    std::string Code;
    std::string Name;
    std::string Surname;
    std::string CardNumber;
    std::string MaxDiscount;
    uint8_t PriceChangeAllowed = 0;
    uint8_t ReturnAllowed = 0;
};

class TSman : public TSmanData {
public:
    explicit TSman(TState& state) : state_(state) {}

    // The typed code; nobody is logged in until a password or card says so.
    bool SetCode(const std::string& code);
    bool LoginByPassword(const std::string& password);
    bool LoginByCard(const std::string& card);
    bool IsLoggedIn() const { return !Code.empty() && LoggedIn != 0; }
    // The role, "sman" for a cashier without one, "startup" before any login.
    std::string RolePath() const;
    void Logout();

    std::string Role;
    uint8_t LoggedIn = 0;

private:
    TState& state_;
};

