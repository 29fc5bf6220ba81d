/* Counting allocator of the benchmark program: the malloc family and the global operator new
   are replaced process-wide, so every heap allocation by the module, the host libraries or
   the program is counted before it goes to the C library's allocator. */
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include "zorvBench.h"

extern "C" {
// The C library's own entries, declared by hand because malloc and its relatives are defined again
// below: a replacement that forwarded to the standard name would call itself without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
// Two tallies that overlap: a plain operator new raises both, since NewBlock takes its memory from
// the counted malloc, so their sum is not a number of blocks. Both start from constants, so
// allocations made by static constructors are counted too.
std::atomic<uint64_t> mallocCalls{0};
std::atomic<uint64_t> newCalls{0};

// Relaxed order is enough: no increment may be lost between threads, but the count orders no other
// memory.
inline void CountMalloc() { mallocCalls.fetch_add(1, std::memory_order_relaxed); }

void *NewBlock(size_t bytes) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        // A request for 0 bytes becomes 1, because operator new must not return null where
        // malloc(0) may.
        if (void *p = std::malloc(bytes != 0 ? bytes : 1)) return p;
        // Read again on each round, as a handler may free memory, install another handler or
        // throw; with none installed the loop ends in bad_alloc.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void *NewAligned(size_t bytes, std::align_val_t alignment) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    const size_t a = static_cast<size_t>(alignment);
    for (;;) {
        if (void *p = __libc_memalign(a, bytes != 0 ? bytes : 1)) {
            // __libc_memalign goes past the counted functions, so the malloc-family tally is
            // raised by hand here.
            CountMalloc();
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}
} // namespace

extern "C" {

void *malloc(size_t bytes) {
    CountMalloc();
    return __libc_malloc(bytes);
}
void *calloc(size_t count, size_t bytes) {
    CountMalloc();
    return __libc_calloc(count, bytes);
}
void *realloc(void *block, size_t bytes) {
    CountMalloc();
    return __libc_realloc(block, bytes);
}
void free(void *block) { __libc_free(block); }
void *memalign(size_t alignment, size_t bytes) {
    CountMalloc();
    return __libc_memalign(alignment, bytes);
}
void *aligned_alloc(size_t alignment, size_t bytes) {
    CountMalloc();
    return __libc_memalign(alignment, bytes);
}
int posix_memalign(void **out, size_t alignment, size_t bytes) {
    // A power of two has no bit in common with the number below it: 16 & 15 is 0 and passes, 24 &
    // 23 is 16 and is refused. A refused request is not counted.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    CountMalloc();
    void *p = __libc_memalign(alignment, bytes);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

void *operator new(size_t bytes) { return NewBlock(bytes); }
void *operator new[](size_t bytes) { return NewBlock(bytes); }
void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
    try {
        // Whatever NewBlock or a new handler throws must end here, since leaving a noexcept
        // function by exception terminates the program.
        return NewBlock(bytes);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
    try {
        return NewBlock(bytes);
    } catch (...) {
        return nullptr;
    }
}
void *operator new(size_t bytes, std::align_val_t a) { return NewAligned(bytes, a); }
void *operator new[](size_t bytes, std::align_val_t a) { return NewAligned(bytes, a); }
// Every form of delete ends in free, the aligned ones too: blocks from __libc_memalign go back the
// same way, without their size or alignment.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace zorvbench {
// Running totals that nothing sets back to zero, so a stretch of code is measured by the
// difference between two calls.
AllocationCounts AllocationsSoFar() {
    AllocationCounts c;
    c.mallocCalls = mallocCalls.load(std::memory_order_relaxed);
    c.newCalls = newCalls.load(std::memory_order_relaxed);
    return c;
}
} // namespace zorvbench
