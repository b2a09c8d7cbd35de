/*
 * Packs added bytes one after another into mapped blocks and starts a new block when the newest
 * has too little room left. Serials rise in the order blocks come into use, so ReleaseBefore can
 * work from the front and stop at the first block to keep. Released blocks go to a spare list
 * within its limit, and Make takes from there before it maps memory.
 */
#include "LineArena.h"

#include "HugePages.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

TLineArena::~TLineArena() {
    Clear();
}

void TLineArena::SetLarge(bool large) {
    BlockBytes = large ? LargeBlockBytes : SmallBlockBytes;
}

void TLineArena::SetSpareLimit(size_t bytes) {
    SpareLimit = bytes;
    while (SpareBytes > SpareLimit) {
        SpareBytes -= Spare.back().Size;
        Free(Spare.back());
        Spare.pop_back();
    }
}

TLineArena::TBlock TLineArena::Make() {
    while (!Spare.empty()) {
        TBlock block = Spare.back();
        Spare.pop_back();
        SpareBytes -= block.Size;
        // A spare of the other size, left from before SetLarge, is freed instead. A reused block
        // gets a new serial, which keeps the serials in the queue rising.
        if (block.Size == BlockBytes) {
            block.Serial = NextSerial++;
            return block;
        }
        Free(block);
    }
    if (BlockBytes >= HugePageBytes)
        return {static_cast<char*>(MapHugePages(BlockBytes)), BlockBytes, NextSerial++};
    void* mapped = mmap(nullptr, BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return {static_cast<char*>(mapped), BlockBytes, NextSerial++};
}

void TLineArena::Free(TBlock block) {
    if (!block.Bytes)
        return;
    if (block.Size >= HugePageBytes)
        UnmapHugePages(block.Bytes, block.Size);
    else
        munmap(block.Bytes, block.Size);
}

TLineArena::TPlace TLineArena::Add(std::string_view bytes) {
    // Used belongs to the newest block alone, and what is left of the one before stays unused:
    // with 100 bytes free, a line of 120 opens a new block.
    if (Blocks.empty() || Blocks.back().Size - Used < bytes.size()) {
        Blocks.push_back(Make());
        Used = 0;
    }
    char* at = Blocks.back().Bytes + Used;
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    Used += bytes.size();
    return {{at, bytes.size()}, Blocks.back().Serial};
}

void TLineArena::ReleaseBefore(uint64_t block) {
    while (!Blocks.empty() && Blocks.front().Serial < block) {
        if (SpareBytes + Blocks.front().Size <= SpareLimit) {
            SpareBytes += Blocks.front().Size;
            Spare.push_back(Blocks.front());
        } else {
            Free(Blocks.front());
        }
        Blocks.pop_front();
    }
}

// NextSerial runs on, so a serial handed out earlier never names a later block.
void TLineArena::Clear() {
    for (const TBlock& block : Blocks)
        Free(block);
    Blocks.clear();
    for (const TBlock& block : Spare)
        Free(block);
    Spare.clear();
    SpareBytes = 0;
}
