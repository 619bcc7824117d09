#pragma once
// The in-memory lookup of one field of a shared table file: equal keys are
// chained in record order, so the first live record with a value is found
// without reading the file, and the chain gives the others in order.
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::dbf {

class KeyIndex {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    explicit KeyIndex(int keyWidth) : width_(keyWidth) {}

    int width() const { return width_; }
    void Reserve(size_t records);

    // Record `rec` (== the number of records so far) gets a key; it is
    // chained when live.
    void Add(uint32_t rec, const char* key, bool live);
    // The record's key changed or it became deleted/live again.
    void Update(uint32_t rec, const char* key, bool live);

    uint32_t First(const char* key) const;          // kNone when no live record has it
    uint32_t Next(uint32_t rec) const { return linked_[rec] ? next_[rec] : kNone; }
    bool IsLinked(uint32_t rec) const { return rec < linked_.size() && linked_[rec]; }
    const char* KeyOf(uint32_t rec) const { return keys_.data() + static_cast<size_t>(rec) * width_; }
    // First live record with this key after `rec` (rec need not have it).
    uint32_t After(uint32_t rec, const char* key) const;

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint32_t kTomb = 0xFFFFFFFEu;

    uint64_t Hash(const char* key) const;
    size_t FindSlot(const char* key) const;   // slot holding the key, or npos
    void Link(uint32_t rec);
    void Unlink(uint32_t rec);
    void Grow();

    int width_;
    std::vector<char> keys_;
    std::vector<uint32_t> next_, prev_;
    std::vector<uint8_t> linked_;
    std::vector<uint32_t> heads_, tails_;
    size_t used_ = 0;   // slots not empty (tombstones included)
};

}  // namespace platform::dbf
