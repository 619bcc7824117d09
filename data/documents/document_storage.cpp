// Saving, loading and deleting stock documents and supplier delivery notes.
// Every operation opens the tables it needs and closes them at its end, so
// that the back-office export and import find them free; saves and deletes
// hold the exchange lock while they write.
#include <cmath>
#include <functional>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "data/access/data_access.h"
#include "data/documents/document.h"
#include "platform/datetime/datetime.h"
#include "platform/localsql/localsql.h"

using platform::Variant;

namespace {

// Runs a cleanup at the end of a scope, also when an error leaves it.
class Finally {
public:
    explicit Finally(std::function<void()> f) : f_(std::move(f)) {}
    // A destructor that lets an exception out ends the program, so an error in the cleanup is
    // swallowed here. A cleanup that fails therefore goes unnoticed by the caller.
    ~Finally() {
        try {
            f_();
        } catch (...) {
        }
    }
    // A copy would run the same cleanup a second time.
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    std::function<void()> f_;
};

double AsMoney(const TBaseFinance& amount) { return static_cast<double>(amount.AsFloat()); }

// The rows of a line table that belong to one head, in the order the engine
// returns them. The table name is the table's own file name, never a text
// that came from outside.
template <typename Visit>
void QueryLines(const std::string& folder, const std::string& file, const char* keyField, int32_t headId,
                Visit visit) {
    // SQL takes no bound parameter for a table or field name, so both go into the text as they are
    // and only the id is bound.
    platform::SqlQuery q;
    q.SetDatabaseName(folder);
    q.SetSql("SELECT * FROM " + file + " WHERE " + keyField + " = :DocumentID");
    q.SetParam("DocumentID", Variant(headId));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        // A row whose key differs from headId is passed over even though the WHERE clause asked
        // for it, so visit gets only lines of this head.
        if (q.FieldByName(keyField).AsInteger() != headId) continue;
        visit(q);
    }
    q.Close();
}

// Deletes every record of a table whose field holds the value.
void DeleteWhere(platform::dbf::Table& t, const char* field, int32_t value) {
    while (t.Locate(field, Variant(value))) t.Delete();
}

}  // namespace

// ---------------------------------------------------------------------------

bool TDocument::LocateStored(const std::string& field, const Variant& value) {
    // Works with the head table open or closed. A table found open stays open on the located
    // record, which LoadStored and LoadDelivery need for LoadHead; one opened here is closed again
    // and only the yes or no remains.
    TZirDocumentHead& head = data_.Document->Head();
    const bool wasActive = head.IsActive();
    if (!wasActive) head.OpenIfExists();
    Finally close([&] {
        if (!wasActive) head.Close();
    });
    // The number alone is not enough, since the search is for a document of this Type. The result
    // is computed before the closing cleanup runs.
    return head.Locate(field + ";Type", Variant::Array({value, Variant(static_cast<int>(Type))}));
}

bool TDocument::LocateDelivery(const std::string& field, const Variant& value) {
    // Only a goods receipt or a return answers a delivery note.
    const int status = DeliveryStatusOf(Type);
    if (status == 0) return false;
    // The same rule as in LocateStored: SaveDeliveryNote calls this with the table open and then
    // edits the record it left current.
    TZirPSHead& head = data_.PS->Head();
    const bool wasActive = head.IsActive();
    if (!wasActive) head.OpenIfExists();
    Finally close([&] {
        if (!wasActive) head.Close();
    });
    return head.Locate(field + ";Status", Variant::Array({value, Variant(status)}));
}

// Reads whatever head record is current, so the caller must have located it and kept the table
// open.
void TDocument::LoadHead() {
    const auto& t = data_.Document->Head().Table();
    Id = t.Get("Id").AsInteger();
    Number = t.Get("Number").AsString();
    DateDoc = t.Get("DateDoc").AsDateTime();
    Summ.FromDouble(t.Get("Summ").AsFloat());
    Quantity.FromDouble(t.Get("Quantity").AsFloat());
    Type = static_cast<uint8_t>(t.Get("Type").AsInteger());
    // The whole part of a date-time is its day: 45000.5 gives 45000 and counts as sent, 0 gives 0
    // and does not. SaveTables writes 0, so a document saved again reads as unsent.
    Sent = std::floor(t.Get("DateSend").AsDateTime()) != 0;
}

// Clearing comes first, so an unknown number does not leave the previous document's lines behind.
// The head is opened here because LocateStored would otherwise close it again before LoadHead
// could read the record.
void TDocument::LoadStored(const std::string& number) {
    Clear();
    TZirDocumentHead& head = data_.Document->Head();
    head.OpenIfExists();
    Finally close([&] { head.Close(); });
    if (!LocateStored("Number", Variant(number))) return;
    LoadHead();
    TZirDocumentItems& lines = data_.Document->Items();
    lines.OpenIfExists();
    Finally closeLines([&] { lines.Close(); });
    const std::string folder = head.Table().DatabaseName();
    QueryLines(folder, data_.Document->Items().Table().TableName(), "DocumentId", Id, [&](platform::SqlQuery& q) {
        TQuantity quantity;
        quantity.FromDouble(q.FieldByName("Quantity").AsFloat());
        const int32_t storedId = q.FieldByName("Id").AsInteger();
        const std::string code = q.FieldByName("Code").AsString();
        // The stored Id travels with the line, so that SaveTables updates that record instead of
        // appending a second one.
        if (AddCode(code, storedId, quantity)) return;
        // Goods that left the goods base stay in the document as unlisted
        // lines under their own code: the stored line keeps belonging to
        // the document, and setting it to 0 still removes it.
        if (data_.Code->FindCode(code)) return;   // refused for another reason
        TDocumentItem item;
        item.Code = code;
        item.StoredId = storedId;
        item.Quantity = quantity;
        item.Unlisted = 1;
        const double price = q.FieldByName("Price").AsFloat();
        // The line table has a single Price field: it holds the buying price in GridMode 1 and
        // item.Price otherwise. SaveTables chooses by the same rule, and the two must stay in
        // step.
        if (GridMode == 1)
            item.PriceBuy.FromDouble(price);
        else
            item.Price.FromDouble(price);
        AppendItem(std::move(item));
    });
}

void TDocument::LoadDelivery(const std::string& number) {
    Clear();
    TZirPSHead& psh = data_.PS->Head();
    TZirDocumentHead& head = data_.Document->Head();
    psh.OpenIfExists();
    head.OpenIfExists();
    Finally close([&] {
        psh.Close();
        head.Close();
    });
    if (!LocateDelivery("Pprnum", Variant(number))) return;
    const int32_t noteId = psh.Table().Get("Id").AsInteger();
    // A document already stored under the note's number lends its head, Id included, so that Save
    // updates it instead of appending another. This must come before the lines are added, as Save
    // relies on that Id.
    if (LocateStored("Number", Variant(number))) LoadHead();
    DeliveryLoaded = true;
    const bool isReturn = Type == DocReturn;
    QueryLines(psh.Table().DatabaseName(), data_.PS->Items().Table().TableName(), "Iddoc", noteId,
               [&](platform::SqlQuery& q) {
                   int32_t storedId = q.FieldByName("Iddocitem").AsInteger();
                   // An Iddocitem of 0 names no stored document line. SaveTables treats the
                   // placeholder as not stored and appends a record, whose Id SaveDeliveryNote
                   // then writes into Iddocitem.
                   if (storedId == 0) storedId = kDeliveryPlaceholderId;
                   std::string ean = q.FieldByName("EAN").AsString();
                   // A 13-character EAN is looked up without its last character, the check digit
                   // of EAN-13: "1234567890128" becomes "123456789012". Other lengths are looked
                   // up unchanged.
                   if (ean.size() == 13) ean.resize(12);
                   TQuantity quantity;
                   quantity.FromInt(q.FieldByName(isReturn ? "Atgrdaudz" : "Piegdaudz").AsInteger());
                   const int32_t lineId = q.FieldByName("Id").AsInteger();
                   const double price = q.FieldByName("Cenabezpvn").AsFloat();
                   // Goods found by barcode enter under their own code. The rest become lines with
                   // code "0" that take their name and tax rate from the note.
                   if (data_.Code->FindBarcode(ean))
                       AddCodeWithValues(data_.Code->GetCode(), storedId, quantity, lineId, price);
                   else
                       AddDeliveryLine(q.FieldByName("Nosaukums").AsString(), "0", storedId, quantity, lineId, price,
                                       q.FieldByName("Pvnlikme").AsFloat());
               });
}

// ---------------------------------------------------------------------------

bool TDocument::Save() {
    if (!Items.empty()) {
        // Locals are destroyed in reverse order, so the tables are closed first and the exchange
        // lock is released after them, also when an error leaves the block.
        TExchangeLockGuard lock(host_);
        Finally close([&] {
            data_.PS->Close();
            data_.Document->Close();
        });
        data_.PS->Open();
        data_.Document->Open();
        // SaveTables has to run first: it settles the document's Id and the StoredId of new lines,
        // and SaveDeliveryNote writes both into the note.
        SaveTables();
        if (host_.PressServiceActive()) {
            SaveDeliveryNote();
            DeliveryLoaded = false;
        }
    }
    // An error above skips this line, so the entered lines stay in memory. A document without
    // lines writes nothing, yet is cleared and reported as saved.
    Clear();
    return true;
}

void TDocument::SaveTables() {
    auto& head = data_.Document->Head().Table();
    // For a new document, or one whose record is gone, an empty record is posted first: the Id is
    // read back after that, and the lines need it as their DocumentId.
    if (Id == 0 || !head.Locate("Id", Variant(Id))) {
        head.Append();
        head.Post();
        Id = head.Get("Id").AsInteger();
    }
    head.Edit();
    head.Set("Number", Variant(Number));
    head.Set("DateDoc", Variant::DateTime(DateDoc));
    head.Set("Date", Variant::DateTime(platform::Now()));
    head.Set("DateSend", Variant::DateTime(0));
    // A transfer keeps a department id in Supplier, other types the supplier of the first line's
    // goods. When those goods are not found the field is left as it was.
    if (Type == DocTransfer) {
        head.Set("Supplier", Variant(std::to_string(DepartIdOfNumber(Depart))));
    } else if (!Items.empty() && data_.Code->FindCode(Items.front().Code)) {
        head.Set("Supplier", Variant(data_.Code->GetSupplier()));
    }
    head.Set("SummItems", Variant(AsMoney(Totals.GridTotal())));
    // An inventory takes the computed line total as its Summ; the other types store the amount
    // held in the document.
    if (Type == DocInventory)
        head.Set("Summ", head.Get("SummItems"));
    else
        head.Set("Summ", Variant(AsMoney(Summ)));
    head.Set("Quantity", Variant(static_cast<double>(Quantity.AsFloat())));
    head.Set("Type", Variant(static_cast<int>(Type)));
    head.Set("Sman", Variant(host_.Sman()));
    head.Post();

    auto& lines = data_.Document->Items().Table();
    for (TDocumentItem& item : Items) {
        // Locate comes last and leaves the line's record current for the Delete or Edit below. A
        // StoredId whose record is gone counts as not stored.
        const bool stored = item.StoredId != 0 && item.StoredId != kDeliveryPlaceholderId &&
                            lines.Locate("Id", Variant(item.StoredId));
        if (item.Quantity.value == 0) {
            // A line set to nothing: its stored record goes; a new one is never written.
            if (stored) lines.Delete();
            continue;
        }
        if (!stored) {
            lines.Append();
            lines.Post();
            item.StoredId = lines.Get("Id").AsInteger();
        }
        lines.Edit();
        lines.Set("DocumentId", Variant(Id));
        lines.Set("Code", Variant(item.Code));
        lines.Set("Quantity", Variant(static_cast<double>(item.Quantity.AsFloat())));
        lines.Set("Price", Variant(GridMode == 1 ? AsMoney(item.PriceBuy) : AsMoney(item.Price)));
        lines.Post();
    }
}

// Brings the delivery note in line with the saved document. An existing note is updated whatever
// the goods are; a new one is made only when at least one line's goods belong to the press
// service's supplier.
void TDocument::SaveDeliveryNote() {
    TSumm net;
    for (const auto& item : Items) net.Add(item.BuySum());
    bool pressGoods = false;
    const std::string pressCode = host_.PressServiceCode();
    for (const auto& item : Items)
        if (data_.Code->FindCode(item.Code) && data_.Code->GetSupplierId() == pressCode) {
            pressGoods = true;
            break;
        }
    auto& psh = data_.PS->Head().Table();
    const bool found = LocateDelivery("Pprnum", Variant(Number));
    if (!found && !pressGoods) return;
    const int status = DeliveryStatusOf(Type);
    if (found) {
        psh.Edit();
    } else {
        psh.Append();
        if (pressGoods) psh.Set("Kk", Variant(host_.SystemIniOwnName()));
        psh.Set("Pprnum", Variant(Number));
        psh.Set("Docdata", Variant::DateTime(DateDoc));
        if (status != 0) psh.Set("Status", Variant(status));
    }
    const TSumm total = Totals.GridTotal();
    psh.Set("Idposdoc", Variant(Id));
    psh.Set("Posstatus", Variant(1));
    psh.Set("Docsumma", Variant(AsMoney(total)));
    // The tax is what the grid total holds beyond the buying sums: 121.00 against 100.00 gives
    // 21.00.
    psh.Set("Docpvn", Variant(AsMoney(TSumm::Difference(total, net))));
    psh.Set("Rinda", Variant(static_cast<int>(Items.size())));
    psh.Post();
    // Read after the Post, because lines appended below refer to a new note through this Id.
    const int32_t noteId = psh.Get("Id").AsInteger();

    auto& psi = data_.PS->Items().Table();
    for (const auto& item : Items) {
        // A line the note lacks is appended and posted with its fixed fields, and the Edit below
        // then completes it like an existing one.
        if (item.DeliveryLineId == 0 || !psi.Locate("Id", Variant(item.DeliveryLineId))) {
            psi.Append();
            psi.Set("Iddoc", Variant(noteId));
            if (data_.Code->FindCode(item.Code)) {
                psi.Set("EAN", Variant(data_.Code->BarcodeOfCode(item.Code)));
                psi.Set("Nosaukums", Variant(item.Name));
                psi.Set("Cenabezpvn", Variant(data_.Code->GetPriceBuy()));
            }
            psi.Post();
        }
        psi.Edit();
        // An unlisted line with a quantity is marked by a minus before its barcode, so
        // "123456789012" is stored as "-123456789012".
        if (item.Unlisted == 1 && item.Quantity.value > 0) {
            psi.Set("Nosaukums", Variant(item.Name));
            psi.Set("EAN", Variant("-" + data_.Code->BarcodeOfCode(item.Code)));
        }
        // The note's quantity fields hold whole units.
        const int whole = static_cast<int>(std::lround(static_cast<double>(item.Quantity.AsFloat())));
        psi.Set(Type == DocReturn ? "Atgrdaudz" : "Piegdaudz", Variant(whole));
        psi.Set("Iddocitem", Variant(item.StoredId));
        const TSumm buy = item.BuySum();
        psi.Set("Summabezpvn", Variant(AsMoney(buy)));
        TSumm vat = TBaseFinance::Multiply(buy, item.TaxPercent);
        // Multiply took the percentage as a plain factor, hence the division by 100: 10.00 at 21
        // percent gives 210.00 and then 2.10, rounded to the smallest unit.
        vat.value = static_cast<int32_t>(std::lround(static_cast<double>(vat.value) / 100.0));
        psi.Set("Pvnsumma", Variant(AsMoney(vat)));
        psi.Post();
    }
}

// ---------------------------------------------------------------------------

bool DeleteDelivery(TZirDataAccess& data, TDocumentHost& host, const std::string& number, uint8_t type) {
    const int status = DeliveryStatusOf(type);
    if (status == 0) return false;
    TExchangeLockGuard lock(host);
    TZirPSHead& head = data.PS->Head();
    TZirPSItems& items = data.PS->Items();
    Finally close([&] {
        head.Close();
        items.Close();
    });
    head.OpenIfExists();
    if (!head.IsActive() || !head.Locate("Pprnum;Status", Variant::Array({Variant(number), Variant(status)})))
        return false;
    const int32_t id = head.Table().Get("Id").AsInteger();
    items.OpenIfExists();
    bool firstLine = true;
    bool deletable = true;
    // Only the first line's Pik decides: if it is filled, the whole note stays. A note without
    // lines may be deleted.
    QueryLines(head.Table().DatabaseName(), items.Table().TableName(), "Iddoc", id, [&](platform::SqlQuery& q) {
        if (firstLine && !q.FieldByName("Pik").AsString().empty()) deletable = false;
        firstLine = false;
    });
    if (!deletable) return false;
    // Lines go before their head, so a deletion that stops halfway leaves a head that can still be
    // found and deleted again.
    DeleteWhere(items.Table(), "Iddoc", id);
    if (!head.Locate("Id", Variant(id))) return false;
    head.Table().Delete();
    return true;
}

bool DeleteStoredDocument(TZirDataAccess& data, TDocumentHost& host, const std::string& number, uint8_t type) {
    // The result is ignored on purpose of the flow: the document is deleted even if its note is
    // absent or has to stay. The call has released its own exchange lock before the next line
    // takes it.
    DeleteDelivery(data, host, number, type);
    TExchangeLockGuard lock(host);
    TZirDocumentHead& head = data.Document->Head();
    TZirDocumentItems& items = data.Document->Items();
    Finally close([&] {
        head.Close();
        items.Close();
    });
    head.OpenIfExists();
    if (!head.Locate("Number;Type", Variant::Array({Variant(number), Variant(static_cast<int>(type))}))) return false;
    const int32_t id = head.Table().Get("Id").AsInteger();
    items.OpenIfExists();
    DeleteWhere(items.Table(), "DocumentId", id);
    if (!head.Locate("Id", Variant(id))) return false;
    head.Table().Delete();
    return true;
}
