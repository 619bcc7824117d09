#pragma once
// An amount in Lithuanian words, as invoices write it: "Dvylika Lt., 5".
// Code page 1257 text.
#include <string>
#include <string_view>

std::string NumLituanian(double amount, std::string_view unit);
