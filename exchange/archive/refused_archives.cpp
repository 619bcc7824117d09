/*
 * Ties a received archive to the server file it came from by a small text note whose path follows
 * from the archive's own path. NoteArchiveOrigin writes the note, SetArchiveAside moves archive
 * and note together into the refused folder under the server's name, and IsArchiveSetAside reads
 * it there to recognise the same file again. Whoever renames an archive must move its note too, or
 * the link is lost.
 */
#include "exchange/archive/refused_archives.h"

#include <cstdio>
#include <fstream>

#include "platform/paths/paths.h"

namespace {

// The note of an archive: a hidden name beside it, which no mask of the
// exchange matches.
std::string NotePath(const std::string& archive) {
    const std::string dir = platform::ExtractFileDir(archive);
    const std::string name = "." + platform::ExtractFileName(archive) + ".origin";
    return dir.empty() ? name : platform::JoinPath(dir, name);
}

struct Origin {
    std::string name;
    TRemoteStamp stamp;
};

// Three lines: the name on the server, the size, the time.
bool ReadNote(const std::string& path, Origin& origin) {
    std::ifstream in(path);
    if (!std::getline(in, origin.name) || origin.name.empty()) return false;
    if (!(in >> origin.stamp.size >> origin.stamp.time)) return false;
    // SetArchiveAside builds a path from this name, so a note holding anything but a plain file
    // name counts as no note.
    return IsPlainFileName(origin.name);
}

}  // namespace

std::string RefusedArchiveFolder(const std::string& exchangeFolder) {
    return platform::JoinPath(exchangeFolder, "Refused");
}

void NoteArchiveOrigin(const std::string& localArchive, const std::string& remoteName, const TRemoteStamp& stamp) {
    std::ofstream out(NotePath(localArchive), std::ios::trunc);
    out << remoteName << "\n" << stamp.size << "\n" << stamp.time << "\n";
}

void ForgetArchiveOrigin(const std::string& localArchive) { std::remove(NotePath(localArchive).c_str()); }

std::string SetArchiveAside(const std::string& exchangeFolder, const std::string& localArchive) {
    Origin origin;
    const std::string note = NotePath(localArchive);
    const bool noted = ReadNote(note, origin);
    // Kept under the server's name, because IsArchiveSetAside looks the archive up by that name.
    const std::string name = noted ? origin.name : platform::ExtractFileName(localArchive);
    const std::string folder = RefusedArchiveFolder(exchangeFolder);
    const std::string kept = platform::JoinPath(folder, name);
    if (!platform::ForceDirectories(folder) || std::rename(localArchive.c_str(), kept.c_str()) != 0) {
        std::remove(localArchive.c_str());
        std::remove(note.c_str());
        return name;
    }
    if (noted)
        std::rename(note.c_str(), NotePath(kept).c_str());
    else
        std::remove(NotePath(kept).c_str());   // an older note would stand for another file
    return name;
}

bool IsArchiveSetAside(const std::string& exchangeFolder, const std::string& remoteName, const TRemoteStamp& stamp) {
    if (!stamp.Known() || !IsPlainFileName(remoteName)) return false;
    Origin origin;
    const std::string kept = platform::JoinPath(RefusedArchiveFolder(exchangeFolder), remoteName);
    // The archive itself must still be there: once somebody deletes it from the folder, a leftover
    // note no longer holds the server's file back.
    return platform::FileExists(kept) && ReadNote(NotePath(kept), origin) && origin.name == remoteName &&
           origin.stamp == stamp;
}
