/*
 * Declares the call that turns a message key into its own string.
 */
#pragma once
#include <string>
#include <string_view>

std::string MessageText(std::string_view key);
