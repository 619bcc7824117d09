// Linked into the Qt test programs: they draw on the offscreen platform, so
// no test ever needs a display or waits on a window.
#include <cstdlib>

namespace {
struct OffscreenPlatform {
    OffscreenPlatform() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }
} const offscreenPlatform;
}  // namespace
