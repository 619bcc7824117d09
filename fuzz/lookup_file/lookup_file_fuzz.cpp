// A lookup file from outside, lying beside a small table it claims to be
// of. The input's first byte chooses the form: high bits clear, the input
// is the whole file as it is (the header is read as outside text); else
// the harness writes a header that names the table as it is (so the file
// is taken) with 16 << (bits 0-1) slots, fills the arrays from the rest of
// the input, and with bit 2 set makes the checksum good too, so that only
// the structure of the arrays tells. Then every key is searched (an answer
// that is not a record holding its key is the fault), the job that keeps
// the lookup on disk checks the file whole, and the searches must then
// answer exactly as the table does. Errors the engine raises are answers;
// a crash, a sanitizer report, a hang or a wrong answer is the fault.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "platform/dbf/dbf.h"
#include "platform/dbf/lookup_file.h"

namespace {

using platform::Variant;
namespace dbf = platform::dbf;

constexpr int kRecords = 40;
constexpr int kKeys = 13;

std::string KeyText(int k) { return "K" + std::to_string(k); }

struct Fixture {
    fuzz::Scratch scratch;
    std::string lookup;
    dbf::TableStamp stamp;
    std::map<std::string, std::vector<uint32_t>> expected;

    Fixture() {
        dbf::Table t;
        t.SetDatabaseName(scratch.Path());
        t.SetTableName("Code.dbf");
        t.FieldDefs() = {{"id", dbf::FieldType::Integer, 0}, {"code", dbf::FieldType::String, 8}};
        t.CreateTable();
        t.Open();
        for (int i = 0; i < kRecords; ++i) {
            t.Append();
            t.Set("id", Variant(i));
            t.Set("code", Variant(KeyText(i % kKeys)));
            t.Post(i % 5 == 2 ? dbf::PostAs::Deleted : dbf::PostAs::Live);
            if (i % 5 != 2) expected[KeyText(i % kKeys)].push_back(static_cast<uint32_t>(i + 1));
        }
        lookup = dbf::LookupFilePath(t.FilePath(), {"code"});
        t.Close();
        if (!dbf::ReadTableStamp(scratch.Path() + "/Code.dbf", stamp)) std::abort();
    }
};

const Fixture fixture;

// Every key, and one nobody has; `exact`: the answers must be the table's.
void Search(dbf::Table& t, bool exact) {
    const int field = t.FieldByName("code");
    for (int k = 0; k <= kKeys; ++k) {
        const std::string key = KeyText(k);
        std::vector<uint32_t> found;
        for (bool ok = t.SeekFirst(field, Variant(key)); ok && found.size() <= kRecords; ok = t.SeekNext()) {
            if (t.Get("code").AsString() != key) __builtin_trap();
            found.push_back(t.RecNo());
        }
        auto it = fixture.expected.find(key);
        const std::vector<uint32_t> want = it == fixture.expected.end() ? std::vector<uint32_t>{} : it->second;
        if (exact && found != want) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<char> file;
    if ((data[0] & 0xF0) == 0) {
        file.assign(data + 1, data + size);
    } else {
        dbf::LookupHeader header;
        header.fields = {{"code", 'C', 8, 0, 5}};
        header.stamp = fixture.stamp;
        header.width = 8;
        header.records = kRecords;
        header.slots = 16u << (data[0] & 3);
        dbf::LookupFileLayout layout;
        dbf::LayoutOfLookupFile(header.records, header.width, header.slots, layout);
        file.assign(layout.end, 0);
        std::memcpy(file.data() + dbf::kLookupHeaderSize, data + 1,
                    std::min<size_t>(size - 1, file.size() - dbf::kLookupHeaderSize));
        if (data[0] & 4)
            header.checksum = dbf::LookupChecksum(file.data() + dbf::kLookupHeaderSize, file.size() - dbf::kLookupHeaderSize);
        char head[dbf::kLookupHeaderSize];
        dbf::EncodeLookupHeader(header, head);
        std::memcpy(file.data(), head, sizeof head);
    }
    fixture.scratch.Write(fixture.lookup.substr(fixture.lookup.rfind('/') + 1),
                          reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    try {
        dbf::Table t;
        t.SetDatabaseName(fixture.scratch.Path());
        t.SetTableName("Code.dbf");
        t.Open();
        t.LoadLookup("code");
        Search(t, false);
        std::atomic<bool> stop{false};
        t.LookupBuilder("code", true)(stop);
        Search(t, true);
    } catch (const platform::Exception&) {
    }
    return 0;
}
