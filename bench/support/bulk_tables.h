#pragma once
// Goods tables of a million rows for the benches, written in bulk through the
// table engine's encoders rather than row by row.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/tables/import_layouts.h"
#include "platform/dbf/codec.h"

namespace bench {

inline std::string Code(int i) { return std::to_string(100000 + i); }
inline std::string Barcode(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "475%010d", i * 7 + 13);
    return buf;
}

// A table written in bulk through the engine's encoders: rows(i) gives the
// field values of row i in layout order.
template <typename Rows>
void Bulk(const std::string& folder, const char* name, int count, Rows rows, int fieldCount = -1) {
    const TTableLayout* layout = FindImportLayout(name);
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(layout->fileName);
    DefineTableFields(t, layout->fields, fieldCount < 0 ? layout->count : fieldCount);
    t.CreateTable();
    t.Open();
    std::vector<platform::dbf::FieldInfo> fields;
    int length = 1;
    for (int i = 0; i < t.FieldCount(); ++i) {
        fields.push_back(t.Field(i));
        length += t.Field(i).width;
    }
    const std::string path = t.FilePath();
    t.Close();
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes.pop_back();   // the end mark
    const size_t header = bytes.size();
    bytes.resize(header + static_cast<size_t>(count) * length + 1, ' ');
    for (int i = 0; i < count; ++i) {
        char* rec = bytes.data() + header + static_cast<size_t>(i) * length;
        rec[0] = ' ';
        const std::vector<platform::Variant> values = rows(i);
        for (size_t f = 0; f < fields.size() && f < values.size(); ++f)
            if (!values[f].IsNull()) platform::dbf::EncodeField(fields[f], values[f], rec + fields[f].offset, name);
    }
    bytes.back() = 0x1A;
    platform::dbf::WriteLE32(bytes.data() + 4, static_cast<uint32_t>(count));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bench
