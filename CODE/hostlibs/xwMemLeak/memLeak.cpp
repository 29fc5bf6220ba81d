/* The allocation tracker: a table of live blocks with the file and line that made them, and
   a journal of every call in order, for leak reports and for tests of allocation order. */
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>
#include "xwMemLeakControl.h"

namespace {

// Records allocations and frees reported by callers; it neither allocates nor releases the blocks
// themselves. Each report enters the journal first, then updates the live blocks if it is
// consistent with them. The map answers whether an address is live and with what origin, while
// liveOrder gives the order for indexes and reports. Both must hold the same addresses, so they
// are changed together.
struct Tracker {
    std::map<void *, kroMemLeak_Event> live; /* by address */
    std::vector<void *> liveOrder;           /* allocation order of live addresses */
    std::vector<kroMemLeak_Event> journal;
};

Tracker &T() {
    static Tracker *tracker = new Tracker; /* never destroyed: usable from exit handlers */
    return *tracker;
}

kroMemLeak_Event MakeEvent(int32_t kind, void *address, uint32_t bytes, const char *file, int line) {
    kroMemLeak_Event e;
    // Clears the whole record, so a null file name leaves sourceFile an empty text.
    std::memset(&e, 0, sizeof e);
    e.kind = kind;
    e.address = address;
    e.byteCount = bytes;
    if (file != nullptr) std::snprintf(e.sourceFile, sizeof e.sourceFile, "%s", file);
    e.line = line;
    return e;
}

} // namespace

extern "C" {

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_Alloc(void *address, const char *sourceFile, int line) {
    kroMemLeak_Event e = MakeEvent(KROMEMLEAK_EVENT_ALLOC, address, 0, sourceFile, line);
    T().journal.push_back(e);
    // The journal already has the call, so a refused one stays visible there. For an address still
    // live the first record is kept.
    if (address == nullptr || T().live.count(address) != 0) return -1;
    T().live[address] = e;
    T().liveOrder.push_back(address);
    return 0;
}

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_AllocFailed(uint32_t byteCount, const char *sourceFile, int line) {
    T().journal.push_back(MakeEvent(KROMEMLEAK_EVENT_ALLOC_FAILED, nullptr, byteCount, sourceFile, line));
    return 0;
}

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_Free(void *address) {
    T().journal.push_back(MakeEvent(KROMEMLEAK_EVENT_FREE, address, 0, nullptr, 0));
    auto it = T().live.find(address);
    if (it == T().live.end()) return -1;
    T().live.erase(it);
    auto &order = T().liveOrder;
    // Searched from the newest end, which finds a recently allocated block quickly. Erasing in
    // place keeps the others in order: after A, B, C, freeing A makes B index 0 for GetLive.
    for (size_t i = order.size(); i-- > 0;)
        if (order[i] == address) {
            order.erase(order.begin() + long(i));
            break;
        }
    return 0;
}

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_EventCount(void) { return int32_t(T().journal.size()); }

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_GetEvent(int32_t index, kroMemLeak_Event *out) {
    if (out == nullptr || index < 0 || size_t(index) >= T().journal.size()) return -1;
    *out = T().journal[size_t(index)];
    return 0;
}

// Live blocks stay known, so leaks can still be reported and later frees still match.
XWMEMLEAK_API void XW_CDECL kroMemLeak_ClearEvents(void) { T().journal.clear(); }

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_LiveCount(void) { return int32_t(T().live.size()); }

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_GetLive(int32_t index, kroMemLeak_Event *out) {
    if (out == nullptr || index < 0 || size_t(index) >= T().liveOrder.size()) return -1;
    *out = T().live[T().liveOrder[size_t(index)]];
    return 0;
}

XWMEMLEAK_API int32_t XW_CDECL kroMemLeak_ReportLeaks(FILE *out) {
    if (out == nullptr) out = stderr;
    for (void *address : T().liveOrder) {
        // The lookup finds an existing entry because every address in liveOrder is also in the
        // map; otherwise the brackets would insert an empty one.
        const kroMemLeak_Event &e = T().live[address];
        std::fprintf(out, "leak: block %p allocated at %s:%d\n", address, e.sourceFile, e.line);
    }
    return int32_t(T().liveOrder.size());
}

XWMEMLEAK_API void XW_CDECL kroMemLeak_Reset(void) {
    T().live.clear();
    T().liveOrder.clear();
    T().journal.clear();
}

} // extern "C"
