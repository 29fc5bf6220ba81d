/* The null engine: a build of xwSound whose functions do nothing, so that timing the module
   on top of it shows the module's own cost. Lookups answer with non-null handles. */
#include <cstdint>
#include "xwSound.h"

struct kroSound_Stream {
    int unused;
};

namespace {
/* Each created sound gets a handle of its own, which the lookup after it answers with, so two
   sounds never share one. Handles are never dereferenced. */
uintptr_t lastSound = 0x10000;
kroSound_Stream theStream; /* the stream every query answers with */
} // namespace

extern "C" {

/* Marker for programs that must know which xwSound they run on. */
XWSOUND_API const char *xwNull_EngineName(void) { return "null"; }

XWSOUND_API int32_t XW_CDECL kroSound_Initialize(HWND, int) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_Finalize(void) { return 0; }

XWSOUND_API void XW_CDECL kroSound_CreateNewSound(const char *) { lastSound += 16; }
XWSOUND_API int32_t XW_CDECL kroSound_FindSound(const char *, SoundHandle *handle) {
    if (handle != nullptr) *handle = reinterpret_cast<SoundHandle>(lastSound);
    return 0;
}
XWSOUND_API int32_t XW_CDECL kroSound_AddFile(const char *, const char *) { return 0; }
XWSOUND_API void XW_CDECL kroSound_SetSoundPlayMode(const char *, SOUND_PLAYMODE) {}
XWSOUND_API void XW_CDECL kroSound_SetNumStreams(const char *, int) {}
XWSOUND_API void XW_CDECL kroSound_SetLooped(const char *, int) {}
XWSOUND_API void XW_CDECL kroSound_SetCrossed(const char *, int) {}
XWSOUND_API void XW_CDECL kroSound_Set3D(const char *, int) {}
XWSOUND_API void XW_CDECL kroSound_SetFrequency(const char *, int) {}
XWSOUND_API void XW_CDECL kroSound_SetDistances(const char *, float, float) {}

XWSOUND_API void XW_CDECL kroSound_DeleteSound(SoundHandle) {}
XWSOUND_API int32_t XW_CDECL kroSound_LoginSound(SoundHandle) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_LogoutSound(SoundHandle) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_PlaySound(SoundHandle, const Vector3 *, int) { return 0; }
XWSOUND_API void XW_CDECL kroSound_Enable3DPlay(int) {}
XWSOUND_API void XW_CDECL kroSound_SetSoundMinMaxDistances(SoundHandle, float, float) {}

XWSOUND_API StreamHandle XW_CDECL kroSound_QueryStream(SoundHandle, void **, uint32_t) { return &theStream; }
XWSOUND_API int32_t XW_CDECL kroSound_PlayStream(StreamHandle) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_StopStream(StreamHandle) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_PauseStream(StreamHandle) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_ResumeStream(StreamHandle) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_SetStreamVolume2(StreamHandle, int) { return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_SetStreamPosition(StreamHandle, const Vector3 *) { return 0; }
XWSOUND_API void XW_CDECL kroSound_ReleaseStream(StreamHandle) {}

XWSOUND_API int32_t XW_CDECL kroSound_SetEarsPosition(const Vector3 *, const Vector3 *, const Vector3 *) {
    return 0;
}
XWSOUND_API void XW_CDECL kroSound_Update(void) {}

} // extern "C"
