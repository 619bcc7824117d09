#pragma once
// Work nobody has to wait for at once: a file's data forced to disk behind a
// record that covers it until then. One thread does the work in the order it
// was handed over. Whoever relies on that work being done waits for it
// first; so do a fork (the child starts with nothing pending) and the
// program's exit.
#include <functional>

void DoLater(std::function<void()> work);
// Returns once all the work handed over so far is done. Not for the work
// itself to call.
void WaitForLaterWork();
