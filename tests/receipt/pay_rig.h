#pragma once
// A desk ready to take payments and complete receipts: the sale rig, the
// recording completion peers, and a real journal in the rig's folder whose
// rows a test reads back through the table engine.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "platform/dbf/dbf.h"
#include "platform/format/format.h"
#include "receipt/journal_record.h"
#include "tests/receipt/sale_rig.h"
#include "tests/support/recording_completion_peers.h"

// A grid that only knows its selected row and row count.
class TestGrid : public TReceiptGrid {
public:
    int selected = 0;
    int rows = 2;
    int SelectedRow() const override { return selected; }
    void ClearRows() override { rows = 2; }
    void Refresh() override {}
    int RowCount() const override { return rows; }
    void SetRowCount(int r) override { rows = r; }
};

class PayRig : public SaleRig {
public:
    static constexpr const char* kShift = "0001ABCD";

    PayRig() {
        std::filesystem::create_directories(dir / "journal");
        journal.SetShiftSource([] { return std::string(kShift); });
        journal.SetFolder(dir / "journal");
        journal.OpenShift();
        journal.CloseShift();
        completion->journal = &journal;
        completion.Settings([&](TCompletionSettings& s) { s.dataFolder = dir.path(); });
        ProgramLogs().SetFolder(dir.path());
        fiscal->cardPayCount = 8;
        fiscal->cardPays[1] = "Card";
        fiscal->cardPays[7] = "Bonus";
        fiscal->currencies[1] = {"EUR", 2.0, TSumm()};
        Open();
        check.NewReceipt(HeadSale);
        check.state = CheckGoodsEntry;
    }
    ~PayRig() { ProgramLogs().SetFolder("."); }

    // A goods line as goods entry leaves it.
    TCheckItem& Line(const char* code, double price, double quantity = 1, int type = 0, int tax = 1, int depart = 1) {
        auto line = std::make_unique<TCheckItem>();
        line->code.code = code;
        line->code.name = std::string("Goods ") + code;
        line->code.type = type;
        line->code.sourcePrice.FromDouble(price);
        line->code.unit = {0, 1, "gab"};
        line->price.FromDouble(price);
        line->quantity.FromDouble(quantity);
        line->taxNumber = tax;
        line->taxRate.FromDouble(21);
        line->depart.number = depart;
        line->itemGuid = "ITEM" + std::string(code);
        TCheckItem& ref = *line;
        check.items->Add(std::move(line));
        return ref;
    }

    int HeadsWithGuid(const std::string& guid) {
        journal.OpenShift();
        int n = 0;
        platform::dbf::Table& h = journal.Head->Table();
        for (h.First(); !h.Eof(); h.Next()) n += h.Get("CheckGuid").AsString() == guid;
        journal.CloseShift();
        return n;
    }

    // The live rows of the shift: the heads, then the lines, each as its
    // fields that are not 0 or empty ("Name=value", Id and CheckId left out).
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        journal.OpenShift();
        for (platform::dbf::Table* t : {&journal.Head->Table(), &journal.Items->Table()}) {
            for (t->First(); !t->Eof(); t->Next()) {
                std::string row = t == &journal.Head->Table() ? "H" : "L";
                for (int f = 0; f < t->FieldCount(); ++f) {
                    const std::string name = t->Field(f).name;
                    if (name == "Id" || name == "CheckId" || name == "Time" || name == "CheckGuid") continue;
                    const platform::Variant v = t->Get(name);
                    std::string text;
                    if (v.IsNumeric()) {
                        if (v.AsFloat() == 0) continue;
                        char buffer[32];
                        std::snprintf(buffer, sizeof buffer, "%.7g", v.AsFloat());
                        text = buffer;
                    } else {
                        text = v.AsString();
                        if (text.empty()) continue;
                    }
                    row += " " + name + "=" + text;
                }
                out.push_back(row);
            }
        }
        journal.CloseShift();
        return out;
    }

    ScopedCompletionPeers completion;
    TZirJournal journal;
};
