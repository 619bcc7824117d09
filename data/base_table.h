#pragma once
// The base of every local table class: one dBase level 7 file whose name
// the class fixes and whose folder is given at Open. No transactions and no
// locks of its own: each change is one Post of one record.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dbf/dbf.h"
#include "platform/dbf/variant.h"

// Field types of a definition list (the engine's numbers).
enum TableFieldType : uint8_t {
    tfString = static_cast<uint8_t>(platform::dbf::FieldType::String),
    tfSmallint = static_cast<uint8_t>(platform::dbf::FieldType::Smallint),
    tfInteger = static_cast<uint8_t>(platform::dbf::FieldType::Integer),
    tfBoolean = static_cast<uint8_t>(platform::dbf::FieldType::Boolean),
    tfFloat = static_cast<uint8_t>(platform::dbf::FieldType::Float),
    tfDate = static_cast<uint8_t>(platform::dbf::FieldType::Date),
    tfDateTime = static_cast<uint8_t>(platform::dbf::FieldType::DateTime),
    tfAutoInc = static_cast<uint8_t>(platform::dbf::FieldType::AutoInc),
};

// One entry of a class's static definition list.
struct TableFieldDef {
    const char* name;
    uint8_t type;    // a TableFieldType
    int32_t size;    // width of a string field, 0 for the other types
};

class TZirBaseTable {
public:
    // Returns true to go on, false to stop on the current record.
    using RecordCallback = std::function<bool(void* context, void* data)>;

    explicit TZirBaseTable(std::string fileName);
    virtual ~TZirBaseTable();
    TZirBaseTable(const TZirBaseTable&) = delete;
    TZirBaseTable& operator=(const TZirBaseTable&) = delete;

    // Closes the table and binds it to the folder.
    virtual void Open(const std::string& folder);
    virtual void Close();
    // Opens the file when it exists in the folder; callers test IsActive.
    virtual void OpenIfExists();
    // The first record whose field (or fields, "A;B" with an array of
    // values) equals the value; opens the table on demand; false when the
    // file does not exist.
    virtual bool Locate(const std::string& fieldNames, const platform::Variant& value);
    virtual const TableFieldDef* GetFieldDefs() const { return nullptr; }
    virtual int GetFieldDefCount() const { return 0; }
    virtual bool IsActive() const;

    int FieldIndex(const std::string& name) const;   // -1 when absent or closed
    // Raise "FieldOrRecordNotFound" with the file name: CheckField unless the
    // index is valid and the table open, CheckRecord also when it is empty.
    void CheckField(int index) const;
    void CheckRecord(int index) const;
    bool IsEmpty() const;
    bool ForEachRecord(const RecordCallback& callback, void* context, void* data);

    // Field access by name; a name the table lacks raises the engine's error.
    platform::Variant GetFieldValue(const std::string& name) const;
    void SetFieldValue(const std::string& name, const platform::Variant& value);

    // Creates (or replaces) the file from the definition list; nothing
    // without a list.
    void CreateTable();
    bool LocateId(const std::string& text);
    void Append();
    void Post();

    // The engine's table this object owns.
    platform::dbf::Table& Table() { return table_; }
    const platform::dbf::Table& Table() const { return table_; }

protected:
    [[noreturn]] void RaiseNotFound() const;

    platform::dbf::Table table_;
};

// Clears the table's field and index definitions and adds one field
// definition per list entry.
void DefineTableFields(platform::dbf::Table& table, const TableFieldDef* list, int count);
