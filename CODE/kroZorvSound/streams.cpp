/* Streams of registered sounds: obtained by sound id, then started, stopped, paused,
   resumed, given a volume and a position, and released, all by the engine's stream handle. */
#include "zorvState.h"
#include "zorvUnits.h"

// Passes stream calls on to the engine: a sound id is exchanged once for a stream, and the caller
// then holds the engine's own handle as an untyped pointer, cast back on each call. The module
// keeps no list of streams, so releasing one is left to the caller. The module switch gates start,
// stop, pause, resume and volume, but not query, position or release.
static inline StreamHandle AsStream(void *stream) { return static_cast<StreamHandle>(stream); }

extern "C" KROZORVSOUND_API void *XW_CDECL kroZorvSound_QueryStream(int soundId, uint32_t flags) {
    // Ids count from 1 and slots from 0: id 3 reads engineHandles[2], while 0 or an id above
    // slotCount gives null.
    if (!IsValidSoundId(soundId)) return nullptr;
    void *extra = nullptr;
    return kroSound_QueryStream(zorv.registry.engineHandles[soundId - 1], &extra, flags);
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_PlayStream(void *stream) {
    if (zorv.moduleEnabled == 0 || stream == nullptr) return;
    kroSound_PlayStream(AsStream(stream));
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_StopStream(void *stream) {
    if (zorv.moduleEnabled == 0 || stream == nullptr) return;
    kroSound_StopStream(AsStream(stream));
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_PauseStream(void *stream) {
    if (zorv.moduleEnabled == 0 || stream == nullptr) return;
    kroSound_PauseStream(AsStream(stream));
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_ResumeStream(void *stream) {
    if (zorv.moduleEnabled == 0 || stream == nullptr) return;
    kroSound_ResumeStream(AsStream(stream));
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_SetStreamVolume(void *stream, int volume) {
    if (zorv.moduleEnabled == 0 || stream == nullptr) return;
    kroSound_SetStreamVolume2(AsStream(stream), volume);
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_SetStreamPosition(void *stream, const void *position) {
    if (position == nullptr) return;
    // Scaled into a local, so the caller's vector stays in world units.
    const Vector3 enginePosition = WorldToEngine(position);
    kroSound_SetStreamPosition(AsStream(stream), &enginePosition);
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_SetStreamVelocity(void *, const void *) {}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_ReleaseStream(void *stream) {
    // Tests no switch, so a stream obtained before the console set it to zero can still be given
    // back.
    if (stream == nullptr) return;
    kroSound_ReleaseStream(AsStream(stream));
}
