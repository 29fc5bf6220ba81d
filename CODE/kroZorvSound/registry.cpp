/* Registry storage: tracked global-memory blocks, growth of the four slot arrays by a fixed
   step, the append of one slot and the release of the whole registry. */
#include <cstring>
#include "zorvState.h"
#include "xwMemLeak.h"
#include "xwGlobalMemory.h"

static const char kSourceFile[] = "registry.cpp";

void *TrackedAlloc(uint32_t byteCount, const char *sourceFile, int line) {
    if (byteCount == 0) return nullptr;
    void *address = nullptr;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, byteCount);
    if (handle != nullptr) {
        address = GlobalLock(handle);
        if (address == nullptr) GlobalFree(handle);
    }
    if (address != nullptr)
        kroMemLeak_Alloc(address, sourceFile, line);
    else
        kroMemLeak_AllocFailed(byteCount, sourceFile, line);
    return address;
}

void TrackedFree(void *address) {
    if (address == nullptr) return;
    kroMemLeak_Free(address);
    GlobalUnlock(GlobalHandle(address));
    GlobalFree(GlobalHandle(address));
}

/* Makes room for entry `count` of `array`: a new block of count + GROWTH_STEP entries when
   `count` is a multiple of the step, with the old entries copied and the old block released.
   False, with the array untouched, when the block cannot be had. */
template <typename T>
static bool GrowArray(T *&array, int32_t count, int line) {
    if (count % GROWTH_STEP != 0) return true;
    const uint64_t bytes = (uint64_t(count) + GROWTH_STEP) * sizeof(T);
    T *block = nullptr;
    if (bytes > UINT32_MAX)
        kroMemLeak_AllocFailed(UINT32_MAX, kSourceFile, line);
    else
        block = static_cast<T *>(TrackedAlloc(uint32_t(bytes), kSourceFile, line));
    if (block == nullptr) return false;
    if (array != nullptr) {
        std::memcpy(block, array, size_t(count) * sizeof(T));
        TrackedFree(array);
    }
    array = block;
    return true;
}

void CopyName(char (&dest)[256], const char *src, size_t srcCapacity) {
    size_t n = FieldLength(src, srcCapacity < 255 ? srcCapacity : 255);
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

/* Each array grows before its entry is written; the entries and counts are set only once
   all four arrays have room, so a failed growth leaves the three counts equal. On an empty
   registry every block the append gets is new and would hold no entry: a failure gives them
   back, so an empty registry keeps its arrays null. A later growth that fails keeps the
   blocks it has already moved entries into. */
bool AppendRegistration(const SoundRec_Struct &record, SoundHandle handle) {
    SoundRegistry &r = zorv.registry;
    const bool empty = r.records == nullptr; /* the four arrays are null together */
    if (!GrowArray(r.records, r.recordCount, __LINE__) ||
        !GrowArray(r.referenceCounts, r.slotCount, __LINE__) ||
        !GrowArray(r.engineHandles, r.slotCount, __LINE__) ||
        !GrowArray(r.slotNames, r.slotNameCount, __LINE__)) {
        if (empty) ReleaseRegistry();
        return false;
    }

    std::memcpy(&r.records[r.recordCount], &record, sizeof record);
    r.recordCount++;
    r.referenceCounts[r.slotCount] = 1;
    r.engineHandles[r.slotCount] = handle;
    r.slotCount++;
    SoundSlot_Struct entry;
    entry.soundClass = record.soundClass;
    CopyName(entry.soundName, record.soundName, sizeof record.soundName);
    r.slotNames[r.slotNameCount] = entry;
    r.slotNameCount++;
    return true;
}

void ReleaseRegistry() {
    SoundRegistry &r = zorv.registry;
    TrackedFree(r.engineHandles);
    r.engineHandles = nullptr;
    r.slotCount = 0;
    TrackedFree(r.records);
    r.records = nullptr;
    TrackedFree(r.referenceCounts);
    r.referenceCounts = nullptr;
    r.recordCount = 0;
    TrackedFree(r.slotNames);
    r.slotNames = nullptr;
    r.slotNameCount = 0;
    r.foreignNames = 0;
}
