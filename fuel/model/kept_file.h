#pragma once
// What the fuel station is in the middle of, kept on disk until it is done:
// a finished filling being stored, an automat sale being booked, a receipt's
// fuel lines while the device closes it. Each is a small text file in the
// keep folder (the data folder), written whole or not at all: under a
// temporary name, forced to disk, renamed, the folder forced to disk. A
// program stopped at any point finds, at its next start, the last text that
// was whole, and finishes what it promised exactly once.
//
// Without a keep folder (a model the controller did not bind) nothing is
// kept on disk: writes succeed and reads find nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace FuelSubsystem {

// The keep folder of the model alive now; "" without one.
std::string KeptFolder();

// Writes the file whole; false (the reason in the error log) when it cannot.
bool WriteKept(const std::string& name, const std::string& text);
// The file's text, or nothing when there is none.
std::optional<std::string> ReadKept(const std::string& name);
void RemoveKept(const std::string& name);
// The names of the kept files that begin with prefix, in order.
std::vector<std::string> KeptNames(const std::string& prefix);

// A test seam: called with "NAME written" once a file is on disk and with
// "NAME removed" once it is gone. A test stops the program there by raising
// from it.
void SetKeptSeam(std::function<void(const std::string& step)> seam);

// Lines of a kept text: "key value..." words, texts hex-encoded.
std::string HexText(const std::string& bytes);
// Raises std::invalid_argument for a word that is no hex text.
std::string FromHexText(const std::string& word);

}  // namespace FuelSubsystem
