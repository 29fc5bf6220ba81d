/* Record access and reordering: counting slots, reading records by position or file name,
   the positional query, and placing a caller's record at a chosen position. */
#include <cstring>
#include <initializer_list>
#include "zorvState.h"

namespace {

inline unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

/* Whether a fileName field equals `text`, ASCII letters compared without case, in one pass.
   The field is read only up to its capacity, the text only up to its NUL (only NUL folds to
   NUL, so a match on NUL is the end of both). */
bool FileNameEquals(const char *field, const char *text) {
    constexpr size_t capacity = sizeof(SoundRec_Struct::fileName);
    for (size_t i = 0; i < capacity; ++i) {
        const unsigned char a = static_cast<unsigned char>(field[i]);
        if (FoldAscii(a) != FoldAscii(static_cast<unsigned char>(text[i]))) return false;
        if (a == '\0') return true;
    }
    return text[capacity] == '\0';
}

int32_t FindByFileName(const char *text) {
    const SoundRegistry &r = zorv.registry;
    for (int32_t i = 0; i < r.recordCount; ++i)
        if (FileNameEquals(r.records[i].fileName, text)) return i;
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
    if (fileSpec == nullptr) return nullptr;
    const int32_t at = FindByFileName(fileSpec);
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

    for (;;) {
        if (FileNameEquals(r.records[index].fileName, placed.fileName)) {
            std::memcpy(&r.records[index], &placed, sizeof placed);
            r.slotNames[index].soundClass = placed.soundClass;
            CopyName(r.slotNames[index].soundName, placed.soundName, 256);
            return;
        }
        const int32_t q = FindByFileName(placed.fileName);
        if (q >= 0)
            SwapPositions(q, index);
        else if (!AppendRegistration(placed, nullptr))
            return;
    }
}
