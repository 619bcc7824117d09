#pragma once
// The exception of the serial printers (receipt, ticket and label printers):
// its text is the catalogue text of the failure. The controller's dispatcher
// treats it apart from other errors (it marks the print as failed).
#include <string>

#include "platform/base/exception.h"

class ExceptionPrint : public platform::Exception {
public:
    using platform::Exception::Exception;
    const char* ClassName() const override { return "ExceptionPrint"; }
};
