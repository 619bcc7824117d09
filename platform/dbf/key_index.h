#pragma once
// The in-memory lookup of one field of a shared table file: equal keys are
// chained in record order, so the first live record with a value is found
// without reading the file, and the chain gives the others in order.
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::dbf {

// The hash of a key of `width` bytes that places it in a lookup's slots. A
// lookup kept on disk was laid out with it: a change here is a new version
// of the lookup file (kLookupHashVersion).
uint64_t KeyHash(const char* key, int width);
constexpr uint32_t kLookupHashVersion = 1;

// What a search needs of a lookup by one list of fields: the first live
// record with a key, and the next one after a record; and how the table's
// writes keep it in step.
class RecordLookup {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    virtual ~RecordLookup() = default;
    virtual int width() const = 0;
    virtual uint32_t First(const char* key) const = 0;   // kNone when no live record has it
    // First live record with this key after `rec` (rec need not have it).
    virtual uint32_t After(uint32_t rec, const char* key) const = 0;
    // Record `rec` (== the number of records so far) gets a key; it is
    // chained when live.
    virtual void Add(uint32_t rec, const char* key, bool live) = 0;
    // The record's key changed or it became deleted/live again.
    virtual void Update(uint32_t rec, const char* key, bool live) = 0;
    // Read from a lookup file rather than built from the table: its answers
    // are checked against the records they name.
    virtual bool FromFile() const { return false; }
    // Two live records may share a key (false: certainly none do).
    virtual bool KeysRepeat() const = 0;
};

// A lookup built in memory from the table's records.
class KeyIndex : public RecordLookup {
public:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint32_t kTomb = 0xFFFFFFFEu;

    explicit KeyIndex(int keyWidth) : width_(keyWidth) {}

    int width() const override { return width_; }
    void Reserve(size_t records);

    void Add(uint32_t rec, const char* key, bool live) override;
    void Update(uint32_t rec, const char* key, bool live) override;

    uint32_t First(const char* key) const override;
    uint32_t Next(uint32_t rec) const { return linked_[rec] ? next_[rec] : kNone; }
    bool IsLinked(uint32_t rec) const { return rec < linked_.size() && linked_[rec]; }
    const char* KeyOf(uint32_t rec) const { return keys_.data() + static_cast<size_t>(rec) * width_; }
    uint32_t After(uint32_t rec, const char* key) const override;
    bool KeysRepeat() const override { return repeats_ > 0; }

    // The arrays as a lookup file stores them: the keys back to back, a
    // flag per record (chained or not), the next record of each chain, and
    // the slots (the first record of a key's chain, kEmpty or kTomb).
    uint32_t Records() const { return static_cast<uint32_t>(linked_.size()); }
    const std::vector<char>& Keys() const { return keys_; }
    const std::vector<uint8_t>& Linked() const { return linked_; }
    const std::vector<uint32_t>& NextArray() const { return next_; }
    const std::vector<uint32_t>& Slots() const { return heads_; }

private:
    uint64_t Hash(const char* key) const { return KeyHash(key, width_); }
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
    size_t repeats_ = 0;   // live records chained behind another with their key
};

}  // namespace platform::dbf
