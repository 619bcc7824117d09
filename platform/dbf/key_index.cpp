/*
 * Keeps an open-addressed hash table whose occupied slots hold the first and last record of a
 * chain of live records with equal keys, linked by ascending record number. Add and Update store
 * the key bytes; Link and Unlink keep slots and chains in step. A search probes from the key's
 * hash until it meets the key's slot or an empty one, so a slot whose chain runs out becomes a
 * tombstone. Link calls Grow before more than half the slots are used, which leaves an empty slot
 * to end a probe.
 */
#include "platform/dbf/key_index.h"

namespace platform::dbf {
namespace {
constexpr size_t npos = static_cast<size_t>(-1);
}

void KeyIndex::Reserve(size_t records) {
    keys_.reserve(records * width_);
    next_.reserve(records);
    prev_.reserve(records);
    linked_.reserve(records);
    // The capacity must be a power of two because probes use size - 1 as a mask; 1000 records give
    // 2048 slots.
    size_t cap = 16;
    while (cap < records * 2) cap <<= 1;
    if (cap > heads_.size()) {
        // Rehash into the larger table.
        std::vector<uint32_t> oldHeads = std::move(heads_), oldTails = std::move(tails_);
        heads_.assign(cap, kEmpty);
        tails_.assign(cap, kEmpty);
        used_ = 0;
        for (size_t s = 0; s < oldHeads.size(); ++s) {
            if (oldHeads[s] == kEmpty || oldHeads[s] == kTomb) continue;
            size_t mask = heads_.size() - 1;
            size_t t = Hash(KeyOf(oldHeads[s])) & mask;
            while (heads_[t] != kEmpty) t = (t + 1) & mask;
            heads_[t] = oldHeads[s];
            tails_[t] = oldTails[s];
            ++used_;
        }
    }
}

uint64_t KeyHash(const char* key, int width) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(width);
    int i = 0;
    for (; i + 8 <= width; i += 8) {
        uint64_t w;
        std::memcpy(&w, key + i, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    uint64_t w = 0;
    for (int k = 0; i < width; ++i, ++k) w |= static_cast<uint64_t>(static_cast<unsigned char>(key[i])) << (8 * k);
    h = (h ^ w) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    return h;
}

size_t KeyIndex::FindSlot(const char* key) const {
    if (heads_.empty()) return npos;
    size_t mask = heads_.size() - 1;
    for (size_t s = Hash(key) & mask;; s = (s + 1) & mask) {
        uint32_t h = heads_[s];
        if (h == kEmpty) return npos;
        if (h != kTomb && std::memcmp(KeyOf(h), key, width_) == 0) return s;
    }
}

void KeyIndex::Grow() {
    size_t live = 0;
    for (uint32_t h : heads_)
        if (h != kEmpty && h != kTomb) ++live;
    // Sized by live slots, not used ones, so tombstones are dropped and the table need not get
    // larger: 3 live slots give 16, 8 give 64.
    size_t cap = 16;
    while (cap < (live + 1) * 4) cap <<= 1;
    std::vector<uint32_t> oldHeads = std::move(heads_), oldTails = std::move(tails_);
    heads_.assign(cap, kEmpty);
    tails_.assign(cap, kEmpty);
    used_ = 0;
    size_t mask = cap - 1;
    for (size_t s = 0; s < oldHeads.size(); ++s) {
        if (oldHeads[s] == kEmpty || oldHeads[s] == kTomb) continue;
        size_t t = Hash(KeyOf(oldHeads[s])) & mask;
        while (heads_[t] != kEmpty) t = (t + 1) & mask;
        heads_[t] = oldHeads[s];
        tails_[t] = oldTails[s];
        ++used_;
    }
}

void KeyIndex::Link(uint32_t rec) {
    if ((used_ + 1) * 2 > heads_.size()) Grow();
    const char* key = KeyOf(rec);
    size_t mask = heads_.size() - 1;
    size_t tomb = npos;
    size_t s = Hash(key) & mask;
    for (;; s = (s + 1) & mask) {
        uint32_t h = heads_[s];
        if (h == kEmpty) break;
        if (h == kTomb) {
            // The first tombstone is kept for reuse, but the probe goes on: the key may already
            // have a slot further along.
            if (tomb == npos) tomb = s;
            continue;
        }
        if (std::memcmp(KeyOf(h), key, width_) == 0) {
            // Chain in record order; appends go to the tail at once.
            linked_[rec] = 1;
            ++repeats_;
            uint32_t tail = tails_[s];
            if (rec > tail) {
                next_[tail] = rec;
                prev_[rec] = tail;
                next_[rec] = kNone;
                tails_[s] = rec;
            } else if (rec < h) {
                prev_[h] = rec;
                next_[rec] = h;
                prev_[rec] = kNone;
                heads_[s] = rec;
            } else {
                // rec lies between head and tail here, so the walk stops before the tail and n is
                // a real record: adding 7 to 2, 5, 9 stops at 5.
                uint32_t p = h;
                while (next_[p] < rec) p = next_[p];
                uint32_t n = next_[p];
                next_[p] = rec;
                prev_[rec] = p;
                next_[rec] = n;
                prev_[n] = rec;
            }
            return;
        }
    }
    if (tomb != npos) {
        s = tomb;
    } else {
        ++used_;
    }
    heads_[s] = tails_[s] = rec;
    next_[rec] = prev_[rec] = kNone;
    linked_[rec] = 1;
}

void KeyIndex::Unlink(uint32_t rec) {
    if (!linked_[rec]) return;
    size_t s = FindSlot(KeyOf(rec));
    linked_[rec] = 0;
    if (s == npos) return;   // cannot happen: a linked record's key has a slot
    uint32_t p = prev_[rec], n = next_[rec];
    if (p != kNone) next_[p] = n; else heads_[s] = n;
    if (n != kNone) prev_[n] = p; else tails_[s] = p;
    // kNone has the same value as kEmpty, so an exhausted chain would read as an empty slot and
    // hide keys placed beyond it; the tombstone keeps them reachable.
    if (heads_[s] == kNone) heads_[s] = kTomb;
    else --repeats_;
}

void KeyIndex::Add(uint32_t rec, const char* key, bool live) {
    keys_.insert(keys_.end(), key, key + width_);
    next_.push_back(kNone);
    prev_.push_back(kNone);
    linked_.push_back(0);
    (void)rec;
    // A record's number is its position in the arrays, so records must be added in order, without
    // gaps.
    if (live) Link(static_cast<uint32_t>(linked_.size() - 1));
}

void KeyIndex::Update(uint32_t rec, const char* key, bool live) {
    bool sameKey = std::memcmp(KeyOf(rec), key, width_) == 0;
    if (sameKey && linked_[rec] == (live ? 1 : 0)) return;
    // Unlink finds the slot by the stored key, so it must run before the key is overwritten.
    Unlink(rec);
    std::memcpy(keys_.data() + static_cast<size_t>(rec) * width_, key, width_);
    if (live) Link(rec);
}

uint32_t KeyIndex::First(const char* key) const {
    size_t s = FindSlot(key);
    return s == npos ? kNone : heads_[s];
}

uint32_t KeyIndex::After(uint32_t rec, const char* key) const {
    // A record in this key's chain answers at once; otherwise the chain is walked from its head.
    // With 2, 5, 9, both 5 and 6 lead to 9.
    if (IsLinked(rec) && std::memcmp(KeyOf(rec), key, width_) == 0) return next_[rec];
    uint32_t r = First(key);
    while (r != kNone && r <= rec) r = next_[r];
    return r;
}

}  // namespace platform::dbf
