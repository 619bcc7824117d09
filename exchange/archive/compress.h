#pragma once
// The exchange archive: packs the outgoing exchange files into one archive and
// unpacks a received one, as a cabinet (kind 0) or a ZIP archive (kind 1).
// The kind is a setting of the whole installation, so that the back office
// and every cash desk agree.
//
// An archive is outside input. Its entry names never become paths: an entry
// whose name has a folder part, "..", a drive or a backslash, a name that
// stands twice, or a name flagged as UTF-8 that is not UTF-8 text code page
// 1257 can hold makes the whole archive refused before anything is written.
//
// Entry names are the program's code page 1257 names. One that is not ASCII
// is stored in UTF-8 with the format's UTF-8 flag; on reading, a flagged name
// comes back from UTF-8, and one without the flag is taken as 1257, which is
// what older archives hold. Extracted files appear under
// their names only when whole, and a packed archive appears under its name
// only when complete (it is built under a hidden temporary name beside it,
// which no send mask matches), so a send pass never picks up half an archive.
//
// Kept free of Qt: the cabinet library's headers and Qt's cannot share a
// translation unit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"

class TCompress {
public:
    // kind: 0 cabinet, 1 ZIP; anything else raises "Invalid config. compression type".
    // exchangeFolder: the folder ZIP entry names are taken relative to.
    TCompress(int32_t kind, std::string exchangeFolder);
    ~TCompress();
    TCompress(const TCompress&) = delete;
    TCompress& operator=(const TCompress&) = delete;

    void SetArchiveName(std::string path) { archive_ = std::move(path); }
    const std::string& ArchiveName() const { return archive_; }
    void SetTargetFolder(std::string path) { target_ = std::move(path); }

    // Reads the entry list of the archive. Cabinet: a failure raises. ZIP: a
    // failure is logged ("OpenZip") and the list stays empty.
    void Open();
    // The entry names after Open (code page 1257); before Pack, the full
    // paths of the files to pack (the caller appends them).
    std::vector<std::string>& Contents() { return contents_; }
    // ZIP: the first entry's name after Open; empty for a cabinet.
    const std::string& FirstEntryName() const { return firstEntry_; }
    // ZIP: why the last Open could not read the archive; empty when it could.
    const std::string& OpenError() const { return openError_; }
    int32_t Kind() const { return kind_; }

    // Every entry into the target folder. Raises when an entry name is not a
    // plain file name or the archive cannot be read; nothing is written then.
    void ExtractAll();
    // Builds the archive from Contents(). Raises when it cannot be built (the
    // caller must then keep the files it meant to pack); a ZIP failure is
    // also logged ("ZipComress").
    void Pack();

private:
    void OpenCab();
    void OpenZip();
    void ExtractCab(const std::string& stage);
    void ExtractZip(const std::string& stage);
    void PackCab(const std::string& temp);
    void PackZip(const std::string& temp);
    std::string EntryNameOf(const std::string& path) const;
    // One entry of the list, by its stored name and its UTF-8 flag.
    void AddEntry(const char* stored, bool utf8Flag);

    int32_t kind_;
    std::string exchangeFolder_;
    std::string archive_;
    std::string target_;
    std::string firstEntry_;
    std::string openError_;
    std::vector<std::string> contents_;
    std::vector<std::string> unreadable_;   // stored names that cannot be read as their flag says
    bool opened_ = false;
};

// The folder where exchange files are unpacked, built and collected: the
// [Dirs] Temp setting, below the start folder unless absolute.
std::string ExchangeFolder(std::string_view startFolder, std::string_view tempDir);
