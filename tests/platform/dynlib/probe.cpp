// Two exports with names that every plug-in has, so that two loaded copies
// would show whether their symbols mix.
static int counter = 0;
extern "C" __attribute__((visibility("default"))) int Initialize() { return ++counter; }
extern "C" __attribute__((visibility("default"))) int GetLastError() { return 42; }
