#include "exchange/archive/compress.h"

#include <fcntl.h>
#include <libgcab.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/common/helpers.h"
#include "base/logs/logs.h"
#include "exchange/transport/ftp.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

[[noreturn]] void Fail(const std::string& text) { throw platform::Exception(text); }

// GLib's messages are UTF-8 (and quote file names with typographic quotes);
// the program's texts are code page 1257.
std::string GErrorText(GError* error, const char* fallback) {
    std::string text = error && error->message ? platform::Utf8ToCp1257(error->message) : fallback;
    if (error) g_error_free(error);
    return text;
}

template <typename T>
struct GObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

bool SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A hidden name in the same folder: rename is atomic there, and no mask of
// the form "001*.cab" matches a name that starts with a dot.
std::string HiddenBeside(const std::string& path, const char* suffix) {
    const std::string dir = platform::ExtractFileDir(path);
    const std::string name = "." + platform::ExtractFileName(path) + suffix;
    return dir.empty() ? name : platform::JoinPath(dir, name);
}

// The stage folder with whatever an extraction left in it.
void RemoveTree(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Two entries under one name would have the second overwrite the first, or
// leave the first alone in the target when the second cannot be moved.
void CheckEntryNames(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (!IsPlainFileName(names[i])) Fail("Archive entry refused: " + names[i]);
        for (size_t j = 0; j < i; ++j)
            if (names[j] == names[i]) Fail("Archive entry refused: " + names[i] + " (twice)");
    }
}

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Entry names. The program's names are code page 1257. Both formats mark a
// name stored in UTF-8 with a flag, and a reader takes a name without it in
// a code page of its own guessing; so a name that is not ASCII is stored in
// UTF-8 with the flag, and every reader shows it right.
std::string StoredName(const std::string& name) {
    if (IsAscii(name)) return name;
    std::string utf8 = platform::Cp1257ToUtf8(name);
    // A byte that has no character in 1257 could not come back as it was.
    if (platform::Utf8ToCp1257(utf8) != name) Fail("Cannot pack " + name + ": the name is not code page 1257 text");
    return utf8;
}

// The program's name of a stored one: a flagged name back from UTF-8, a name
// without the flag as 1257 (what older archives hold). Empty when a flagged
// name is not UTF-8 or holds a character that 1257 has not: such a name
// cannot be given back as it was meant, and the archive is refused.
std::optional<std::string> ReadName(std::string_view stored, bool utf8Flag) {
    if (!utf8Flag || IsAscii(stored)) return std::string(stored);
    std::string name = platform::Utf8ToCp1257(stored);
    if (platform::Cp1257ToUtf8(name) != stored) return std::nullopt;
    return name;
}

// A ZIP entry's name flag. libzip does not give the flag itself, but the name
// it reads by the format's rules (UTF-8 with the flag, CP437 without) equals
// the stored bytes exactly when a name that is not ASCII has the flag.
bool ZipNameHasUtf8Flag(zip_t* zip, zip_uint64_t index, const char* stored) {
    const char* strict = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
    return stored && strict && std::strcmp(stored, strict) == 0;
}

}  // namespace

TCompress::TCompress(int32_t kind, std::string exchangeFolder)
    : kind_(kind), exchangeFolder_(std::move(exchangeFolder)) {
    if (kind_ != 0 && kind_ != 1) Fail("Invalid config. compression type");
}

TCompress::~TCompress() = default;

void TCompress::AddEntry(const char* stored, bool utf8Flag) {
    const std::string raw = stored ? stored : "";
    const std::optional<std::string> name = ReadName(raw, utf8Flag);
    if (!name) unreadable_.push_back(raw);
    contents_.push_back(name ? *name : raw);
}

void TCompress::Open() {
    contents_.clear();
    unreadable_.clear();
    firstEntry_.clear();
    openError_.clear();
    if (kind_ == 0)
        OpenCab();
    else
        OpenZip();
}

void TCompress::OpenCab() {
    GError* error = nullptr;
    GPtr<GFile> file(g_file_new_for_path(platform::ResolveCase(archive_).c_str()));
    GPtr<GFileInputStream> in(g_file_read(file.get(), nullptr, &error));
    if (!in) Fail("Cannot open " + archive_ + ": " + GErrorText(error, "read failed"));
    GPtr<GCabCabinet> cab(gcab_cabinet_new());
    if (!gcab_cabinet_load(cab.get(), G_INPUT_STREAM(in.get()), nullptr, &error))
        Fail("Cannot read " + archive_ + ": " + GErrorText(error, "not a cabinet"));
    GPtrArray* folders = gcab_cabinet_get_folders(cab.get());
    for (guint i = 0; folders && i < folders->len; ++i) {
        GSList* files = gcab_folder_get_files(static_cast<GCabFolder*>(g_ptr_array_index(folders, i)));
        for (GSList* f = files; f; f = f->next) {
            GCabFile* file = static_cast<GCabFile*>(f->data);
            AddEntry(gcab_file_get_name(file), (gcab_file_get_attributes(file) & GCAB_FILE_ATTRIBUTE_NAME_IS_UTF) != 0);
        }
        g_slist_free(files);
    }
    opened_ = true;
}

void TCompress::OpenZip() {
    opened_ = false;
    int err = 0;
    zip_t* zip = zip_open(platform::ResolveCase(archive_).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, err);
        openError_ = zip_error_strerror(&error);
        zip_error_fini(&error);
        ProgramLogs().WriteErrorLog("TCompress", "OpenZip", LogError);
        return;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
        AddEntry(stored, ZipNameHasUtf8Flag(zip, index, stored));
    }
    zip_discard(zip);
    if (!contents_.empty()) firstEntry_ = contents_.front();
    opened_ = true;
}

void TCompress::ExtractAll() {
    if (!opened_) Open();
    if (!unreadable_.empty()) Fail("Archive entry refused: " + unreadable_.front());
    CheckEntryNames(contents_);
    const std::string target = platform::ResolveCase(platform::ToNativePath(target_));
    if (!platform::ForceDirectories(target)) Fail("Cannot create " + target);
    // Everything is unpacked into a stage folder first; only whole files are
    // then moved to their names.
    std::string pattern = platform::JoinPath(target, ".extract-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) Fail("Cannot create a folder in " + target + ": " + std::strerror(errno));
    const std::string stage = buffer.data();
    try {
        if (kind_ == 0)
            ExtractCab(stage);
        else
            ExtractZip(stage);
        for (const std::string& name : contents_) {
            const std::string from = platform::JoinPath(stage, name);
            if (!SyncFile(from) || std::rename(from.c_str(), platform::JoinPath(target, name).c_str()) != 0)
                Fail("Cannot write " + platform::JoinPath(target, name) + ": " + std::strerror(errno));
        }
    } catch (...) {
        RemoveTree(stage);
        throw;
    }
    RemoveTree(stage);
}

void TCompress::ExtractCab(const std::string& stage) {
    GError* error = nullptr;
    GPtr<GFile> file(g_file_new_for_path(platform::ResolveCase(archive_).c_str()));
    GPtr<GFileInputStream> in(g_file_read(file.get(), nullptr, &error));
    if (!in) Fail("Cannot open " + archive_ + ": " + GErrorText(error, "read failed"));
    GPtr<GCabCabinet> cab(gcab_cabinet_new());
    if (!gcab_cabinet_load(cab.get(), G_INPUT_STREAM(in.get()), nullptr, &error))
        Fail("Cannot read " + archive_ + ": " + GErrorText(error, "not a cabinet"));
    // Names were checked already; the callback checks again, for the list
    // the library extracts from is its own, and gives each file the
    // program's name.
    auto onFile = [](GCabFile* f, gpointer) -> gboolean {
        const std::optional<std::string> name =
            ReadName(gcab_file_get_name(f), (gcab_file_get_attributes(f) & GCAB_FILE_ATTRIBUTE_NAME_IS_UTF) != 0);
        if (!name || !IsPlainFileName(*name)) return FALSE;
        gcab_file_set_extract_name(f, name->c_str());
        return TRUE;
    };
    GPtr<GFile> dir(g_file_new_for_path(stage.c_str()));
    if (!gcab_cabinet_extract_simple(cab.get(), dir.get(), onFile, nullptr, nullptr, &error))
        Fail("Cannot unpack " + archive_ + ": " + GErrorText(error, "extract failed"));
}

void TCompress::ExtractZip(const std::string& stage) {
    int err = 0;
    zip_t* zip = zip_open(platform::ResolveCase(archive_).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!zip) Fail("Cannot open " + archive_);
    std::unique_ptr<zip_t, void (*)(zip_t*)> guard(zip, zip_discard);
    std::vector<char> buffer(1 << 16);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        const std::optional<std::string> read =
            ReadName(raw ? raw : "", ZipNameHasUtf8Flag(zip, static_cast<zip_uint64_t>(i), raw));
        const std::string name = read ? *read : raw ? raw : "";
        if (!read || !IsPlainFileName(name)) Fail("Archive entry refused: " + name);
        zip_file_t* in = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!in) Fail("Cannot unpack " + name + " from " + archive_ + ": " + zip_strerror(zip));
        const std::string out = platform::JoinPath(stage, name);
        FILE* f = std::fopen(out.c_str(), "wb");
        bool ok = f != nullptr;
        zip_int64_t n;
        while (ok && (n = zip_fread(in, buffer.data(), buffer.size())) > 0)
            ok = std::fwrite(buffer.data(), 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
        if (ok && n < 0) ok = false;   // a damaged entry (bad CRC, short data)
        zip_fclose(in);
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) Fail("Cannot unpack " + name + " from " + archive_);
    }
}

std::string TCompress::EntryNameOf(const std::string& path) const {
    // Files are stored by their names relative to the exchange folder; they
    // all live directly in it, so that is the base name.
    return platform::ExtractFileName(platform::ToNativePath(path));
}

void TCompress::Pack() {
    const std::string finalName = platform::ToNativePath(archive_);
    const std::string temp = HiddenBeside(finalName, ".part");
    std::remove(temp.c_str());
    try {
        if (kind_ == 0)
            PackCab(temp);
        else
            PackZip(temp);
        if (!SyncFile(temp) || std::rename(temp.c_str(), finalName.c_str()) != 0)
            Fail("Cannot write " + finalName + ": " + std::strerror(errno));
    } catch (const std::exception& e) {
        std::remove(temp.c_str());
        if (kind_ == 1) ProgramLogs().WriteErrorLog("TCompress", "ZipComress", LogError, e.what());
        throw;
    }
}

void TCompress::PackCab(const std::string& temp) {
    GError* error = nullptr;
    GPtr<GCabCabinet> cab(gcab_cabinet_new());
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    for (const std::string& path : contents_) {
        const std::string local = platform::ResolveCase(platform::ToNativePath(path));
        if (!platform::FileExists(local)) {
            g_object_unref(folder);
            Fail("Cannot pack " + path + ": no such file");
        }
        GPtr<GFile> file(g_file_new_for_path(local.c_str()));
        std::string name;
        try {
            name = StoredName(EntryNameOf(path));
        } catch (...) {
            g_object_unref(folder);
            throw;
        }
        // libgcab flags a name that is not ASCII as UTF-8 when it writes it.
        GPtr<GCabFile> entry(gcab_file_new_with_file(name.c_str(), file.get()));
        if (!gcab_folder_add_file(folder, entry.get(), FALSE, nullptr, &error)) {
            g_object_unref(folder);
            Fail("Cannot pack " + path + ": " + GErrorText(error, "add failed"));
        }
    }
    const bool added = gcab_cabinet_add_folder(cab.get(), folder, &error);
    g_object_unref(folder);
    if (!added) Fail("Cannot pack " + archive_ + ": " + GErrorText(error, "add failed"));
    GPtr<GFile> out(g_file_new_for_path(temp.c_str()));
    GPtr<GFileOutputStream> stream(g_file_replace(out.get(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error));
    if (!stream) Fail("Cannot write " + temp + ": " + GErrorText(error, "create failed"));
    const bool written =
        gcab_cabinet_write_simple(cab.get(), G_OUTPUT_STREAM(stream.get()), nullptr, nullptr, nullptr, &error);
    if (!written) Fail("Cannot write " + archive_ + ": " + GErrorText(error, "write failed"));
    if (!g_output_stream_close(G_OUTPUT_STREAM(stream.get()), nullptr, &error))
        Fail("Cannot write " + archive_ + ": " + GErrorText(error, "close failed"));
}

void TCompress::PackZip(const std::string& temp) {
    int err = 0;
    zip_t* zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip) Fail("Cannot create " + temp);
    for (const std::string& path : contents_) {
        const std::string local = platform::ResolveCase(platform::ToNativePath(path));
        const std::string entry = EntryNameOf(path);
        std::string name;
        try {
            name = StoredName(entry);
        } catch (...) {
            zip_discard(zip);
            throw;
        }
        // A UTF-8 name that is not ASCII gets the UTF-8 flag from libzip.
        const zip_flags_t encoding = IsAscii(entry) ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_UTF_8;
        zip_source_t* source = platform::FileExists(local) ? zip_source_file(zip, local.c_str(), 0, -1) : nullptr;
        if (!source || zip_file_add(zip, name.c_str(), source, encoding | ZIP_FL_OVERWRITE) < 0) {
            if (source) zip_source_free(source);
            zip_discard(zip);
            Fail("Cannot pack " + path);
        }
    }
    if (zip_close(zip) != 0) {
        const std::string text = zip_strerror(zip);
        zip_discard(zip);
        Fail("Cannot write " + archive_ + ": " + text);
    }
}

std::string ExchangeFolder(std::string_view startFolder, std::string_view tempDir) {
    return ResolveProgramPath(startFolder, tempDir);
}
