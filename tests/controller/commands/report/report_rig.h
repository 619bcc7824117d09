#pragma once
// The program with a recording fiscal device that, like the real ones,
// starts the head of an X report and of a money operation on the receipt;
// and the journal read back through the journal engine as text rows.
#include <sstream>
#include <string>
#include <vector>

#include "data/journal/journal.h"
#include "devices/fiscal/fiscal_host.h"
#include "tests/controller/state/program_rig.h"

class HostedFiscal : public RecordingFiscal {
public:
    void XReport() override {
        RecordingFiscal::XReport();
        FiscalHost().Check().NewReceipt(6);
    }
    void ServiceMoney(const TSumm& amount, uint8_t kind) override {
        RecordingFiscal::ServiceMoney(amount, kind);
        FiscalHost().AddMoneyOperation(amount, kind);
    }
};

struct ReportRig {
    explicit ReportRig(ProgramRig::Options options = {}) : rig(std::move(options)) {
        SetFiscalDeviceMaker([this](TFiscalKind) -> TFiscal* {
            auto* f = new HostedFiscal();
            f->departments = {{1, "Partika"}, {2, "Alkohols"}};
            f->taxes = {{1, {21.0f, 1}}, {2, {12.0f, 2}}};
            if (prepare) prepare(*f);
            rig.fiscal = f;
            return f;
        });
    }
    // Starts the program and logs the cashier in (code 2 has no password).
    void Start(const std::string& cashier = "2") {
        rig.Start();
        rig.Key(3, cashier);
    }
    TState& S() { return rig.S(); }
    RecordingFiscal& F() { return *rig.fiscal; }
    void Key(int command, const std::string& text = {}) { rig.Key(command, text); }
    ActingAnswerer& A() { return *rig.answerer; }

    // Every live head of the shift's journal pair, with its lines:
    // "op check sman summ | type:summ type:summ".
    std::vector<std::string> Rows(const std::string& shift) {
        std::vector<std::string> out;
        TZirJournal& journal = *S().DataAccess->Journal;
        if (!journal.OpenFile(shift)) {
            journal.Close();
            return out;
        }
        auto& head = journal.Head->Table();
        auto& items = journal.Items->Table();
        for (head.First(); !head.Eof(); head.Next()) {
            std::ostringstream row;
            row.setf(std::ios::fixed);
            row.precision(2);
            const int64_t id = head.Get("Id").AsInt64();
            row << head.Get("Operation").AsInteger() << " " << head.Get("Check").AsInteger() << " "
                << head.Get("Sman").AsString() << " " << head.Get("Summ").AsFloat() << " |";
            for (items.First(); !items.Eof(); items.Next())
                if (items.Get("CheckId").AsInt64() == id)
                    row << " " << items.Get("Type").AsInteger() << ":" << items.Get("Summ").AsFloat();
            out.push_back(row.str());
        }
        journal.Close();
        return out;
    }
    // Records in the head file, the deleted ones too.
    uint32_t HeadRecords(const std::string& shift) {
        TZirJournal& journal = *S().DataAccess->Journal;
        journal.OpenFile(shift);
        const uint32_t n = journal.Head->IsActive() ? journal.Head->Table().RecordCount() : 0;
        journal.Close();
        return n;
    }
    std::string Shift() { return S().Fiscal->GetShiftId(); }

    std::function<void(RecordingFiscal&)> prepare;
    ProgramRig rig;
};
