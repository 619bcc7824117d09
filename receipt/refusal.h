#pragma once
// Refusals of the receipt operations: an exception whose text is a
// catalogue text, formatted with the arguments given.
#include <string>

#include "base/catalogue/messages.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"

template <typename... Args>
[[noreturn]] void RefuseWith(const char* key, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) throw platform::Exception(MessageText(key));
    else throw platform::Exception(platform::FormatV(MessageText(key), args...));
}
