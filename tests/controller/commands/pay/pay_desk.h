#pragma once
// The whole program logged in and ready to sell, for the payment commands:
// goods of round prices, the cashier logged in, the customer display shown
// through the recording fiscal device, and lines put on the receipt the way
// the sale entry does.
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/journal/journal.h"
#include "platform/dbf/dbf.h"
#include "platform/format/format.h"
#include "receipt/check.h"
#include "receipt/sale_links.h"
#include "tests/controller/state/program_rig.h"

// Every table write fails with a full disk while armed.
class FullDiskWhileArmed : public platform::dbf::FileIo {
public:
    bool armed = false;
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        if (armed) {
            errno = ENOSPC;
            return -1;
        }
        return FileIo::Write(fd, path, data, size, offset);
    }
};

// Every cashier sells from StartCheck (no prepayment-first panel).
inline const char* kPayRulesXml = R"(<?xml version="1.0" encoding="windows-1257"?>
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
    <role name="boss"/>
  </roles>
</rules>)";

struct PayDesk {
    // moreRows: rows added to the tables, by file name.
    explicit PayDesk(const std::string& extraIni = {}, const std::string& general = {},
                     const std::map<std::string, demo::TRows>& moreRows = {},
                     const std::function<void(ProgramRig::Options&)>& options = {})
        : rig(ProgramRig::With([&](ProgramRig::Options& o) {
              o.tables = false;
              o.rulesXml = kPayRulesXml;
              o.general = general;
              o.extraIni = "[Display]\nUseFiscal=1\nLineWidth=20\n" + extraIni;
              if (options) options(o);
          })) {
        mkdir(rig.dir.File("Data").c_str(), 0755);
        auto goods = [](int id, const char* code, const char* name, double price, double taxPercent = 21.0) {
            return demo::TRow{{"id", platform::Variant(id)},
                              {"code", platform::Variant(code)},
                              {"name", platform::Variant(name)},
                              {"price_sale", platform::Variant(price)},
                              {"tax", platform::Variant(1)},
                              {"tax_pcnt", platform::Variant(taxPercent)}};
        };
        demo::TRows codes = {goods(1, "1001", "Maize", 0.85), goods(2, "2002", "Piens", 10.00),
                             goods(3, "3003", "Kafija", 7.35),
                             // a rate the device does not have: never sold
                             goods(4, "4004", "Komisija", 0.50, 12.0)};
        std::map<std::string, demo::TRows> tables = {
            {"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
            {"Code.dbf", codes},
            {"Barcode.dbf",
             {{{"code", platform::Variant("2002")}, {"barcode", platform::Variant("4750000000021")}},
              {{"code", platform::Variant("3003")}, {"barcode", platform::Variant("4750000000038")}}}},
            {"Tax.dbf",
             {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)}, {"order", platform::Variant(1)}}}}};
        for (const auto& [file, rows] : moreRows) tables[file].insert(tables[file].end(), rows.begin(), rows.end());
        demo::WriteTables(rig.dir.File("Data"), tables);
        rig.Start();
        previousTables = SaleTables();
        SetSaleTables(SaleTablesOf(*S().DataAccess));
        rig.Key(3, "2");
        // The login's own notices are not the payment's.
        rig.answerer->shown.clear();
    }
    ~PayDesk() {
        platform::dbf::SetFileIo(nullptr);
        SetSaleTables(previousTables);
    }

    TState& S() { return rig.S(); }
    TCheck& Check() { return *S().Check; }
    RecordingFiscal& Fiscal() { return *rig.fiscal; }

    // Lines by goods code, as the sale entry leaves them: regim Step.
    void Sell(const std::vector<std::string>& codes) {
        for (const auto& code : codes)
            if (!Check().SaleEntry(code, "")) throw std::runtime_error("no goods " + code);
        S().SetRegim(regStep);
    }

    // The pay rows of the journal (mode and amount), in order.
    std::vector<std::string> JournalPayRows() {
        std::vector<std::string> out;
        TZirJournal& journal = *S().DataAccess->Journal;
        journal.OpenShift();
        auto& table = journal.Items->Table();
        for (table.First(); !table.Eof(); table.Next()) {
            const int type = journal.Items->GetFieldValue("Type").AsInteger();
            if (type != 2 && type != 5) continue;
            out.push_back(std::string(type == 2 ? "pay " : "cash ") +
                          journal.Items->GetFieldValue("TaxNumber").AsString() + " " +
                          platform::FormatV("%.2f", journal.Items->GetFieldValue("Summ").AsFloat()));
        }
        journal.CloseShift();
        return out;
    }
    int SalesInJournal() {
        int n = 0;
        for (int op : rig.JournalOperations()) n += op == 1;
        return n;
    }
    // The last two lines the customer display got.
    std::string LastDisplay() {
        auto shown = Fiscal().ArgsOf("ShowOnDisplay");
        return shown.empty() ? std::string() : shown.back();
    }
    std::vector<std::string> Infos() {
        std::vector<std::string> out;
        for (const auto& s : rig.answerer->shown)
            if (s.kind == "info") out.push_back(s.text);
        return out;
    }

    ProgramRig rig;
    TSaleTables previousTables;
};
