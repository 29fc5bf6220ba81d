/* Windows global memory for other systems: movable blocks whose handle is a header placed
   just before the data, so GlobalLock and GlobalHandle are constant-time and exact. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "xwWinTypes.h"

namespace {

constexpr uint64_t kLiveMagic = 0x6B726F476C6F6241ull;

struct alignas(16) BlockHeader {
    uint64_t magic;  /* kLiveMagic while the block is live */
    size_t bytes;    /* size of the data */
    long locks;      /* lock count */
};

long failCountdown = 0; /* fail the n-th next allocation; 0 for none */
long liveBlocks = 0;

BlockHeader *FromHandle(HGLOBAL mem) {
    BlockHeader *h = static_cast<BlockHeader *>(mem);
    return (h != nullptr && h->magic == kLiveMagic) ? h : nullptr;
}

} // namespace

extern "C" {

XWWINMEM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void *raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                        : std::malloc(sizeof(BlockHeader) + bytes);
    if (raw == nullptr) return nullptr;
    BlockHeader *h = static_cast<BlockHeader *>(raw);
    h->magic = kLiveMagic;
    h->bytes = bytes;
    h->locks = 0;
    ++liveBlocks;
    return h;
}

XWWINMEM_API LPVOID GlobalLock(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    if (h == nullptr) return nullptr;
    ++h->locks;
    return h + 1;
}

XWWINMEM_API HGLOBAL GlobalHandle(LPCVOID address) {
    if (address == nullptr) return nullptr;
    BlockHeader *h = const_cast<BlockHeader *>(static_cast<const BlockHeader *>(address)) - 1;
    return FromHandle(h);
}

XWWINMEM_API BOOL GlobalUnlock(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    if (h == nullptr || h->locks == 0) return 0;
    return --h->locks > 0;
}

XWWINMEM_API HGLOBAL GlobalFree(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    if (h == nullptr) return mem;
    h->magic = 0;
    std::free(h);
    --liveBlocks;
    return nullptr;
}

XWWINMEM_API SIZE_T GlobalSize(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    return h != nullptr ? h->bytes : 0;
}

XWWINMEM_API void xwWinMem_FailNthAlloc(long n) { failCountdown = n > 0 ? n : 0; }

XWWINMEM_API long xwWinMem_LiveBlocks(void) { return liveBlocks; }

} // extern "C"
