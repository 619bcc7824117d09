/*
 * Gives back the message key itself, copied into a new string.
 */
#include "core/catalogue/messages.h"

std::string MessageText(std::string_view key) { return std::string(key); }
