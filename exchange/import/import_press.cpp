// Press delivery notes: the distributor's notes into the psh/psi tables, and
// one status file per note the shop has processed.
#include <cstdio>

#include "base/common/helpers.h"
#include "data/access/data_access.h"
#include "exchange/import/import_data.h"
#include "exchange/threads/exchange_threads.h"
#include "exchange/transport/ftp.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "platform/numbers/numbers.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

using exchangefile::NextSemicolonField;
using platform::Variant;
using platform::dbf::State;
using platform::dbf::Table;

namespace {

// dd/mm/yyyy: three whole numbers, day first.
platform::TDateTime PressDate(std::string_view field) {
    // The lambda throws but is declared to return a date, so a failed check can be written as one
    // return statement.
    auto fail = [&]() -> platform::TDateTime {
        throw platform::EConvertError("'" + std::string(field) + "' is not a valid date");
    };
    int parts[3];
    std::string_view rest = field;
    // The last part takes the whole remainder, so a third slash lands in the year and fails the
    // number check. 05/03/2024 gives 5, 3, 2024; 31/02/2024 passes this loop and is refused by
    // TryEncodeDate.
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? rest.find('/') : rest.size();
        if (end == std::string_view::npos) return fail();
        if (!platform::TryStrToInt(platform::Trim(rest.substr(0, end)), parts[i])) return fail();
        rest.remove_prefix(i < 2 ? end + 1 : rest.size());
    }
    platform::TDateTime result = 0;
    if (!platform::TryEncodeDate(parts[2], parts[1], parts[0], result)) return fail();
    return result;
}

// Cancels an insert or edit still pending when the scope is left by an exception, so a half-filled
// row is not left in the table for the next line to trip over. After a Post there is nothing to
// cancel.
class PendingPress {
public:
    explicit PendingPress(Table& table) : table_(table) {}
    ~PendingPress() {
        if (table_.Active() && (table_.state() == State::Insert || table_.state() == State::Edit)) table_.Cancel();
    }

private:
    Table& table_;
};

std::string Fixed(const Variant& v, int decimals) { return platform::FloatToFixed(v.AsFloat(), decimals); }

}  // namespace

// Leaves the tables open or closed as it found them, so a caller in the middle of its own work
// keeps its open tables. Without tables the answer is false.
bool TImportData::FindPSHead(std::string_view number) {
    TZirDataAccess* data = host_.DataAccess();
    if (!data) return false;
    Table& head = data->PS->Head().Table();
    const bool wasOpen = head.Active();
    if (!wasOpen) data->PS->Open();
    const bool found = head.Active() && head.Locate("Pprnum", std::string(number));
    if (!wasOpen) data->PS->Close();
    return found;
}

// Handles one line, which carries the note's head fields and one item. Pass 1 deletes the old
// items and pass 2 writes the new ones. They cannot share a pass: a note spans several lines, and
// each line would delete the items stored by the lines before it.
void TImportData::ImportPSLine(std::string_view line) {
    if (Pass != 1 && Pass != 2) return;
    TZirDataAccess* data = host_.DataAccess();
    if (!data) throw platform::Exception("The press tables are not available");
    data->PS->Open();
    Table& head = data->PS->Head().Table();
    Table& items = data->PS->Items().Table();
    std::string_view rest = line;
    const std::string_view kiosk = NextSemicolonField(rest);
    // The kiosk passes through an integer, so leading zeros do not matter in the comparison. Lines
    // for other systems are skipped without a report.
    if (!host_.IsSystemOf(std::to_string(exchangefile::ToInteger(kiosk)))) return;
    const std::string number(NextSemicolonField(rest));
    if (Pass == 1) {
        // Only a known note with Posstatus 0 loses its items. Its first line deletes them all, and
        // its further lines find none left.
        if (!head.Locate("Pprnum", number) || head.Get("Posstatus").AsInteger() != 0) return;
        const int32_t id = head.Get("Id").AsInteger();
        while (items.Locate("Iddoc", id)) items.Delete();
        return;
    }
    // Every field is converted before anything is written.
    const platform::TDateTime date = PressDate(NextSemicolonField(rest));
    const std::string status(NextSemicolonField(rest));
    const double total = exchangefile::ToNumber(NextSemicolonField(rest));
    const double vat = exchangefile::ToNumber(NextSemicolonField(rest));
    const std::string rinda(NextSemicolonField(rest));
    std::string itemFields[9];
    for (std::string& f : itemFields) f = std::string(NextSemicolonField(rest));
    static const char* const itemColumns[9] = {"Pik", "EAN", "Nosaukums", "Piegdaudz", "Atgrdaudz",
                                               "Cenabezpvn", "Pvnlikme", "Summabezpvn", "Pvnsumma"};
    // A new note is first posted with just its number and Posstatus 0, then located again, because
    // its Id is read from the stored row and links the items to it.
    if (!head.Locate("Pprnum", number)) {
        PendingPress guard(head);
        head.Append();
        head.Set("Pprnum", number);
        head.Set("Posstatus", 0);
        head.Post();
        if (!head.Locate("Pprnum", number)) throw platform::Exception("the press note " + number + " was not stored");
    }
    // Once Posstatus is above 0 the note is closed to imports, so a repeated delivery changes
    // neither its head nor its items.
    if (head.Get("Posstatus").AsInteger() > 0) return;
    const int32_t id = head.Get("Id").AsInteger();
    {
        // The head is rewritten by each line of the note, so the last line decides its fields.
        // Both guards stay in force until both posts are done: a value refused by a Set cancels
        // the head edit and the new item together.
        PendingPress guard(head);
        head.Edit();
        head.Set("Kk", std::string(kiosk));
        head.Set("Pprnum", number);
        head.Set("Docdata", Variant::DateTime(date));
        head.Set("Status", status);
        head.Set("Docsumma", total);
        head.Set("Docpvn", vat);
        head.Set("Rinda", rinda);
        PendingPress itemGuard(items);
        items.Append();
        items.Set("Iddoc", id);
        for (int i = 0; i < 9; ++i) items.Set(itemColumns[i], itemFields[i]);
        head.Post();
        items.Post();
    }
    data->PS->Close();
}

void TImportData::ImportPS() {
    if (!exchange_.IsPressActive()) return;
    exchangefile::TLineReader reader;
    if (!reader.Open(platform::ResolveCase(PressNotesPath()))) return;
    OwnDepartmentId = 0;
    std::string line;
    // Only passes 1 and 2 reach the tables; pass 0 merely reads to the end, and ImportPSLine
    // returns at once in pass 3. A line that throws is reported with its number and the next one
    // goes on.
    for (Pass = 0; Pass <= 3; ++Pass) {
        reader.Rewind();
        for (;;) {
            const auto result = reader.Next(line);
            if (result == exchangefile::TLineReader::End) break;
            if (Pass == 0) continue;
            if (result == exchangefile::TLineReader::TooLong) {
                // The same long line turns up in each pass, so it is reported in pass 1 only.
                if (Pass == 1)
                    ReportBadLine("TImportData::ImportPS at line ", reader.LineNumber(), "the line is too long");
                continue;
            }
            try {
                ImportPSLine(line);
            } catch (const std::exception& e) {
                ReportBadLine("TImportData::ImportPS at line ", reader.LineNumber(), e.what());
            }
        }
    }
    if (TZirDataAccess* data = host_.DataAccess()) data->PS->Close();
    reader.Close();
    DeleteFile(PressNotesPath());
}

void TImportData::ExportPSStatus() {
    if (!exchange_.IsPressActive()) return;
    TZirDataAccess* data = host_.DataAccess();
    if (!data) return;
    data->PS->Open();
    Table& head = data->PS->Head().Table();
    Table& items = data->PS->Items().Table();
    if (!head.Active() || !items.Active()) return;
    const std::string folder = PressStatusFolder(exchange_.ExchangeFolder());
    for (head.First(); !head.Eof(); head.Next()) {
        // Posstatus 1 with Status 2 marks a note whose file is due. Setting Posstatus to 2 below
        // keeps the next run from writing it again.
        if (head.Get("Posstatus").AsInteger() != 1 || head.Get("Status").AsInteger() != 2) continue;
        const std::string number = head.Get("Pprnum").AsString();
        const std::string name = number + ".txt";
        // The note number comes from outside: it names a file only when it
        // is a plain name.
        if (!IsPlainFileName(name)) {
            host_.LogError("TImportData::ExportPSStatus", "the press note number '" + number + "' is no file name");
            continue;
        }
        // The field order is the one ImportPSLine reads: seven head fields, repeated on each line,
        // then nine item fields. The quoted slashes are literal text, as PressDate expects them.
        // An amount of 12.5 is written as 12.50.
        const std::string headPart = head.Get("Kk").AsString() + ";" + number + ";" +
                                     platform::FormatDateTime("dd'/'mm'/'yyyy", head.Get("Docdata").AsDateTime()) +
                                     ";" + head.Get("Status").AsString() + ";" + Fixed(head.Get("Docsumma"), 2) + ";" +
                                     Fixed(head.Get("Docpvn"), 2) + ";" + head.Get("Rinda").AsString() + ";";
        const int32_t id = head.Get("Id").AsInteger();
        platform::ForceDirectories(folder);
        exchangefile::TLineWriter out;
        out.Create(PathJoin(folder, name));
        const int iddoc = items.FieldByName("Iddoc");
        // A note without items still gets its file, with no lines in it, and is marked below like
        // the others.
        if (items.SeekFirst(iddoc, Variant(id))) {
            do {
                out.WriteLine(headPart + items.Get("Pik").AsString() + ";" + items.Get("EAN").AsString() + ";" +
                              items.Get("Nosaukums").AsString() + ";" + items.Get("Piegdaudz").AsString() + ";" +
                              items.Get("Atgrdaudz").AsString() + ";" + Fixed(items.Get("Cenabezpvn"), 4) + ";" +
                              Fixed(items.Get("Pvnlikme"), 2) + ";" + Fixed(items.Get("Summabezpvn"), 2) + ";" +
                              Fixed(items.Get("Pvnsumma"), 2));
            } while (items.SeekNext());
        }
        out.Close();
        // Marked only after the file is closed: if writing throws, the note keeps Posstatus 1 and
        // is taken again by the next run.
        head.Edit();
        head.Set("Posstatus", 2);
        head.Post();
    }
    data->PS->Close();
}
