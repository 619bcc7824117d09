// A table file from outside: open it, then read every field of every
// record, forwards and back, through the public table API. Errors the engine
// raises are answers; a crash, a sanitizer report or a hang is the fault.
#include <cstdint>

#include "fuzz/scratch.h"
#include "platform/dbf/dbf.h"

namespace {

const fuzz::Scratch scratch;

void ReadRecord(platform::dbf::Table& table)
{
    for (int i = 0; i < table.FieldCount(); ++i) {
        table.RawField(i);
        platform::Variant value = table.Get(i);
        value.AsString();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    scratch.Write("fuzz.dbf", data, size);
    platform::dbf::Table table;
    table.SetDatabaseName(scratch.Path());
    table.SetTableName("fuzz.dbf");
    try {
        table.Open();
        for (int i = 0; i < table.FieldCount(); ++i)
            table.Field(i);
        int records = 0;
        for (table.First(); !table.Eof() && records < 1000; table.Next(), ++records)
            ReadRecord(table);
        for (table.Last(); !table.Bof() && records > 0; table.Prior(), --records)
            ReadRecord(table);
        if (table.FieldCount() > 0)
            table.Locate(table.Field(0).name, platform::Variant("1"));
        table.Close();
    } catch (const platform::Exception&) {
    }
    return 0;
}
