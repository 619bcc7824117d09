#pragma once
// The whole program ready to sell: the program rig with a small goods base
// (barcodes, units, linked goods, a goods whose sale is denied, a fuel), a
// customer display served by the recording fiscal device, a cashier logged
// in and the receipt in StartCheck.
#include <sys/stat.h>

#include <QTableWidget>

#include <string>
#include <vector>

#include "controller/commands/sale_commands.h"
#include "devices/display/customer_display.h"
#include "devices/dll_plugins.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "screens/receipt_grid/receipt_grid.h"
#include "tests/controller/state/program_rig.h"

// Everybody may sell without the prepayment panel; returns follow the
// cashier's own right.
inline const char* kSaleRulesXml = R"(<?xml version="1.0" encoding="windows-1257"?>
<rules>
  <operations>
    <operation name="exit" type="bool" value="true"/>
    <operation name="nopaypanel" type="bool" value="false"/>
    <operation name="exit_password" type="string" value=""/>
    <operation name="unlock_code" type="string" value=""/>
  </operations>
  <roles>
    <role name="startup"/>
    <role name="sman"/>
    <role name="prepay">
      <operation name="nopaypanel" value="true"/>
    </role>
  </roles>
</rules>)";

// One cashier record: code, no password, name, role, price change right,
// return right, maximum discount.
inline demo::TRow SaleCashier(const std::string& code, const std::string& role, bool returns,
                              const std::string& maxDiscount) {
    const std::string data =
        code + ",,Kasiere " + code + "," + role + ",0," + (returns ? "1" : "0") + "," + maxDiscount + ",,,";
    return {{"code", platform::Variant(code)}, {"data", platform::Variant(HexEncodeText(data))}};
}

inline demo::TRow Goods(int id, const std::string& code, const std::string& name, double price, int unit = 1,
                        int type = 0, int flags = 0) {
    return {{"id", platform::Variant(id)},          {"code", platform::Variant(code)},
            {"name", platform::Variant(name)},      {"price_sale", platform::Variant(price)},
            {"tax", platform::Variant(1)},          {"tax_pcnt", platform::Variant(21.0)},
            {"unit", platform::Variant(unit)},      {"type", platform::Variant(type)},
            {"flags", platform::Variant(flags)}};
}

struct SaleDesk {
    static ProgramRig::Options RigOptions(int profile, const std::string& extraIni, const std::string& general) {
        return ProgramRig::With([&](ProgramRig::Options& o) {
            o.tables = false;
            o.rulesXml = kSaleRulesXml;
            o.general = "FuelType=9\n" + general;
            // The fiscal device's display unless the test names its own.
            const bool ownDisplay = extraIni.find("[Display]") != std::string::npos;
            o.extraIni = "[Profile]\nProfile=" + std::to_string(profile) + "\n" +
                         (ownDisplay ? "" : "[Display]\nUseFiscal=1\nLineWidth=20\n") + extraIni;
        });
    }

    // The shop profile, the cashier who logs in, more settings sections and
    // more lines of [General].
    explicit SaleDesk(int profile = 0, const std::string& cashier = "1", const std::string& extraIni = "",
                      const std::string& general = "")
        : rig(RigOptions(profile, extraIni, general)) {
        mkdir(rig.dir.File("Data").c_str(), 0755);
        // "Piens" with a long-a: one byte in code page 1257.
        const std::string milk = platform::Utf8ToCp1257("Piens ā");
        demo::WriteTables(
            rig.dir.File("Data"),
            {{"Sman.dbf",
              {SaleCashier("1", "", true, "10"), SaleCashier("2", "", false, ""), SaleCashier("3", "prepay", true, "5")}},
             {"Code.dbf",
              {Goods(1, "1001", "Maize", 0.85), Goods(2, "2002", milk, 3.00, 2), Goods(3, "3003", "Denied", 1.00, 1, 0, 1),
               Goods(4, "4004", "Nodisc", 2.00, 1, 0, 4), Goods(5, "5005", "Set", 5.00),
               Goods(6, "6006", "Degviela 95", 1.50, 3, 9), Goods(7, "7007", "Garais nosaukums ar vardiem", 12.34),
               // A record whose type field was left blank.
               {{"id", platform::Variant(8)}, {"code", platform::Variant("8008")}, {"name", platform::Variant("Bez tipa")},
                {"price_sale", platform::Variant(1.0)}, {"tax", platform::Variant(1)},
                {"tax_pcnt", platform::Variant(21.0)}, {"unit", platform::Variant(1)}}}},
             {"Barcode.dbf",
              {{{"code", platform::Variant("2002")}, {"barcode", platform::Variant("4750000000021")}},
               {{"code", platform::Variant("1001")}, {"barcode", platform::Variant("4750000000014")}}}},
             {"Unit.dbf",
              {{{"id", platform::Variant(1)}, {"name", platform::Variant("gab")}, {"dec", platform::Variant(0)}},
               {{"id", platform::Variant(2)}, {"name", platform::Variant("kg")}, {"dec", platform::Variant(3)}},
               {{"id", platform::Variant(3)}, {"name", platform::Variant("L")}, {"dec", platform::Variant(3)}}}},
             {"AddCode.dbf",
              {{{"code_main", platform::Variant("5005")}, {"code_add", platform::Variant("1001")},
                {"quantity", platform::Variant(1.0)}, {"price", platform::Variant(0.10)},
                {"use_price", platform::Variant(1)}}}},
             {"Rests.dbf", {{{"Id", platform::Variant(2)}, {"Rest", platform::Variant(10.0)},
                             {"Move", platform::Variant(0.0)}}}},
             {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                           {"order", platform::Variant(1)}}}}});
        rig.Start();
        Key(3, cashier);
        rig.answerer->shown.clear();
        rig.fiscal->calls.clear();
    }
    ~SaleDesk() { SetSaleFormRunners(nullptr, nullptr); }

    TState& S() { return rig.S(); }
    TCheck& Check() { return *rig.S().Check; }
    void Key(int command, const std::string& text = {}) { rig.Key(command, text); }

    // The goods lines of the receipt as "code quantity price sum", voided ones marked.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (TCheckItem* line : *Check().items)
            out.push_back((line->deleted ? "*" : "") + line->code.code + " " + line->quantity.ToString() + " " +
                          line->price.ToString() + " " + line->GetDiscountedSum().ToString());
        return out;
    }
    // The receipt grid's cell of a line (0 is the first).
    std::string Cell(int line, int column) {
        QTableWidgetItem* item = rig.form->GridCheck()->item(line, column);
        return item ? platform::Utf8ToCp1257(item->text().toStdString()) : std::string();
    }
    std::string Total() { return platform::Utf8ToCp1257(rig.form->TotalSumm()->text().toStdString()); }
    // The last pair of lines the customer display got ("line1|line2"), as bytes.
    std::string Display() {
        const std::vector<std::string> shown = rig.fiscal->ArgsOf("ShowOnDisplay");
        return shown.empty() ? std::string() : shown.back();
    }
    std::vector<std::string> Shown(const std::string& kind) {
        std::vector<std::string> out;
        for (const auto& s : rig.answerer->shown)
            if (s.kind == kind) out.push_back(s.text);
        return out;
    }

    ProgramRig rig;
};
