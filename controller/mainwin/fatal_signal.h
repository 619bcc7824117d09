#pragma once
// The crash report: a fatal signal (segmentation fault, bus error, illegal
// instruction, floating-point fault, abort) writes one line to Error.log
// with the system's name, then a backtrace, before the process ends with the
// signal's default action. The line is built with async-signal-safe calls only.
#include <string>

// Installs the handlers; the report goes to Error.log in the folder, named
// with the [General] SystemName given.
void InstallFatalSignalHandler(const std::string& folder, const std::string& systemName);
