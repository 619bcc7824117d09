#pragma once
// The program state as the key states see it, set field by field by a test.
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "ui/keyboards/key_states.h"

class FakeKeyState : public TKeyStateSource {
public:
    TProfileLayouts profile{0, false};
    std::set<int> currencies{1, 2, 3};
    std::map<int, std::string> currencyNames{{1, "EUR"}, {2, "USD"}, {3, "GBP"}};
    std::map<std::string, std::string> texts;   // catalogue texts; any other key is its own text
    bool fiscalFails = false;   // every currency question raises
    bool fuelSubsystem = false;
    bool scales = true;
    bool pointTicket = true;
    bool correction = false;
    int customerId = 0;
    uint16_t customerMask = 0;
    bool nonFuelLines = true;
    int payMask = 1;
    bool rolesMissing = false;   // the roles module cannot answer: only "exit" passes
    bool noPayPanel = false;
    std::set<std::string> refused;
    std::string startFolder = "/nonexistent-start-folder";
    std::map<int, std::string> resourceTexts;   // replaces a built-in character set

    const TLayoutProfile& Profile() const override { return profile; }
    bool IsCurrencyEnabled(int n) override {
        if (fiscalFails) throw std::runtime_error("fiscal device not answering");
        return currencies.count(n) != 0;
    }
    std::string GetCurrencyName(int n) override { return currencyNames[n]; }
    bool HasFuelSubsystem() override { return fuelSubsystem; }
    bool IsScalesLoaded() override { return scales; }
    bool IsPointTicketBound() override { return pointTicket; }
    bool IsCorrectionInProgress() override { return correction; }
    int CustomerId() override { return customerId; }
    uint16_t CustomerPayMask() override { return customerMask; }
    bool HasNonFuelLines() override { return nonFuelLines; }
    int PayMask() override { return payMask; }
    bool IsOperationAllowed(const std::string& op) override {
        if (rolesMissing) return op == "exit";
        if (op == "nopaypanel") return noPayPanel;
        return refused.count(op) == 0;
    }
    // Captions stay the catalogue keys, so tests and dumps do not follow the catalogue's texts.
    std::string MessageText(std::string_view key) override {
        const auto it = texts.find(std::string(key));
        return it == texts.end() ? std::string(key) : it->second;
    }
    std::string LoadResourceText(int id) override {
        auto it = resourceTexts.find(id);
        return it != resourceTexts.end() ? it->second : TKeyStateSource::LoadResourceText(id);
    }
    std::string StartFolder() override { return startFolder; }
};
