#pragma once
// Bytes of many short lines, copied into large blocks: a line costs a copy
// rather than an allocation of its own, and letting go of the oldest lines
// frees whole blocks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

class TLineArena {
  public:
    // Small blocks suit a short list; a long one's are huge pages.
    static constexpr size_t SmallBlockBytes = 256 * 1024;
    static constexpr size_t LargeBlockBytes = 2 * 1024 * 1024;

    TLineArena() = default;
    ~TLineArena();
    TLineArena(const TLineArena&) = delete;
    TLineArena& operator=(const TLineArena&) = delete;

    // Blocks made from now on are large ones.
    void SetLarge(bool large);
    // Released blocks of up to this many bytes are kept for reuse, so a
    // stream that drops as many lines as it adds does not fault in fresh
    // pages for every block.
    void SetSpareLimit(size_t bytes);

    struct TPlace {
        std::string_view Bytes; // stays valid until its block is released
        uint64_t Block;
    };
    // Copies `bytes` (at most SmallBlockBytes) after what was added last.
    TPlace Add(std::string_view bytes);
    // Frees every block older than `block`; NoBlock frees them all.
    void ReleaseBefore(uint64_t block);
    static constexpr uint64_t NoBlock = UINT64_MAX;
    void Clear();
    size_t BlocksHeld() const { return Blocks.size(); }

  private:
    struct TBlock {
        char* Bytes;
        size_t Size;
        uint64_t Serial;
    };
    TBlock Make();
    static void Free(TBlock block);

    std::deque<TBlock> Blocks;
    std::vector<TBlock> Spare;
    size_t SpareBytes = 0, SpareLimit = 0;
    size_t BlockBytes = SmallBlockBytes;
    uint64_t NextSerial = 0;
    size_t Used = 0; // of the newest block
};
