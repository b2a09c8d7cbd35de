#include "HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace {
size_t WholePages(size_t bytes) {
    return (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
}
} // namespace

void* MapHugePages(size_t bytes) {
    const size_t size = WholePages(bytes);
    // A huge page needs an address aligned to its size: map more and cut
    // the ends off.
    void* mapped = mmap(nullptr, size + HugePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* start = static_cast<char*>(mapped);
    const uintptr_t address = reinterpret_cast<uintptr_t>(start);
    const size_t head = (HugePageBytes - address % HugePageBytes) % HugePageBytes;
    if (head)
        munmap(start, head);
    if (HugePageBytes - head)
        munmap(start + head + size, HugePageBytes - head);
    start += head;
    // Where huge pages are off this does nothing.
    madvise(start, size, MADV_HUGEPAGE);
    return start;
}

void UnmapHugePages(void* start, size_t bytes) {
    munmap(start, WholePages(bytes));
}
