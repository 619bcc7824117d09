/*
 * Makes receipt and line identifiers by stripping the dashes from a fresh libuuid value.
 */
#include "receipt/guid.h"

#include <uuid/uuid.h>

std::string NewGuidText() {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_upper(id, text);
    std::string result;
    result.reserve(32);
    for (const char* p = text; *p; ++p)
        if (*p != '-') result += *p;
    return result;
}
