#pragma once
// Times of day as the settings file writes them.
#include <string_view>

#include "platform/datetime/datetime.h"

// h:mm or hh:mm, optionally with :ss, blanks around allowed; false for
// anything else (the time is then left as it was).
bool ParseClockTime(std::string_view text, platform::TDateTime& time);
