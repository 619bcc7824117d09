/*
 * The rig writes real table files into a temporary folder, opens the data access over them and
 * supplies the grid, host and dialog answers a document needs. Its constructor keeps a fixed
 * order: goods and departments are written before they are opened, and the delivery note comes
 * last because it is written through the already configured access. Records reads any table back
 * as text, so a test can compare whole records at once.
 */
#pragma once
// Three goods, two departments and one supplier delivery note in a
// temporary data folder, a document folder beside it, and a document bound
// to a grid in memory and a recording controller.
#include <map>
#include <string>
#include <vector>

#include "base/dialogs/dialogs.h"
#include "data/access/data_access.h"
#include "data/documents/document.h"
#include "tests/data/tables/data_rig.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/memory_grid.h"
#include "tests/support/recording_document_host.h"

using platform::Variant;

// The records of a table, each as the given fields' texts joined by '|'.
inline std::vector<std::string> Records(const std::string& folder, const std::string& name,
                                        const std::vector<std::string>& fields) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    std::vector<std::string> out;
    // A missing table gives the same empty list as a table without records.
    if (!t.Exists()) return out;
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        std::string s;
        for (size_t i = 0; i < fields.size(); ++i) {
            Variant v = t.Get(fields[i]);
            std::string text;
            // Doubles get two fixed decimals, so 0.45 compares as "0.45" whatever its binary
            // value; other types use their own text.
            if (v.type() == Variant::Type::Double) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.2f", v.AsFloat());
                text = buf;
            } else {
                text = v.AsString();
            }
            s += (i ? "|" : "") + text;
        }
        out.push_back(s);
    }
    return out;
}

class DocumentsRig {
public:
    DocumentsRig() : docs(data.path() + "/docs") {
        std::filesystem::create_directories(docs);
        WriteGoods();
        using namespace fields;
        // Ids 12 and 14 differ from numbers 3 and 4, so a test notices when one is taken for the
        // other.
        MakeTable(data.path(), "Depart.dbf", {I("Id"), S("Number", 10), S("Name", 40), I("Self")},
                  {{12, "3", "Noliktava", 0}, {14, "4", "Bars", 1}});
        access.Code->Open(data.path());
        access.Depart->Open(data.path());
        access.Document->SetFolder(docs);
        access.PS->SetFolder(data.path());
        WriteDeliveryNote();
    }

    // Goods 100 (21 %, barcode whose 13-digit EAN the note carries), 200
    // (12 %, of the press supplier 55) and 300 (21 %).
    void WriteGoods() {
        // TZirCode creates the table itself, so the file has the layout the program expects. The
        // rows below are set by field position and must follow that field order.
        TZirCode maker;
        maker.TZirBaseTable::Open(data.path());
        maker.CreateTable();
        platform::dbf::Table t;
        t.SetDatabaseName(data.path());
        t.SetTableName("Code.dbf");
        t.Open();
        const std::vector<Row> rows = {
            {1, "100", "Maize", "", 0.50, 0.99, 1, 1, 21.0, Variant(), Variant(), 0.0, 0.0, "SUP1", 12},
            {2, "200", "Zurnals", "", 0.40, 0.79, 1, 2, 12.0, Variant(), Variant(), 0.0, 0.0, "PRESS", 55},
            {3, "300", "Siers", "", 1.00, 1.50, 1, 1, 21.0, Variant(), Variant(), 0.0, 0.0, "SUP3", 13},
        };
        for (const Row& row : rows) {
            t.Append();
            // Null cells are skipped, which leaves the field as Append made it.
            for (size_t i = 0; i < row.size(); ++i)
                if (!row[i].IsNull()) t.Set(static_cast<int>(i), row[i]);
            t.Post();
        }
        t.Close();
        using namespace fields;
        // Goods 100 is listed with twelve digits; the note has the same twelve and one more, so
        // comparing the texts as they stand would not match them.
        MakeTable(data.path(), "Barcode.dbf", {S("code", 20), S("barcode", 64)},
                  {{"100", "475000000001"}, {"200", "200200"}, {"300", "300300"}});
        MakeTable(data.path(), "Unit.dbf", {I("id"), S("name", 20), I("dec")}, {{1, "gab", 0}});
    }

    // Note PN1 (a goods receipt's): one line of goods 100 by its 13-digit
    // EAN, one line of goods the shop does not know.
    void WriteDeliveryNote() {
        access.PS->Open();
        auto& h = access.PS->Head().Table();
        h.Append();
        h.Set("Pprnum", Variant("PN1"));
        h.Set("Status", Variant(1));
        h.Post();
        // The Id is not set here, so it is read back after Post; both lines carry it in Iddoc to
        // belong to this head.
        const int id = h.Get("Id").AsInteger();
        auto& i = access.PS->Items().Table();
        i.Append();
        i.Set("Iddoc", Variant(id));
        i.Set("EAN", Variant("4750000000011"));
        i.Set("Nosaukums", Variant("Maize"));
        i.Set("Piegdaudz", Variant(10));
        i.Set("Cenabezpvn", Variant(0.45));
        // The note holds VAT as a fraction, 0.21, where the goods table holds 21.0 percent.
        i.Set("Pvnlikme", Variant(0.21));
        i.Post();
        i.Append();
        i.Set("Iddoc", Variant(id));
        // No barcode in the rig's table matches this one, which makes the line unlisted.
        i.Set("EAN", Variant("999"));
        i.Set("Nosaukums", Variant("Nezinama"));
        i.Set("Piegdaudz", Variant(3));
        i.Set("Cenabezpvn", Variant(2.0));
        i.Set("Pvnlikme", Variant(0.21));
        i.Post();
        access.PS->Close();
    }

    static TQuantity Q(const char* text) {
        TQuantity q;
        q.SetText(text);
        return q;
    }

    // Members are built in this order and destroyed in reverse: docs needs the path of data, and
    // access goes away before the folder object does.
    TempFolder data;
    std::string docs;
    TZirDataAccess access;
    ScopedDialogAnswerer dialogs;
    RecordingDocumentHost host;
    MemoryGrid grid;
};
