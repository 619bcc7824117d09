#pragma once
// What the outside-driver adapter reaches of the cash desk, for tests: its
// host (a real receipt that the test fills, the cashier, money operations,
// the customer's lines) and its peers (drawer, bank-terminal lines, fuel
// station), recording drawer openings and money operations.
//
//   auto host = std::make_shared<RecordingFiscalHost>();
//   host->AddLine("Maize", "1.000", "0.89");
//   host->AddPay(0, "5.00");
//   TFiscalExternal fiscal(host, host);
//
// The controller's host and peers (over its TCheck, TCashDrawer and
// TBankTerminal) take this one's place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/fiscal/external/fiscal_external.h"
#include "receipt/check.h"

class RecordingFiscalHost : public TFiscalHost, public TExternalFiscalPeers {
public:
    struct MoneyOperation {
        TSumm amount;
        uint8_t kind = 0;
    };

    TCheck check;
    TFiscalData data;
    // Given: these are the customer's lines; else the receipt's own.
    std::vector<std::string> customerLines;
    std::vector<int> customerWidths;
    std::vector<std::string> bankLines;
    std::string cashier = "Anna Ozola";
    bool fuelStation = false;
    int drawerOpenings = 0;
    std::vector<MoneyOperation> moneyOperations;

    TCheck& Check() override { return check; }
    const TFiscalData& FiscalData() override { return data; }
    std::vector<std::string> CustomerPrintLines(int width) override {
        customerWidths.push_back(width);
        return customerLines.empty() ? TFiscalHost::CustomerPrintLines(width) : customerLines;
    }
    void AddMoneyOperation(const TSumm& amount, uint8_t kind) override {
        moneyOperations.push_back({amount, kind});
        TFiscalHost::AddMoneyOperation(amount, kind);
    }
    std::string CashierName() override { return cashier; }
    bool HasFuelSubsystem() override { return fuelStation; }
    void OpenCashDrawer() override { ++drawerOpenings; }
    std::vector<std::string> BankReceiptLines() override { return bankLines; }

    // A goods line of department 1 and tax group 1 unless told otherwise.
    TCheckItem* AddLine(const std::string& name, const std::string& quantity, const std::string& price,
                        int depart = 1, int tax = 1) {
        auto line = std::make_unique<TCheckItem>();
        line->code.name = name;
        line->code.unit.name = "gab";
        line->quantity.FromString(quantity);
        line->price.FromString(price);
        line->depart.number = depart;
        line->taxNumber = tax;
        TCheckItem* raw = line.get();
        check.items->Add(std::move(line));
        return raw;
    }
    TCheckPayItem* AddPay(int mode, const std::string& amount) {
        auto pay = std::make_unique<TCheckPayItem>(mode, amount);
        TCheckPayItem* raw = pay.get();
        check.pays->Add(std::move(pay));
        return raw;
    }
};
