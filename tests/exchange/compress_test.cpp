// Exchange archives in both formats: round trips, damaged and hostile
// archives, and packing that never leaves half an archive.
#include "exchange/archive/compress.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <sstream>

#include "base/logs/logs.h"
#include "platform/text/text.h"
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

// Runs a command of an independent reader; its standard output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// The entry names as Python's zipfile reads them, each with its UTF-8 flag:
// "name flag" lines, in UTF-8 whatever the locale.
std::string ZipfileNames(const std::string& archive) {
    return Output("/usr/bin/python3 -c 'import sys, zipfile\n"
                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                  "    sys.stdout.buffer.write((i.filename + \" %d\\n\" % (i.flag_bits >> 11 & 1)).encode())' '" +
                  archive + "'");
}

// The entry names as cabextract lists them (in UTF-8), one a line.
std::string CabextractNames(const std::string& archive) {
    std::istringstream listing(Output("cabextract -l '" + archive + "'"));
    std::string names, line;
    while (std::getline(listing, line)) {
        const size_t bar = line.rfind(" | ");
        if (bar != std::string::npos && line.find("File size") == std::string::npos) names += line.substr(bar + 3) + "\n";
    }
    return names;
}

// Packs the files of `names` (code page 1257), each holding its own name.
void PackNamed(int32_t kind, const TempFolder& folder, const std::string& archive,
               const std::vector<std::string>& names) {
    TCompress pack(kind, folder.path());
    pack.SetArchiveName(archive);
    for (const std::string& name : names) {
        WriteFile(folder / name, name);
        pack.Contents().push_back(folder / name);
    }
    pack.Pack();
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

// A name that is not ASCII reads right in another reader: stored in UTF-8
// with the format's flag ("ā" is 0xE2 and "Š" 0xD0 in code page 1257), and
// the files extract byte for byte under those names.
TEST_P(Compress, AnIndependentReaderShowsTheNamesAsWritten) {
    const std::vector<std::string> names = {"Rec", "preces_\xE2.txt", "\xD0\xEDi\xF2\xEDis.txt"};
    PackNamed(GetParam().kind, exchange, Archive("00100003"), names);
    if (GetParam().kind == 0) {
        EXPECT_EQ(CabextractNames(Archive("00100003")), "Rec\npreces_ā.txt\nŠķiņķis.txt\n");
        Output("cabextract -q -d '" + target.path() + "' '" + Archive("00100003") + "'");
    } else {
        // The flag only where the name is not ASCII.
        EXPECT_EQ(ZipfileNames(Archive("00100003")), "Rec 0\npreces_ā.txt 1\nŠķiņķis.txt 1\n");
        Output("/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
               Archive("00100003") + "' '" + target.path() + "'");
    }
    for (const std::string& name : names) EXPECT_EQ(ReadFile(target / platform::Cp1257ToUtf8(name)), name);
}

// A name that 1257 cannot give back as it was is not packed.
TEST_P(Compress, ANameOutsideTheCodePageIsNotPacked) {
    WriteFile(exchange / "bad_\x81.txt", "x");
    TCompress pack(GetParam().kind, exchange.path());
    pack.SetArchiveName(Archive("00100004"));
    pack.Contents() = {exchange / "bad_\x81.txt"};
    EXPECT_THROW(pack.Pack(), platform::Exception);
    EXPECT_EQ(Tree(exchange.path()), std::vector<std::string>{"bad_\x81.txt"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, Compress, ::testing::ValuesIn(kKinds), Name);

namespace {

// Reads an archive back; its entry names, or the refusal's text.
struct Unpacked {
    std::vector<std::string> names;
    std::string refusal;
};
Unpacked Unpack(int32_t kind, const std::string& archive, const std::string& target) {
    Unpacked result;
    TCompress unpack(kind, target);
    unpack.SetArchiveName(archive);
    unpack.SetTargetFolder(target);
    try {
        unpack.Open();
        result.names = unpack.Contents();
        unpack.ExtractAll();
    } catch (const platform::Exception& e) {
        result.refusal = e.what();
    }
    return result;
}

// A cabinet whose one entry has exactly the stored name `stored` and the
// given UTF-8 flag: packed under an ASCII stand-in of the same length, whose
// bytes and flag are then set in place (the entry table has no checksum).
void WriteCab(const TempFolder& folder, const std::string& archive, const std::string& stored, bool utf8Flag) {
    const std::string standIn(stored.size(), 'n');
    PackNamed(0, folder, archive, {standIn});
    std::filesystem::remove(folder / standIn);
    std::string bytes = ReadFile(archive);
    const size_t at = bytes.find(standIn + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, stored.size(), stored);
    // The attributes come just before the name.
    bytes[at - 2] = static_cast<char>(utf8Flag ? bytes[at - 2] | 0x80 : bytes[at - 2] & ~0x80);
    WriteFile(archive, bytes);
}

}  // namespace

// How a stored name comes back: from UTF-8 with the flag, as 1257 without
// it (older archives); one the flag says is UTF-8 but that is not, or that
// 1257 cannot hold, refuses the archive, and nothing is written.
TEST(CompressNames, AFlaggedNameComesBackFromUtf8AndAnyOtherAs1257) {
    const std::string utf8 = "preces_ā.txt", cp1257 = "preces_\xE2.txt";
    const struct Row {
        const char* what;
        int32_t kind;
        std::string stored;
        bool flag;
        std::string name;   // empty: refused
    } rows[] = {
        {"cab flagged", 0, utf8, true, cp1257},
        {"cab without the flag", 0, cp1257, false, cp1257},
        {"cab flagged, not UTF-8", 0, cp1257, true, ""},
        {"cab flagged, not in 1257", 0, "preces_Ж.txt", true, ""},
        {"cab flagged, ASCII", 0, "Rec", true, "Rec"},
        {"zip flagged", 1, utf8, true, cp1257},
        {"zip without the flag", 1, cp1257, false, cp1257},
        {"zip flagged, not in 1257", 1, "preces_Ж.txt", true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TempFolder root;
        const std::string archive = root / "in.arc";
        if (r.kind == 0) {
            WriteCab(root, archive, r.stored, r.flag);
        } else if (r.flag) {
            // Python's zipfile flags a name that is not ASCII.
            Output("/usr/bin/python3 -c 'import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], \"w\") as z: "
                   "z.writestr(sys.argv[2], \"text\")' '" + archive + "' '" + r.stored + "'");
        } else {
            WriteZip(archive, {{r.stored, "text"}});
        }
        const std::string target = root / "Temp";
        const Unpacked got = Unpack(r.kind, archive, target);
        if (r.name.empty()) {
            EXPECT_NE(got.refusal.find("Archive entry refused"), std::string::npos) << got.refusal;
            EXPECT_TRUE(Tree(target).empty());
        } else {
            EXPECT_EQ(got.refusal, "");
            EXPECT_EQ(got.names, std::vector<std::string>{r.name});
            EXPECT_EQ(Tree(target), std::vector<std::string>{r.name});
        }
    }
}

// Two entries that come back under one name (one flagged, one older) would
// overwrite each other: the archive is refused and nothing is written.
TEST(CompressNames, TwoEntriesUnderOneNameRefuseTheArchive) {
    TempFolder root;
    WriteZip(root / "in.zip", {{"preces_\xE2.txt", "old"}, {"Rec", "rec"}});
    int err = 0;
    zip_t* zip = zip_open((root / "in.zip").c_str(), 0, &err);
    ASSERT_NE(zip, nullptr);
    zip_source_t* src = zip_source_buffer(zip, "new", 3, 0);
    ASSERT_GE(zip_file_add(zip, "preces_ā.txt", src, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(zip), 0);
    const Unpacked got = Unpack(1, root / "in.zip", root / "Temp");
    EXPECT_EQ(got.refusal, "Archive entry refused: preces_\xE2.txt (twice)");
    EXPECT_TRUE(Tree(root / "Temp").empty());
}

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
