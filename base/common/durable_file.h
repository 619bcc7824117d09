#pragma once
// Files the program keeps for itself: a whole buffer written through a
// descriptor, the folder entry of a file just created forced to disk, a small
// file read back whole.
#include <cstddef>
#include <optional>
#include <string>

// Writes the whole buffer, going on after a signal; false with errno set.
bool WriteAll(int fd, const char* data, size_t size);
inline bool WriteAll(int fd, const std::string& data) { return WriteAll(fd, data.data(), data.size()); }

// Forces the folder's entries to disk: a file created (or renamed) in it is
// found after a power cut only once they are. An empty folder is the current
// one. False with errno set when the folder cannot be opened or synced.
bool SyncFolder(const std::string& folder);

// The whole content of a file; nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);
