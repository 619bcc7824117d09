#pragma once
// Worker threads hand their results to the GUI thread through a queued call:
// the worker never waits for the GUI, so a GUI thread that is itself waiting
// for the worker (at shutdown) cannot deadlock with it.
#include <functional>

using GuiPoster = std::function<void(std::function<void()>)>;

// Queues fn to run on the application's thread; dropped when there is no
// application object.
void PostToGuiThread(std::function<void()> fn);
