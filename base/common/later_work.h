#pragma once
// Work done on one thread kept for it, in the order it was handed over:
// what nobody has to wait for at once (a file's data forced to disk behind a
// record that covers it until then), and a sync that runs beside the
// caller's own and is waited for through its result. Whoever relies on the
// work being done waits for it first; so do a fork (the child starts with
// nothing pending) and the program's exit.
#include <functional>

void DoLater(std::function<void()> work);
// Returns once all the work handed over so far is done. Not for the work
// itself to call.
void WaitForLaterWork();
