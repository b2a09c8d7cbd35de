#pragma once
// Memory for large, long-lived buffers in huge pages where the kernel
// offers them: on a virtual machine a first touch costs about as much as
// reading the bytes did, and a 2 MiB page takes one fault where small
// pages take 512.

#include <cstddef>
#include <memory>
#include <new>

constexpr size_t HugePageBytes = 2 * 1024 * 1024;

// `bytes` rounded up to whole huge pages, aligned to one; throws
// std::bad_alloc when the mapping fails.
void* MapHugePages(size_t bytes);
void UnmapHugePages(void* start, size_t bytes);

// Large arrays in huge pages; small ones as usual.
template <class T> struct THugePageAllocator {
    using value_type = T;
    THugePageAllocator() = default;
    template <class U> THugePageAllocator(const THugePageAllocator<U>&) {}

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes < HugePageBytes)
            return std::allocator<T>().allocate(count);
        return static_cast<T*>(MapHugePages(bytes));
    }
    void deallocate(T* start, size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes < HugePageBytes)
            std::allocator<T>().deallocate(start, count);
        else
            UnmapHugePages(start, bytes);
    }
    template <class U> bool operator==(const THugePageAllocator<U>&) const { return true; }
};
