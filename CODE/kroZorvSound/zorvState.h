/* Module-wide state of xwSound2 and the internal operations its subsystems share: the
   registry of slots, the class presets, tracked allocation and bounded text helpers. */
#ifndef ZORVSTATE_H
#define ZORVSTATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "kroZorvSound.h"
#include "soundClasses.h"
#include "xwSound.h"

/* Slot name entry: what the by-name engine operations of loading use. */
struct SoundSlot_Struct {
    int32_t soundClass;  /* class whose frequency and distances loading applies */
    char soundName[256]; /* engine sound name, at most 255 characters */
};
static_assert(sizeof(SoundSlot_Struct) == 260, "slot name entry is 260 bytes");

/* Four parallel arrays, one entry per slot; each array's capacity is its count rounded up to
   a multiple of GROWTH_STEP, so no capacity is stored. */
struct SoundRegistry {
    SoundRec_Struct *records;   /* one per slot, in slot order unless placed */
    int32_t recordCount;        /* number of records */
    int32_t *referenceCounts;   /* holders of each slot's engine sound */
    SoundHandle *engineHandles; /* each slot's engine sound, null when released */
    int32_t slotCount;          /* sound ids handed out; count of both arrays above */
    SoundSlot_Struct *slotNames; /* slot name table */
    int32_t slotNameCount;      /* number of slot name entries */
    int32_t foreignNames;       /* 1 once a slot may hold a sound made under another slot's
                                   or a caller's name: placing, or re-creating under a name
                                   written into a record */
};

struct ModuleState {
    int32_t initialized;    /* 1 between a successful Initialize and Finalize */
    int32_t moduleEnabled;  /* console switch; zero gates loading, playing, stream control */
    SoundRegistry registry; /* every registration since Initialize */
    int32_t pinned;         /* 1 once the library is pinned in its process */
};

extern ModuleState zorv;

constexpr int32_t GROWTH_STEP = 10;

inline bool IsValidClass(int64_t soundClass) { return soundClass >= 0 && soundClass < SOUND_CLASS_COUNT; }
inline bool IsValidSoundId(int soundId) { return soundId >= 1 && soundId <= zorv.registry.slotCount; }

/* Tracked heap blocks: zero-filled global memory, reported to the allocation tracker. */
void *TrackedAlloc(uint32_t byteCount, const char *sourceFile, int line);
void TrackedFree(void *address);

/* Appends one slot (record copied whole, count 1, handle, name entry from the record).
   Returns false, with nothing appended and every count unchanged, when a growth block
   cannot be had. */
bool AppendRegistration(const SoundRec_Struct &record, SoundHandle handle);
void ReleaseRegistry();

/* Keeps the library loaded until the process ends, from the first successful start on: the
   console holds the module's command handler for good. Does nothing once done; a system that
   refuses leaves the module as it was. */
void PinModule();

/* Text of a fixed field: its length up to the first NUL, never beyond `capacity`. */
inline size_t FieldLength(const char *text, size_t capacity) {
    const void *end = std::memchr(text, '\0', capacity);
    return end != nullptr ? size_t(static_cast<const char *>(end) - text) : capacity;
}
/* Copies at most 255 characters of a field into a 256-byte name buffer, NUL-terminated. */
void CopyName(char (&dest)[256], const char *src, size_t srcCapacity);

#endif
