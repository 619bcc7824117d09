#pragma once
// TItems: the owning list of the program. Receipt lines, payments, discount
// groups, sub-lines and the lists of many other subsystems are held in one of
// these. Whatever is added belongs to the list: Delete, Clear and the
// destructor free it, and the caller never does.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "platform/format/format.h"

// An index outside the list, with the class library's own wording.
class EListError : public platform::Exception {
public:
    explicit EListError(int index)
        : platform::Exception(platform::FormatV("List index out of bounds (%d)", index)) {}
    const char* ClassName() const override { return "EListError"; }
};

template <typename T>
class TItems {
public:
    TItems() = default;
    TItems(const TItems&) = delete;
    TItems& operator=(const TItems&) = delete;
    ~TItems() { Clear(); }

    int Count() const { return static_cast<int>(items_.size()); }

    T* Get(int index) const {
        if (index < 0 || index >= Count()) throw EListError(index);
        return items_[static_cast<size_t>(index)];
    }
    T* operator[](int index) const { return Get(index); }
    T* Last() const { return Get(Count() - 1); }

    // Takes ownership; answers the new element's index. A null element is
    // kept as a null entry, as the pointer list does.
    int Add(T* element) {
        std::unique_ptr<T> owned(element);
        items_.push_back(element);
        owned.release();
        return Count() - 1;
    }
    int Add(std::unique_ptr<T> element) { return Add(element.release()); }

    void Delete(int index) {
        T* element = Get(index);
        items_.erase(items_.begin() + index);
        delete element;
    }

    // Frees the elements from the last to the first, then empties the list.
    void Clear() {
        while (!items_.empty()) {
            T* element = items_.back();
            items_.pop_back();
            delete element;
        }
    }

    // Walks the elements in list order (for range-for); the list keeps them.
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<T*> items_;
};
