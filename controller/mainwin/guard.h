#pragma once
// Nothing may leave a Qt slot, timer or callback as an exception: the event
// loop cannot carry it. Every such entry runs its work through Guarded, which
// writes what escaped to Error.log and shows the "SystemError" dialog.
#include <exception>
#include <string>

void ReportEscapedException(const char* source, const std::string& message);

template <typename Work>
void Guarded(const char* source, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        ReportEscapedException(source, e.what());
    } catch (...) {
        ReportEscapedException(source, "unknown exception");
    }
}
