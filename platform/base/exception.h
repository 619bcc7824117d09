#pragma once
// The exception base of the whole program. User-visible errors carry the
// catalogue text of a key as their message; the command dispatcher and the
// worker threads catch this type, log it and show it.
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    // Class name of the exception as the logs write it.
    virtual const char* ClassName() const { return "Exception"; }
};

// A text that does not read as a number or date. Its message names the text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EConvertError"; }
};

}  // namespace platform
