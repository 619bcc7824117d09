#pragma once
// File names as the settings and the system's texts write them, on a
// case-sensitive file system. The settings came from a system with '\' as the
// folder separator and no regard to case: '\' becomes '/', and a file the
// system names is found in its folder whatever the case of its letters. A file
// the program creates takes the spelling its code gives.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// '\' -> '/'.
std::string ToNativePath(std::string_view name);

// True for "/x", and for the other system's absolute forms "\x" and "C:...".
bool IsAbsolutePath(std::string_view name);

// Folder with a trailing '/' added when missing, then the name.
std::string JoinPath(std::string_view folder, std::string_view name);

std::string ExtractFileDir(std::string_view path);    // without the trailing '/'
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);    // with the dot, "" when none
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// The path of an existing file or folder whose every part matches `path`
// without regard to case; the exact spelling wins when it exists. When no
// such file exists, the path is returned with the parts that do exist
// resolved and the rest as given, so that a new file can be created there.
std::string ResolveCase(std::string_view path);

bool FileExists(std::string_view path);        // a regular file
bool DirectoryExists(std::string_view path);
bool ForceDirectories(std::string_view path);  // mkdir -p; true when it exists afterwards

// The running program's file and folder (from /proc/self/exe).
std::string ProgramFile();
std::string ProgramFolder();
std::string CurrentFolder();

// Calls `callback(name)` for every entry of `folder` whose name matches the
// mask ('*' and '?', without regard to case), in the order the file system
// gives, until it returns false. The folder is always closed again, also
// when the callback throws.
void ForEachFileName(std::string_view folder, std::string_view mask,
                     const std::function<bool(const std::string&)>& callback);

bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace platform
