/* Loading, unloading and playing registered sounds by sound id, and their distances; world
   positions and distances become engine units by single-precision scaling. */
#include <cstring>
#include "zorvState.h"
#include "zorvUnits.h"

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_LoadSound(int soundId) {
    if (zorv.moduleEnabled == 0 || !IsValidSoundId(soundId)) return;
    const int32_t slot = soundId - 1;
    kroSound_LoginSound(zorv.registry.engineHandles[slot]);
    const SoundSlot_Struct &entry = zorv.registry.slotNames[slot];
    if (!IsValidClass(entry.soundClass)) return; /* a class with no preset */
    /* The whole field at once, cut at its last byte: the same name as a copy up to the NUL,
       since a slot's name always ends within the field, at a fraction of the cost. */
    char name[256];
    static_assert(sizeof name == sizeof entry.soundName, "the name buffer is the slot's field");
    std::memcpy(name, entry.soundName, sizeof name);
    name[sizeof name - 1] = '\0';
    const SoundClass_Struct &preset = soundClassTable[entry.soundClass];
    kroSound_SetFrequency(name, preset.frequency);
    kroSound_SetDistances(name, preset.minDistance, preset.maxDistance);
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_UnloadSound(int soundId) {
    if (!IsValidSoundId(soundId)) return;
    kroSound_LogoutSound(zorv.registry.engineHandles[soundId - 1]);
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_PlaySound(int soundId, const void *position) {
    if (zorv.moduleEnabled == 0 || !IsValidSoundId(soundId)) return;
    SoundHandle sound = zorv.registry.engineHandles[soundId - 1];
    if (position != nullptr) {
        const Vector3 enginePosition = WorldToEngine(position);
        kroSound_PlaySound(sound, &enginePosition, -1);
    } else {
        kroSound_Enable3DPlay(0);
        kroSound_PlaySound(sound, nullptr, -1);
        kroSound_Enable3DPlay(1);
    }
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_SetSoundMinMaxDistances(int soundId, float minDistance,
                                                                               float maxDistance) {
    if (!IsValidSoundId(soundId)) return;
    kroSound_SetSoundMinMaxDistances(zorv.registry.engineHandles[soundId - 1],
                                     minDistance * kWorldToEngine, maxDistance * kMaxDistanceScale);
}
