#pragma once
// The error of the serial printers (receipt, ticket and label printers): its
// message is a catalogue text.
#include <string>

#include "platform/base/exception.h"

class ExceptionPrint : public platform::Exception {
public:
    using platform::Exception::Exception;
    const char* ClassName() const override { return "ExceptionPrint"; }
};
