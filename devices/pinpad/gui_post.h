#pragma once
// The hand-over of a worker thread's result to the GUI thread: the task is
// queued to the application's event loop and the worker goes on at once.
#include <functional>

// A poster for TPinPad (and any worker) that queues to the running
// QApplication's thread. Tasks posted while no application exists are dropped.
std::function<void(std::function<void()>)> QtGuiPost();
