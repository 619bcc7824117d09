/*
 * Sets the field layouts of the three terminal tables, and writes and searches the sales journal.
 * Sales and Z markers share one layout and one append path, which opens the table, fills and posts
 * a single record and closes the table again; ZNumber tells the two kinds apart. New numbers come
 * from an SQL query over the stored ones, so a number is not reserved until a record carrying it
 * is posted.
 */
#include "data/tables/automat.h"

#include "platform/localsql/localsql.h"

namespace {

// The third value is the width of a string field; the other types give 0. The SetFieldValue and
// Get calls below use these names as text, so a renamed field has to be changed there too.
const TableFieldDef kAutomatJournalFields[] = {
    {"Automat", tfInteger, 0},    {"Number", tfInteger, 0},     {"ZNumber", tfInteger, 0},
    {"Date", tfDateTime, 0},      {"Type", tfInteger, 0},       {"Card", tfString, 44},
    {"Pump", tfInteger, 0},       {"Fuel", tfInteger, 0},       {"Depart", tfInteger, 0},
    {"Quantity", tfFloat, 0},     {"Price", tfFloat, 0},        {"Summ", tfFloat, 0},
    {"DiscType", tfInteger, 0},   {"DiscPcnt", tfFloat, 0},     {"DiscSumm", tfFloat, 0},
    {"TaxCod", tfInteger, 0},     {"TaxSumm", tfFloat, 0},      {"SubClient", tfInteger, 0},
    {"PayType", tfInteger, 0},    {"ClientName", tfString, 35}, {"ClientAddr", tfString, 35},
    {"Client", tfString, 40},     {"ClientReg", tfString, 13},  {"ClientNote", tfString, 15},
    {"Sended", tfInteger, 0},
};

const TableFieldDef kAutomatFields[] = {
    {"Number", tfInteger, 0}, {"Name", tfString, 40}, {"Active", tfInteger, 0}, {"Channel", tfInteger, 0},
    {"Spec", tfInteger, 0},   {"All", tfInteger, 0},  {"Check", tfInteger, 0},  {"Znum", tfInteger, 0},
};

const TableFieldDef kAutomatOrderFields[] = {
    {"Pump", tfInteger, 0},   {"nozzle", tfInteger, 0},  {"litr", tfInteger, 0},    {"summ", tfInteger, 0},
    {"automat", tfInteger, 0}, {"code", tfInteger, 0},   {"subcode", tfInteger, 0}, {"credit", tfInteger, 0},
    {"senttime", tfInteger, 0}, {"card", tfString, 44},
};

// The exact amount: one correctly rounded division of two exact integers.
platform::Variant Amount(const TBaseFinance& amount) {
    // Both sides are cast before dividing, because an integer division would drop the fraction:
    // value 1050 with scale 100 gives 10.5, not 10. The scale must not be 0.
    return platform::Variant(static_cast<double>(amount.value) / static_cast<double>(amount.scale));
}

}  // namespace

TZirAutomatJournal::TZirAutomatJournal() : TZirDefinedTable("AutomatJournal.dbf", kAutomatJournalFields) {
    // Hands out numbers or records money: each post is on disk when it returns.
    table_.SetDurable(true);
}

// The callback runs between Append and Post and should only set fields. The table is closed on
// return even if it was open before, so a caller has to open it again and find its record anew.
template <typename Fill>
void TZirAutomatJournal::AppendRecord(Fill fill) {
    OpenIfExists();
    try {
        Append();
        fill();
        Post();
    } catch (...) {
        // The record must not stay pending for the next append to post.
        table_.Cancel();
        Close();
        throw;
    }
    Close();
}

void TZirAutomatJournal::AppendSale(int32_t automat, int32_t pump, int32_t fuel, int32_t depart,
                                    const TBaseFinance& quantity, const TBaseFinance& summ, int32_t discType,
                                    const TBaseFinance& discPcnt, const TBaseFinance& discSumm, uint8_t taxCod,
                                    const TBaseFinance& taxSumm, int32_t type, int32_t number, int32_t subClient,
                                    int32_t payType, const TBaseFinance& price, platform::TDateTime date,
                                    const std::string& card, const std::string& clientName,
                                    const std::string& clientAddr, const std::string& clientReg,
                                    const std::string& client, const std::string& clientNote) {
    // Capturing by reference holds because AppendRecord calls the lambda before it returns and
    // does not keep it.
    AppendRecord([&] {
        SetFieldValue("Automat", platform::Variant(automat));
        SetFieldValue("Number", platform::Variant(number));
        SetFieldValue("ZNumber", platform::Variant(0));
        SetFieldValue("Date", platform::Variant::DateTime(date));
        SetFieldValue("Type", platform::Variant(type));
        SetFieldValue("Card", platform::Variant(card));
        SetFieldValue("Pump", platform::Variant(pump));
        SetFieldValue("Fuel", platform::Variant(fuel));
        SetFieldValue("Depart", platform::Variant(depart));
        SetFieldValue("Quantity", Amount(quantity));
        SetFieldValue("Price", Amount(price));
        SetFieldValue("Summ", Amount(summ));
        SetFieldValue("DiscType", platform::Variant(discType));
        SetFieldValue("DiscPcnt", Amount(discPcnt));
        SetFieldValue("DiscSumm", Amount(discSumm));
        SetFieldValue("TaxCod", platform::Variant(static_cast<int>(taxCod)));
        SetFieldValue("TaxSumm", Amount(taxSumm));
        SetFieldValue("SubClient", platform::Variant(subClient));
        SetFieldValue("PayType", platform::Variant(payType));
        SetFieldValue("ClientName", platform::Variant(clientName));
        SetFieldValue("ClientAddr", platform::Variant(clientAddr));
        SetFieldValue("Client", platform::Variant(client));
        SetFieldValue("ClientReg", platform::Variant(clientReg));
        SetFieldValue("ClientNote", platform::Variant(clientNote));
        SetFieldValue("Sended", platform::Variant(0));
    });
}

// Sets six of the fields; the rest, such as Pump, Card and Summ, stay as Append left them. The
// number shares its field with the receipt numbers, so NextNumber counts it: a marker with number
// 12 makes the next number at least 13.
void TZirAutomatJournal::AppendZMarker(int32_t automat, int32_t number, int32_t type, platform::TDateTime date) {
    AppendRecord([&] {
        SetFieldValue("Automat", platform::Variant(automat));
        SetFieldValue("Date", platform::Variant::DateTime(date));
        SetFieldValue("ZNumber", platform::Variant(1));
        SetFieldValue("Number", platform::Variant(number));
        SetFieldValue("Type", platform::Variant(type));
        SetFieldValue("Sended", platform::Variant(0));
    });
}

// Looks at Number alone, so the match may be a Z marker or another terminal's record; HasSale
// tells these apart.
bool TZirAutomatJournal::LocateNumber(int32_t number) { return Locate("Number", platform::Variant(number)); }

bool TZirAutomatJournal::HasSale(int32_t automat, int32_t number) {
    OpenIfExists();
    bool found = false;
    try {
        platform::dbf::Table& t = Table();
        // Three fields must match together, so a Z marker or another terminal's sale with the same
        // number is passed over. Next also runs after a hit and leaves the cursor past the match,
        // which does not matter as the table is closed below.
        for (t.First(); !t.Eof() && !found; t.Next())
            found = t.Get("ZNumber").AsInteger() == 0 && t.Get("Automat").AsInteger() == automat &&
                    t.Get("Number").AsInteger() == number;
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return found;
}

int32_t TZirAutomatJournal::NextNumber() {
    // A journal not made yet holds no numbers.
    if (!Table().Exists()) return 1;
    platform::SqlQuery query;
    query.SetDatabaseName(Table().DatabaseName());
    query.SetSql("select max(Number) as maxnumber from " + Table().TableName());
    query.Open();
    if (query.Eof()) return 1;
    // The maximum spans all terminals and both kinds of record: a highest number of 41 gives 42.
    // Two calls without an append between them give the same number.
    return query.FieldByName("maxnumber").AsInteger() + 1;
}

// Compares with the highest number instead of looking for a record: with 7 as the highest, 3
// counts as used even when no record has it, and 8 does not. Each call runs the query again.
bool TZirAutomatJournal::IsNumberUsed(int32_t number) { return number < NextNumber(); }

// ---------------------------------------------------------------------------

TZirAutomat::TZirAutomat() : TZirDefinedTable("Automats.dbf", kAutomatFields) {
    // Hands out numbers or records money: each post is on disk when it returns.
    table_.SetDurable(true);
}

bool TZirAutomat::LocateNumber(int32_t number) { return Locate("Number", platform::Variant(number)); }

// ---------------------------------------------------------------------------

TZirAutomatOrders::TZirAutomatOrders() : TZirDefinedTable("AutomatOrders.dbf", kAutomatOrderFields) {
    // Hands out numbers or records money: each post is on disk when it returns.
    table_.SetDurable(true);
}
