#pragma once
// Archives the back office publishes for this desk, and the ones the desk
// refused.
//
// The server keeps what it publishes (nothing is deleted there), so an
// archive the desk cannot take (a broken cabinet, a bad checksum, a hostile
// entry name) would be fetched and refused again at every exchange. The
// receive steps therefore note beside each received archive where it came
// from: its name on the server, its size and modification time. A refused
// archive is set aside with that note in the folder "Refused" of the
// exchange folder, for somebody to look at, and the receive steps pass over
// a server file with the same name, size and time. A new archive under that
// name (another size or time) is fetched as usual. A server that tells no
// time never matches: its files are always fetched.
#include <string>

#include "exchange/transport/ftp.h"

// The folder refused archives are kept in.
std::string RefusedArchiveFolder(const std::string& exchangeFolder);

// Notes beside the received archive where it came from.
void NoteArchiveOrigin(const std::string& localArchive, const std::string& remoteName, const TRemoteStamp& stamp);
// Drops the note of an archive that was taken or removed.
void ForgetArchiveOrigin(const std::string& localArchive);

// Moves a refused archive, with its note, into the refused folder; answers
// the name it had on the server (its own name when no note came with it).
// An archive that cannot be moved is removed, so it cannot block later runs.
std::string SetArchiveAside(const std::string& exchangeFolder, const std::string& localArchive);

// True when the server's file was set aside and is unchanged there.
bool IsArchiveSetAside(const std::string& exchangeFolder, const std::string& remoteName, const TRemoteStamp& stamp);
