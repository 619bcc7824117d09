// What the engine writes besides records: memo texts, the production-index
// flag of other tools' files, and what is left after a write the disk
// refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "temp_dir.h"

using namespace platform;
using namespace platform::dbf;

namespace {

void Make(const TempDir& dir, const std::string& name, std::vector<FieldDef> defs) {
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    t.FieldDefs() = std::move(defs);
    t.CreateTable();
}

void OpenIn(Table& t, const TempDir& dir, const std::string& name) {
    t.SetDatabaseName(dir.path());
    t.SetTableName(name);
    t.Open();
}

TEST(Memo, TextsOfAnyLengthRoundTripThroughEditsAndReopens) {
    TempDir dir;
    Make(dir, "Notes.DBF", {{"Id", FieldType::AutoInc, 0}, {"Text", FieldType::String, 300}});
    EXPECT_TRUE(std::filesystem::exists(dir / "Notes.DBT"));   // spelled like the table
    const std::string long1 = std::string(700, '\xC2') + "end";   // more than one block
    {
        Table t;
        OpenIn(t, dir, "notes.dbf");
        for (const std::string& text : {long1, std::string(), std::string("short  ")}) {
            t.Append();
            t.Set("Text", Variant(text));
            EXPECT_EQ(t.Get("Text").AsString(), text);   // the pending text reads back
            t.Post();
        }
        t.First();
        t.Edit();
        t.Set("Text", Variant("changed"));
        t.Post();
        t.Next();
        t.Edit();   // an edit that leaves the memo alone keeps it
        t.Post();
    }
    Table t;
    OpenIn(t, dir, "Notes.dbf");
    EXPECT_EQ(t.Get("Text").AsString(), "changed");
    t.Next();
    EXPECT_EQ(t.Get("Text").AsString(), "");
    t.Next();
    EXPECT_EQ(t.Get("Text").AsString(), "short  ");
    EXPECT_THROW(t.Locate("Text", Variant("changed")), EDbfError);
}

TEST(Memo, AMissingOrDamagedMemoFileIsAnErrorNamingIt) {
    TempDir dir;
    Make(dir, "m.dbf", {{"Text", FieldType::String, 1000}});
    {
        Table t;
        OpenIn(t, dir, "m.dbf");
        t.Append();
        t.Set("Text", Variant(std::string(20, 'x')));
        t.Post();
    }
    std::vector<char> memo = ReadBytes(dir / "m.dbt");
    std::filesystem::remove(dir / "m.dbt");
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("m.dbf");
    try {
        t.Open();
        FAIL() << "opened without its memo file";
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("m.dbt"), std::string::npos) << e.what();
    }
    // A memo length past the end of the file.
    memo[512 + 7] = 0x7F;
    WriteBytes(dir / "m.dbt", memo);
    t.Open();
    EXPECT_THROW(t.Get("Text"), EDbfError);
}

TEST(ProductionIndexFlag, IsClearedAndLoggedAtTheFirstWriteOnly) {
    TempDir dir;
    Make(dir, "x.dbf", {{"Name", FieldType::String, 10}});
    std::vector<char> bytes = ReadBytes(dir / "x.dbf");
    bytes[kMdxFlagOffset] = 1;
    WriteBytes(dir / "x.dbf", bytes);
    std::vector<std::string> log;
    SetRepairLog([&](const std::string& path, const std::string& text) { log.push_back(path + ": " + text); });
    {
        Table t;
        OpenIn(t, dir, "x.dbf");
        EXPECT_EQ(ReadBytes(dir / "x.dbf"), bytes);   // reading leaves it
        for (const char* name : {"a", "b"}) {
            t.Append();
            t.Set("Name", Variant(name));
            t.Post();
        }
    }
    SetRepairLog(nullptr);
    EXPECT_EQ(ReadBytes(dir / "x.dbf")[kMdxFlagOffset], 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("index"), std::string::npos) << log[0];
}

// Writes that grow a file fail with ENOSPC once `room` more bytes have gone
// to the table files; bytes already there can still be overwritten.
class FullDisk : public FileIo {
public:
    explicit FullDisk(long room) : room_(room) {}
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        struct stat st;
        if (fstat(fd, &st) == 0 && offset + static_cast<long long>(size) <= st.st_size)
            return FileIo::Write(fd, path, data, size, offset);
        if (room_ <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = std::min<size_t>(size, static_cast<size_t>(room_));
        room_ -= static_cast<long>(n);
        return FileIo::Write(fd, path, data, n, offset);
    }

private:
    long room_;
};

TEST(FullDisk, AFailedAppendIsTakenBackWhole) {
    TempDir dir;
    Make(dir, "t.dbf", {{"Id", FieldType::AutoInc, 0}, {"Name", FieldType::String, 20}, {"Note", FieldType::String, 600}});
    Table t;
    OpenIn(t, dir, "t.dbf");
    t.Append();
    t.Set("Name", Variant("kept"));
    t.Post();
    const std::vector<char> before = ReadBytes(dir / "t.dbf");
    // Every point a full disk can stop an append: the memo, the counter,
    // the record, the count.
    for (long room = 0; room < 1200; room += 7) {
        SCOPED_TRACE(room);
        FullDisk disk(room);
        SetFileIo(&disk);
        bool failed = false;
        try {
            t.Append();
            t.Set("Name", Variant("lost"));
            t.Set("Note", Variant(std::string(600, 'n')));
            t.Post();
        } catch (const EDbfError& e) {
            failed = true;
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
            t.Cancel();
        }
        SetFileIo(nullptr);
        if (!failed) break;   // enough room at last
        std::vector<char> now = ReadBytes(dir / "t.dbf");
        ASSERT_EQ(now.size(), before.size());
        EXPECT_EQ(ReadLE32(now.data() + 4), 1u);
        EXPECT_EQ(now.back(), 0x1A);
        EXPECT_EQ(t.RecordCount(), 1u);
    }
    // The table goes on, and another reader sees the one record and the last post.
    Table other;
    OpenIn(other, dir, "t.dbf");
    EXPECT_EQ(other.Get("Name").AsString(), "kept");
    other.Next();
    EXPECT_EQ(other.Get("Name").AsString(), "lost");
    EXPECT_EQ(other.Get("Note").AsString(), std::string(600, 'n'));
}

}  // namespace
