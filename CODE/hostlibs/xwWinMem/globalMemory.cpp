/* Windows global memory for other systems: movable blocks whose handle is a header placed
   just before the data, with a set of live headers so foreign or freed handles are refused. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include "xwWinMem.h"

namespace {

struct alignas(16) BlockHeader {
    size_t bytes;    /* size of the data */
    long locks;      /* lock count */
};

long failCountdown = 0; /* fail the n-th next allocation; 0 for none */

/* Headers of the live blocks: a handle or address is looked up here before it is read. */
std::unordered_set<const void *> &Live() {
    static auto *live = new std::unordered_set<const void *>;
    return *live;
}

BlockHeader *FromHandle(HGLOBAL mem) {
    if (mem == nullptr || Live().count(mem) == 0) return nullptr;
    return static_cast<BlockHeader *>(mem);
}

} // namespace

extern "C" {

XWWINMEM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    void *raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                        : std::malloc(sizeof(BlockHeader) + bytes);
    if (raw == nullptr) return nullptr;
    try {
        Live().insert(raw);
    } catch (const std::bad_alloc &) {
        std::free(raw);
        return nullptr;
    }
    BlockHeader *h = static_cast<BlockHeader *>(raw);
    h->bytes = bytes;
    h->locks = 0;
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
    /* computed as a number: a foreign address is never stepped back over as a pointer */
    const uintptr_t header = reinterpret_cast<uintptr_t>(address) - sizeof(BlockHeader);
    return FromHandle(reinterpret_cast<HGLOBAL>(header));
}

XWWINMEM_API BOOL GlobalUnlock(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    if (h == nullptr || h->locks == 0) return 0;
    return --h->locks > 0;
}

XWWINMEM_API HGLOBAL GlobalFree(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    if (h == nullptr) return mem;
    Live().erase(h);
    std::free(h);
    return nullptr;
}

XWWINMEM_API SIZE_T GlobalSize(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    return h != nullptr ? h->bytes : 0;
}

XWWINMEM_API void xwWinMem_FailNthAlloc(long n) { failCountdown = n > 0 ? n : 0; }

XWWINMEM_API long xwWinMem_LiveBlocks(void) { return long(Live().size()); }

} // extern "C"
