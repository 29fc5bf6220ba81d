/* Sound registration and release: file specifications resolved into engine sounds made under
   generated names, shared between equal registrations by reference count. */
#include <cstdio>
#include <cstring>
#include "fieldMatch.h"
#include "zorvState.h"
#include "xwFileIO.h"

namespace {

constexpr size_t kMaxSpec = 255;        /* characters of a file specification */
constexpr size_t kMaxAlternatives = 16; /* alternatives in one specification */
constexpr size_t kMaxAlternative = 63;  /* characters of one alternative */

/* A specification split into its directory and alternatives, in fixed buffers. */
struct ParsedSpec {
    char work[256];     /* the specification with every "/" read as "\" */
    const char *directory;
    const char *alternatives[kMaxAlternatives];
    size_t alternativeCount;
};

/* Whether the alternatives after the last separator keep the buffer limits: at most 16, each
   of at most 63 characters. Checked before any record is searched, so that whether a text can
   be registered never depends on what the registry holds. A text without a separator has no
   alternatives; it is refused later. Scans only the part after the last separator. */
bool WithinLimits(const char *spec, size_t length) {
    size_t start = length;
    while (start > 0 && spec[start - 1] != '/' && spec[start - 1] != '\\') --start;
    if (start == 0) return true;
    size_t alternatives = 1, itemLength = 0;
    for (size_t i = start; i < length; ++i) {
        if (spec[i] != ';') {
            if (++itemLength > kMaxAlternative) return false;
        } else if (++alternatives > kMaxAlternatives) {
            return false;
        } else {
            itemLength = 0;
        }
    }
    return true;
}

/* False when the specification has no separator; also for a text beyond the limits, which
   WithinLimits has refused already, rather than overrun the buffers. */
bool ParseSpec(const char *spec, size_t length, ParsedSpec &out) {
    std::memcpy(out.work, spec, length + 1);
    for (size_t i = 0; i < length; ++i)
        if (out.work[i] == '/') out.work[i] = '\\';
    char *separator = std::strrchr(out.work, '\\');
    if (separator == nullptr) return false;
    *separator = '\0';
    out.directory = out.work;
    out.alternativeCount = 0;
    char *item = separator + 1;
    for (;;) {
        char *end = std::strchr(item, ';');
        size_t itemLength = end != nullptr ? size_t(end - item) : std::strlen(item);
        if (out.alternativeCount == kMaxAlternatives || itemLength > kMaxAlternative) return false;
        out.alternatives[out.alternativeCount++] = item;
        if (end == nullptr) break;
        *end = '\0';
        item = end + 1;
    }
    return true;
}

/* Position of the first record registered with this specification and class whose slot
   exists, or -1. Each record passed over costs the test of the specification's last bytes
   and terminator, which tells apart records of different names and lengths; class, slot and
   the rest of the name are tested only where those agree. */
int32_t FindRegistration(const char *spec, size_t specLength, int32_t soundClass) {
    const SoundRegistry &r = zorv.registry;
    const ExactKey key = MakeExactKey(spec, specLength);
    for (int32_t i = 0; i < r.recordCount; ++i) {
        const SoundRec_Struct &rec = r.records[i];
        if (!TailMatches(key, rec.fileName)) continue;
        if (rec.soundClass == soundClass && rec.slotIndex >= 0 && rec.slotIndex < r.slotCount &&
            RestMatches(key, rec.fileName))
            return i;
    }
    return -1;
}

/* The name a new registration gives the sound of `slot`. */
void GeneratedName(char (&name)[256], int32_t slot) {
    std::snprintf(name, sizeof name, "ZorvSound%03d", int(slot) + 1);
}

/* Whether a slot holds this engine sound already. A name brought in by a placed record can be
   the name of a live slot's sound, and the engine then answers with that sound. */
bool HeldBySlot(SoundHandle handle) {
    const SoundRegistry &r = zorv.registry;
    for (int32_t i = 0; i < r.slotCount; ++i)
        if (r.engineHandles[i] == handle) return true;
    return false;
}

void ApplyClassPreset(const char *name, const SoundClass_Struct &preset) {
    kroSound_SetSoundPlayMode(name, preset.playMode);
    kroSound_SetNumStreams(name, preset.numStreams);
    kroSound_SetLooped(name, preset.looped);
    kroSound_SetCrossed(name, preset.crossed);
    kroSound_Set3D(name, preset.is3D);
}

} // namespace

extern "C" KROZORVSOUND_API int XW_CDECL kroZorvSound_RegisterSound(const char *fileSpec,
                                                                    KROZORVSOUND_CLASS soundClass) {
    if (!zorv.initialized || fileSpec == nullptr || fileSpec[0] == '\0') return 0;
    if (!IsValidClass(int64_t(soundClass))) return 0;
    const size_t specLength = FieldLength(fileSpec, kMaxSpec + 1);
    if (specLength > kMaxSpec) return 0;
    if (!WithinLimits(fileSpec, specLength)) return 0;
    SoundRegistry &r = zorv.registry;

    const int32_t found = FindRegistration(fileSpec, specLength, int32_t(soundClass));
    int32_t slot = found >= 0 ? r.records[found].slotIndex : -1;
    if (slot >= 0 && r.engineHandles[slot] != nullptr) {
        r.referenceCounts[slot]++;
        return slot + 1;
    }

    ParsedSpec parsed;
    if (!ParseSpec(fileSpec, specLength, parsed)) return 0;

    char name[256];
    GeneratedName(name, slot >= 0 ? slot : r.slotCount);
    bool ownName = true; /* the name generated for the slot the sound is made for */
    if (slot >= 0) {
        const char *recordName = r.records[found].soundName;
        if (FieldLength(recordName, 256) > 255) return 0;
        ownName = std::strcmp(name, recordName) == 0;
        CopyName(name, recordName, 256);
    }

    kroSound_CreateNewSound(name);
    SoundHandle handle = nullptr;
    if (kroSound_FindSound(name, &handle) < 0) return KROZORVSOUND_E_FAIL;
    /* Two slots must never share an engine sound: each would delete it. Generated names
       differ from slot to slot, so while every live slot's sound was made under its own
       slot's name, this one's can be no other slot's and the walk is not needed. */
    const bool mayBeHeld = !ownName || r.foreignNames != 0;
    if (handle != nullptr && mayBeHeld && HeldBySlot(handle)) return KROZORVSOUND_E_FAIL;

    size_t added = 0;
    char path[256];
    for (size_t i = 0; i < parsed.alternativeCount; ++i) {
        std::snprintf(path, sizeof path, "%s\\%s", parsed.directory, parsed.alternatives[i]);
        if (kroGetFileAttributes(path) != KROFILE_INVALID_ATTRIBUTES) {
            kroSound_AddFile(name, path);
            ++added;
        }
    }
    if (added == 0) {
        kroSound_DeleteSound(handle);
        return 0;
    }
    ApplyClassPreset(name, soundClassTable[soundClass]);

    if (slot >= 0) { /* the released slot's engine sound is made again under its old name */
        if (!ownName) r.foreignNames = 1;
        r.referenceCounts[slot]++;
        CopyName(r.slotNames[slot].soundName, name, sizeof name);
        r.engineHandles[slot] = handle;
        return slot + 1;
    }

    SoundRec_Struct record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.fileName, fileSpec, specLength);
    std::memcpy(record.soundName, name, std::strlen(name));
    record.slotIndex = r.slotCount;
    record.soundClass = int32_t(soundClass);
    if (!AppendRegistration(record, handle)) {
        kroSound_DeleteSound(handle);
        return KROZORVSOUND_E_FAIL;
    }
    return r.slotCount;
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_UnregisterSound(int soundId) {
    if (!IsValidSoundId(soundId)) return;
    SoundRegistry &r = zorv.registry;
    const int32_t slot = soundId - 1;
    if (r.referenceCounts[slot] <= 0) return;
    if (--r.referenceCounts[slot] == 0) {
        kroSound_DeleteSound(r.engineHandles[slot]);
        r.engineHandles[slot] = nullptr;
    }
}
