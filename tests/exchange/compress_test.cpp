// Exchange archives in both formats: round trips, damaged and hostile
// archives, and packing that never leaves half an archive.
#include "exchange/archive/compress.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "base/logs/logs.h"
#include "exchange_fixture.h"

using namespace exchangetest;

namespace {

struct KindName {
    int32_t kind;
    const char* name;
};
const KindName kKinds[] = {{0, "cab"}, {1, "zip"}};

class Compress : public ::testing::TestWithParam<KindName> {
protected:
    void SetUp() override { ProgramLogs().SetFolder(logs.path()); }
    void TearDown() override { ProgramLogs().SetFolder("."); }
    std::string Archive(const std::string& base) const { return exchange / (base + "." + GetParam().name); }
    TempFolder exchange, logs, target;
};

std::string Name(const ::testing::TestParamInfo<KindName>& info) { return info.param.name; }

// A ZIP archive written directly, with whatever entry names a hostile sender
// chooses.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : entries) {
        zip_source_t* src = zip_source_buffer(zip, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(zip), 0);
}

}  // namespace

TEST_P(Compress, RoundTripKeepsNamesAndBytes) {
    // A name in the code page of the tables ("ā" is 0xE2 there).
    const std::string latvian = "preces_\xE2.txt";
    WriteFile(exchange / "Rec.txt", "1\t2\t3\r\n");
    WriteFile(exchange / latvian, std::string(70000, '\xE2'));
    TCompress pack(GetParam().kind, exchange.path());
    pack.SetArchiveName(Archive("00100001"));
    pack.Contents() = {exchange / "Rec.txt", exchange / latvian};
    pack.Pack();
    // Only the archive itself appears beside the packed files.
    EXPECT_EQ(Tree(exchange.path()).size(), 3u);

    TCompress unpack(GetParam().kind, exchange.path());
    unpack.SetArchiveName(Archive("00100001"));
    unpack.Open();
    EXPECT_EQ(unpack.Contents(), (std::vector<std::string>{"Rec.txt", latvian}));
    EXPECT_EQ(unpack.FirstEntryName(), GetParam().kind == 1 ? "Rec.txt" : "");
    unpack.SetTargetFolder(target.path());
    unpack.ExtractAll();
    EXPECT_EQ(Tree(target.path()), (std::vector<std::string>{"Rec.txt", latvian}));
    EXPECT_EQ(ReadFile(target / "Rec.txt"), "1\t2\t3\r\n");
    EXPECT_EQ(ReadFile(target / latvian), std::string(70000, '\xE2'));
}

TEST_P(Compress, APackingFailureRaisesAndLeavesNoArchive) {
    WriteFile(exchange / "Rec.txt", "x");
    TCompress pack(GetParam().kind, exchange.path());
    pack.SetArchiveName(Archive("00100002"));
    pack.Contents() = {exchange / "Rec.txt", exchange / "missing.txt"};
    EXPECT_THROW(pack.Pack(), platform::Exception);
    EXPECT_EQ(Tree(exchange.path()), std::vector<std::string>{"Rec.txt"});
}

TEST_P(Compress, ADamagedArchiveWritesNothing) {
    WriteFile(Archive("bad"), "this is no archive at all, only text that claims to be one");
    TCompress unpack(GetParam().kind, exchange.path());
    unpack.SetArchiveName(Archive("bad"));
    unpack.SetTargetFolder(target.path());
    if (GetParam().kind == 1) {
        // ZIP only logs: the receive step sees no entry and extracts nothing.
        unpack.Open();
        EXPECT_TRUE(unpack.Contents().empty());
        const std::string log = ReadFile(logs / "Error.log");
        EXPECT_NE(log.find("OpenZip"), std::string::npos);
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    } else {
        EXPECT_THROW(unpack.Open(), platform::Exception);
    }
    EXPECT_TRUE(Tree(target.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Compress, ::testing::ValuesIn(kKinds), Name);

TEST(CompressZip, HostileEntryNamesRefuseTheWholeArchive) {
    const char* hostile[] = {"../escaped.txt", "/tmp/tillant-absolute.txt", "sub\\file.txt", "sub/file.txt", ".."};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        TempFolder root;
        const std::string exchange = root / "Temp";
        WriteZip(root / "in.zip", {{"good.txt", "good"}, {name, "evil"}});
        TCompress unpack(1, exchange);
        unpack.SetArchiveName(root / "in.zip");
        unpack.Open();
        unpack.SetTargetFolder(exchange);
        EXPECT_THROW(unpack.ExtractAll(), platform::Exception);
        // Nothing inside the target, nothing beside it.
        EXPECT_EQ(Tree(root.path()), std::vector<std::string>{"in.zip"});
    }
    EXPECT_FALSE(Exists("/tmp/tillant-absolute.txt"));
}

TEST(CompressCab, HostileEntryNameRefusesTheWholeArchive) {
    // Our own packer stores base names only, so the hostile cabinet is made
    // by packing a file whose entry name is given directly.
    TempFolder root;
    WriteFile(root / "evil.txt", "evil");
    {
        TCompress pack(0, root.path());
        pack.SetArchiveName(root / "in.cab");
        pack.Contents() = {root / "evil.txt"};
        pack.Pack();
    }
    // Rewrite the entry name inside the cabinet to "../evil.tx" (same length).
    std::string bytes = ReadFile(root / "in.cab");
    const size_t at = bytes.find("evil.txt");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, "../evil.");
    WriteFile(root / "in.cab", bytes);
    std::filesystem::remove(root / "evil.txt");

    TCompress unpack(0, root / "Temp");
    unpack.SetArchiveName(root / "in.cab");
    unpack.Open();
    unpack.SetTargetFolder(root / "Temp");
    EXPECT_THROW(unpack.ExtractAll(), platform::Exception);
    EXPECT_EQ(Tree(root.path()), std::vector<std::string>{"in.cab"});
}

TEST(CompressZip, AMissingArchiveLogsOnce) {
    TempFolder logs, root;
    ProgramLogs().SetFolder(logs.path());
    TCompress unpack(1, root.path());
    unpack.SetArchiveName(root / "none.zip");
    unpack.Open();
    EXPECT_TRUE(unpack.Contents().empty());
    EXPECT_NE(ReadFile(logs / "Error.log").find("TCompress;"), std::string::npos);
    ProgramLogs().SetFolder(".");
}

TEST(CompressKind, AnUnknownKindIsRefused) {
    try {
        TCompress c(2, ".");
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid config. compression type");
    }
}
