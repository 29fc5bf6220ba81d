/* Record access and reordering: counting slots, reading records by position or file name,
   the positional query, and placing a caller's record at a chosen position. */
#include <cstring>
#include <initializer_list>
#include "fieldMatch.h"
#include "zorvState.h"

namespace {

/* Position of the first record whose fileName equals the key's text, or -1. A record of
   another length fails at its terminator's place, most others at the text's last bytes. */
int32_t FindByFileName(const FoldedKey &key) {
    const SoundRegistry &r = zorv.registry;
    const size_t nulAt = key.end - 1; /* the text's terminator, unless it fills the field */
    const bool terminated = key.end < kFileNameCapacity || key.folded[nulAt] == '\0';
    for (int32_t i = 0; i < r.recordCount; ++i) {
        const char *field = r.records[i].fileName;
        if (terminated && field[nulAt] != '\0') continue;
        if (FoldedMatches(key, field)) return i;
    }
    return -1;
}

template <typename T>
void Exchange(T &a, T &b) {
    T t = a;
    a = b;
    b = t;
}

/* Exchanges the slots at two positions. Records, reference counts and engine handles move;
   each slot name entry keeps its name, hands it to the record that arrives and takes that
   record's class. */
void SwapPositions(int32_t q, int32_t p) {
    SoundRegistry &r = zorv.registry;
    Exchange(r.records[q], r.records[p]);
    for (int32_t at : {q, p}) {
        r.slotNames[at].soundClass = r.records[at].soundClass;
        const char *name = r.slotNames[at].soundName;
        std::memcpy(r.records[at].soundName, name, std::strlen(name) + 1);
    }
    Exchange(r.referenceCounts[q], r.referenceCounts[p]);
    Exchange(r.engineHandles[q], r.engineHandles[p]);
}

} // namespace

extern "C" KROZORVSOUND_API int XW_CDECL kroZorvSound_GetNumSounds(void) {
    return zorv.registry.slotCount;
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_SetNumSounds(int) {}

extern "C" KROZORVSOUND_API SoundRec_Struct *XW_CDECL kroZorvSound_GetSoundRec(int index) {
    if (index < 0 || index >= zorv.registry.recordCount) return nullptr;
    return &zorv.registry.records[index];
}

extern "C" KROZORVSOUND_API SoundRec_Struct *XW_CDECL kroZorvSound_GetSoundRec_byFileName(const char *fileSpec) {
    FoldedKey key;
    if (fileSpec == nullptr || !MakeFoldedKey(fileSpec, key)) return nullptr;
    const int32_t at = FindByFileName(key);
    return at >= 0 ? &zorv.registry.records[at] : nullptr;
}

extern "C" KROZORVSOUND_API int XW_CDECL kroZorvSound_IsSoundLocal(int soundId) {
    const SoundRegistry &r = zorv.registry;
    const int64_t slot = int64_t(soundId) - 1;
    for (int32_t i = 0; i < r.recordCount; ++i) {
        if (r.records[i].slotIndex == slot) {
            const int32_t c = r.records[i].soundClass;
            return IsValidClass(c) ? soundClassTable[c].is3D : 0;
        }
    }
    return 0;
}

/* The record is copied before anything moves, so a pointer into the registry's own records
   is placed as a copy of it would be, and the placing always ends: an append is followed by
   the exchange that brings the record to the position, an exchange by the copy. */
extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_SetSoundRec(int index, const SoundRec_Struct *record) {
    SoundRegistry &r = zorv.registry;
    if (index < 0 || index >= r.recordCount || record == nullptr) return;
    SoundRec_Struct placed;
    std::memcpy(&placed, record, sizeof placed);
    if (FieldLength(placed.fileName, sizeof placed.fileName) == sizeof placed.fileName ||
        FieldLength(placed.soundName, 256) == 256 || !IsValidClass(placed.soundClass))
        return;
    FoldedKey key;
    if (!MakeFoldedKey(placed.fileName, key)) return; /* never: terminated, checked above */
    r.foreignNames = 1;

    for (;;) {
        if (FoldedMatches(key, r.records[index].fileName)) {
            std::memcpy(&r.records[index], &placed, sizeof placed);
            r.slotNames[index].soundClass = placed.soundClass;
            CopyName(r.slotNames[index].soundName, placed.soundName, 256);
            return;
        }
        const int32_t q = FindByFileName(key);
        if (q >= 0)
            SwapPositions(q, index);
        else if (!AppendRegistration(placed, nullptr))
            return;
    }
}
