#pragma once
// A queue of small records in one ring of slots. Adding at the back and
// dropping at the front cost no allocation once the ring has grown, where
// a deque allocates and frees a node every dozen lines. A long list's ring
// lies in huge pages, so filling it costs a few page faults, not a
// thousand.

#include "HugePages.h"

#include <cstddef>
#include <vector>

template <class T> class TLineRing {
  public:
    size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
    T& operator[](size_t index) { return Slots[(Head + index) & Mask]; }
    const T& operator[](size_t index) const { return Slots[(Head + index) & Mask]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[Count - 1]; }
    const T& back() const { return (*this)[Count - 1]; }

    void push_back(const T& item) {
        if (Count == Slots.size())
            Resize(Slots.empty() ? 64 : Slots.size() * 2);
        Slots[(Head + Count) & Mask] = item;
        ++Count;
    }
    void PopFront(size_t count) {
        Head = (Head + count) & Mask;
        Count -= count;
    }
    void clear() {
        Head = 0;
        Count = 0;
    }
    // Gives back slots a much larger ring once needed, keeping room for
    // `count` records.
    void ShrinkFor(size_t count) {
        if (count >= Slots.size() / 2)
            return;
        size_t fit = 64;
        while (fit < count || fit < Count)
            fit *= 2;
        if (Slots.size() > fit * 2)
            Resize(fit);
    }

  private:
    void Resize(size_t size) {
        std::vector<T, THugePageAllocator<T>> moved(size);
        for (size_t i = 0; i < Count; ++i)
            moved[i] = (*this)[i];
        Slots.swap(moved);
        Head = 0;
        Mask = size - 1;
    }

    std::vector<T, THugePageAllocator<T>> Slots; // a power of two of them
    size_t Mask = 0;
    size_t Head = 0;
    size_t Count = 0;
};
