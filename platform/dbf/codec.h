#pragma once
// Byte layout of dBase level 7 files: header, field descriptors and the
// encoding of each field type.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"

namespace platform::dbf {

constexpr int kHeaderSize = 68;
constexpr int kDescriptorSize = 48;
constexpr int kAutoIncOffset = 42;     // next value of an autoincrement field, in its descriptor
constexpr char kLive = ' ';
constexpr char kDeleted = '*';
constexpr char kEndOfFile = 0x1A;
constexpr char kEndOfHeader = 0x0D;
constexpr uint8_t kLanguageDriverCp1257 = 0xCC;
constexpr int kMdxFlagOffset = 28;
constexpr uint8_t kVersion = 0x04;
constexpr uint8_t kVersionWithMemo = 0x8C;
constexpr int kMaxCharWidth = 254;
constexpr uint32_t kMemoBlock = 512;

struct Layout {
    uint8_t version = 0x04;
    uint32_t count = 0;
    uint16_t headerLength = 0;
    uint16_t recordLength = 0;
    uint8_t mdxFlag = 0;        // the file claims a production index
    std::vector<FieldInfo> fields;
};

// Reads and checks a header. `bytes` is the file's first headerLength bytes
// (or all of it when shorter); `fileSize` the whole length. Throws EDbfError
// naming `path` for anything that is not a readable level 7 table.
Layout ParseHeader(const std::string& path, const std::vector<char>& bytes, uint64_t fileSize);
// How many bytes ParseHeader needs: the header length field, when readable.
uint32_t HeaderLengthOf(const char* first68);

// The header and descriptors of a new empty table, 0x0D and 0x1A included.
std::vector<char> BuildEmptyFile(const std::string& path, const std::vector<FieldDef>& defs);
void PutDate(char* header3, int year, int month, int day);

// Memo (.dbt) files: a 512-byte header block (next free block, the table's
// name, the block length at 20-21), then each text in whole blocks that
// start with FF FF 08 00 and the length of text and those 8 bytes.
bool NeedsMemo(const std::vector<FieldDef>& defs);
std::vector<char> BuildEmptyMemo(const std::string& baseName);
std::vector<char> BuildMemoBlocks(const std::string& text, uint32_t blockLength);
// The block number of an M field; false when it holds none (no text).
bool ReadMemoNumber(const char* raw, uint32_t& block);
void WriteMemoNumber(uint32_t block, char* raw);

uint32_t ReadLE32(const char* p);
void WriteLE32(char* p, uint32_t v);

// A blank record (flag included).
void BlankRecord(const Layout& layout, char* record);

Variant DecodeField(const FieldInfo& f, const char* raw);
// Writes a value into the field's bytes; the text of an error names `table`.
void EncodeField(const FieldInfo& f, const Variant& value, char* raw, const std::string& table);
bool IsNullField(const FieldInfo& f, const char* raw);

// Keys of the in-memory lookup: equal keys <=> equal values.
int KeyWidth(const FieldInfo& f);
void MakeKey(const FieldInfo& f, const char* raw, char* key);
// The key a value would have in this field; false when no stored value can
// equal it (a text longer than the field).
bool ProbeKey(const FieldInfo& f, const Variant& value, std::string& key, const std::string& table);

// Integer of an I or + field, and its encoding.
int32_t DecodeLong(const char* raw);
void EncodeLong(int32_t v, char* raw);

}  // namespace platform::dbf
