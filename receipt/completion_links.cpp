/*
 * Keeps one program-wide copy of the settings, the bound peers, the journal lock and the step
 * seam, reached through accessor functions.
 */
#include "receipt/completion_links.h"

namespace {

TCompletionSettings g_settings;

std::shared_ptr<TCompletionPeers>& BoundPeers() {
    static std::shared_ptr<TCompletionPeers> bound = std::make_shared<TCompletionPeers>();
    return bound;
}

}  // namespace

const TCompletionSettings& CompletionSettings() { return g_settings; }
void SetCompletionSettings(const TCompletionSettings& settings) { g_settings = settings; }

TCompletionPeers& CompletionPeers() { return *BoundPeers(); }

// The caller gets the previous binding and can put it back later; null binds fresh neutral
// defaults, so CompletionPeers() always has an object to dereference.
std::shared_ptr<TCompletionPeers> SetCompletionPeers(std::shared_ptr<TCompletionPeers> peers) {
    std::shared_ptr<TCompletionPeers> previous = BoundPeers();
    BoundPeers() = peers ? std::move(peers) : std::make_shared<TCompletionPeers>();
    return previous;
}

// Recursive, so a thread already holding it can lock again without deadlock.
std::recursive_mutex& JournalLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {

std::function<void(const char*)>& StepSeam() {
    static std::function<void(const char*)> seam;
    return seam;
}

}  // namespace

void SetCompletionStepSeam(std::function<void(const char*)> seam) { StepSeam() = std::move(seam); }

void CompletionStep(const char* step) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (StepSeam()) StepSeam()(step);
}
