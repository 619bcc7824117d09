#pragma once
// Puts a finished table file (and its memo file) in the place of a live one
// as one step: the new bytes are written to a hidden file beside the live one, forced to disk, and
// renamed over it. A reader sees the old table or the new one, never a part;
// a crash at any moment leaves one of the two, whole. Table objects still
// holding the old file keep reading it until they reopen (the engine keys
// its shared files and lookups by the file itself, so a reopen starts from
// the new file and its own lookups).
#include <string>

// Replaces `name` in `folder` (found there without regard to case; a new file
// takes the spelling given) with a copy of the table file `source`. The source
// must open as a table. Raises with the paths and the system's reason; the
// live file is then as it was.
void ReplaceTableFile(const std::string& source, const std::string& folder, const std::string& name);

// The same, moving `source` into place when it lies on the same file system
// (no second copy of a large table); otherwise as ReplaceTableFile. The
// source is gone afterwards either way only when the move succeeded.
void MoveTableFile(const std::string& source, const std::string& folder, const std::string& name);

// Copies a table file and its memo file, if it has one, to `target` (the
// memo file beside it), each through a temporary file and a rename.
void CopyTableFiles(const std::string& source, const std::string& target);

// A new table with memo fields takes over the blocks of the live table's
// memo file (a copy of it, before anything is written to the new table), so
// that in the moment between the memo file and the table being replaced the
// live table still finds all its texts. False when either has no memo file.
bool SeedMemoFile(const std::string& liveTable, const std::string& newTable);

// Copies a file as it is to `target` through a temporary file and a rename;
// raises on failure.
void CopyFileAtomically(const std::string& source, const std::string& target);
