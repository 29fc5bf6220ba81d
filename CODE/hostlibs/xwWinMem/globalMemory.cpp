/* Windows global memory for other systems: blocks whose handle is a header placed just before
   the data, a set of live headers to refuse foreign handles, large blocks kept for reuse. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include "xwWinMem.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define XWWINMEM_MAPPED 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define XWWINMEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XWWINMEM_ASAN 1
#endif
#endif
#ifdef XWWINMEM_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

struct alignas(16) BlockHeader {
    size_t bytes;    /* size of the data */
    long locks;      /* lock count */
    size_t mapped;   /* length of the block's own mapping, header included; 0 for the heap */
    size_t dirty;    /* data bytes that may hold something other than zero (mapped blocks) */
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

#ifdef XWWINMEM_MAPPED
/* Large blocks have mappings of their own, and a released one is kept for the next large
   allocation, which grows it in place (or lets the system move its pages) instead of taking
   fresh pages: a caller that grows an array by allocating a larger block, copying and
   releasing the old one then touches each page of its array about twice in all, not once per
   growth. The pages a kept block has touched are zeroed again on reuse, those it never
   touched come zero from the system. Kept blocks go back to the system when no block at all
   is live any more, and beyond the few the cache holds. */
constexpr size_t kMappedFrom = 128 * 1024; /* header and data; smaller blocks use the heap */
constexpr int kKeptMost = 8;
BlockHeader *kept[kKeptMost]; /* released mapped blocks, data poisoned, in no particular order */
int keptCount = 0;

size_t PageRounded(size_t n) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

void Unmap(BlockHeader *h) {
    UNPOISON(h, h->mapped);
    munmap(h, h->mapped);
}

void DropKept(int i) {
    Unmap(kept[i]);
    kept[i] = kept[--keptCount];
}

/* A kept block for `length` bytes of mapping: one that holds them without being more than
   twice as large (so a small array never takes a large array's pages), else the largest
   smaller one, grown. Null when none will do; the block is out of the cache on return. */
BlockHeader *TakeKept(size_t length) {
    int fit = -1, smaller = -1;
    for (int i = 0; i < keptCount; ++i) {
        const size_t have = kept[i]->mapped;
        if (have >= length && have / 2 <= length && (fit < 0 || have < kept[fit]->mapped)) fit = i;
        if (have < length && (smaller < 0 || have > kept[smaller]->mapped)) smaller = i;
    }
    const int pick = fit >= 0 ? fit : smaller;
    if (pick < 0) return nullptr;
    BlockHeader *h = kept[pick];
    kept[pick] = kept[--keptCount];
    if (fit >= 0) {
        UNPOISON(h, h->mapped);
        return h;
    }
    const size_t dirty = h->dirty, old = h->mapped;
    /* half as much again as it had, so that a block grown step by step is seldom moved */
    const size_t wanted = PageRounded(old + old / 2) > length ? PageRounded(old + old / 2) : length;
    UNPOISON(h, old);
    void *grown = mremap(h, old, wanted, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        munmap(h, old);
        return nullptr;
    }
    h = static_cast<BlockHeader *>(grown);
    h->mapped = wanted;
    h->dirty = dirty;
    return h;
}

BlockHeader *MapBlock(size_t bytes, bool zeroed) {
    const size_t length = PageRounded(sizeof(BlockHeader) + bytes);
    BlockHeader *h = TakeKept(length);
    if (h != nullptr) {
        if (zeroed) std::memset(h + 1, 0, h->dirty < bytes ? h->dirty : bytes);
    } else {
        void *fresh = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (fresh == MAP_FAILED) return nullptr;
        h = static_cast<BlockHeader *>(fresh);
        h->mapped = length;
        h->dirty = 0;
    }
    if (h->dirty < bytes) h->dirty = bytes;
    POISON(reinterpret_cast<char *>(h + 1) + bytes, h->mapped - sizeof(BlockHeader) - bytes);
    return h;
}

/* Keeps a released mapped block, or gives back the smallest of the kept ones and it. */
void ReleaseMapped(BlockHeader *h) {
    if (keptCount == kKeptMost) {
        int smallest = 0;
        for (int i = 1; i < keptCount; ++i)
            if (kept[i]->mapped < kept[smallest]->mapped) smallest = i;
        if (kept[smallest]->mapped >= h->mapped) {
            Unmap(h);
            return;
        }
        DropKept(smallest);
    }
    POISON(h + 1, h->mapped - sizeof(BlockHeader)); /* the header stays readable to TakeKept */
    kept[keptCount++] = h;
}

void GiveBackKept() {
    while (keptCount > 0) DropKept(keptCount - 1);
}
#endif

} // namespace

extern "C" {

XWWINMEM_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    if (bytes > SIZE_MAX / 2 - sizeof(BlockHeader)) return nullptr;
    const bool zeroed = (flags & GMEM_ZEROINIT) != 0;
    BlockHeader *h = nullptr;
#ifdef XWWINMEM_MAPPED
    if (sizeof(BlockHeader) + bytes >= kMappedFrom) {
        h = MapBlock(bytes, zeroed);
        if (h == nullptr) return nullptr;
    }
#endif
    if (h == nullptr) {
        void *raw = zeroed ? std::calloc(1, sizeof(BlockHeader) + bytes)
                           : std::malloc(sizeof(BlockHeader) + bytes);
        if (raw == nullptr) return nullptr;
        h = static_cast<BlockHeader *>(raw);
        h->mapped = 0;
        h->dirty = 0;
    }
    try {
        Live().insert(h);
    } catch (const std::bad_alloc &) {
#ifdef XWWINMEM_MAPPED
        if (h->mapped != 0) {
            Unmap(h);
            return nullptr;
        }
#endif
        std::free(h);
        return nullptr;
    }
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
#ifdef XWWINMEM_MAPPED
    if (h->mapped != 0)
        ReleaseMapped(h);
    else
        std::free(h);
    if (Live().empty()) GiveBackKept();
#else
    std::free(h);
#endif
    return nullptr;
}

XWWINMEM_API SIZE_T GlobalSize(HGLOBAL mem) {
    BlockHeader *h = FromHandle(mem);
    return h != nullptr ? h->bytes : 0;
}

XWWINMEM_API void xwWinMem_FailNthAlloc(long n) { failCountdown = n > 0 ? n : 0; }

XWWINMEM_API long xwWinMem_LiveBlocks(void) { return long(Live().size()); }

XWWINMEM_API long xwWinMem_KeptBlocks(void) {
#ifdef XWWINMEM_MAPPED
    return keptCount;
#else
    return 0;
#endif
}

} // extern "C"
