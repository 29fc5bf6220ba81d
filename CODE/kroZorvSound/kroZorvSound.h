/* xwSound2: numbered, reference-counted sounds over the xwSound engine. The whole exported
   interface of the module: lifecycle, registration, records, playback, streams, listener. */
#ifndef KROZORVSOUND_H
#define KROZORVSOUND_H

#include <stdint.h>
#include "xwExport.h"
#include "xwWinTypes.h"

#if defined(_WIN32)
#ifdef KROZORVSOUND_BUILD
#define KROZORVSOUND_API __declspec(dllexport)
#else
#define KROZORVSOUND_API __declspec(dllimport)
#endif
#else
#define KROZORVSOUND_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values. */
#define KROZORVSOUND_OK 0
#define KROZORVSOUND_E_FAIL ((int32_t)0x80004005)

/* The sound class chosen at registration. Classes are known by number; each selects a
   constant preset (play mode, streams, looping, positional, frequency, distances):
   0-1, 3-7, 9-11  positional, 10 streams, distances 30 / 100
   2               non-positional, 10 streams
   8               positional, 10 streams, distances 30 / 800
   12              positional, 20 streams, looped, distances 30 / 100
   13              positional, 20 streams, distances 30 / 100
   14              non-positional, 20 streams, looped
   15              positional, 20 streams, looped, distances 60 / 150 */
typedef enum KROZORVSOUND_CLASS {
    KROZORVSOUND_CLASS_0 = 0,
    KROZORVSOUND_CLASS_1,
    KROZORVSOUND_CLASS_2,
    KROZORVSOUND_CLASS_3,
    KROZORVSOUND_CLASS_4,
    KROZORVSOUND_CLASS_5,
    KROZORVSOUND_CLASS_6,
    KROZORVSOUND_CLASS_7,
    KROZORVSOUND_CLASS_8,
    KROZORVSOUND_CLASS_9,
    KROZORVSOUND_CLASS_10,
    KROZORVSOUND_CLASS_11,
    KROZORVSOUND_CLASS_12,
    KROZORVSOUND_CLASS_13,
    KROZORVSOUND_CLASS_14,
    KROZORVSOUND_CLASS_15,
    KROZORVSOUND_CLASS_COUNT,
    KROZORVSOUND_CLASS_FORCE32 = 0x7FFFFFFF,
    /* Spans the type over every signed 32-bit value, so that a class outside 0 to 15 that a
       caller passes is still a value of the type, which the module can read and refuse. */
    KROZORVSOUND_CLASS_FORCE_SIGNED = -0x7FFFFFFF - 1
} KROZORVSOUND_CLASS;

/* One registration record, 2056 bytes with no padding. */
typedef struct SoundRec_Struct {
    char fileName[1024];  /* file specification as registered: directory, then names split by ";" */
    char soundName[1024]; /* engine sound name, shorter than 256 characters */
    int32_t slotIndex;    /* zero-based slot: sound id minus 1 */
    int32_t soundClass;   /* KROZORVSOUND_CLASS, 0 to 15 */
} SoundRec_Struct;

typedef char kroZorvSound_SoundRecSizeCheck[(sizeof(SoundRec_Struct) == 2056) ? 1 : -1];

/* Lifecycle and switch. */
KROZORVSOUND_API int32_t XW_CDECL kroZorvSound_Initialize(HWND window);
KROZORVSOUND_API int32_t XW_CDECL kroZorvSound_Finalize(void);
KROZORVSOUND_API int XW_CDECL kroZorvSound_GetModuleEnabled(void);

/* Registration and release. */
KROZORVSOUND_API int XW_CDECL kroZorvSound_RegisterSound(const char *fileSpec, KROZORVSOUND_CLASS soundClass);
KROZORVSOUND_API void XW_CDECL kroZorvSound_UnregisterSound(int soundId);

/* Records. */
KROZORVSOUND_API int XW_CDECL kroZorvSound_GetNumSounds(void);
KROZORVSOUND_API void XW_CDECL kroZorvSound_SetNumSounds(int count);
KROZORVSOUND_API SoundRec_Struct *XW_CDECL kroZorvSound_GetSoundRec(int index);
KROZORVSOUND_API SoundRec_Struct *XW_CDECL kroZorvSound_GetSoundRec_byFileName(const char *fileSpec);
KROZORVSOUND_API void XW_CDECL kroZorvSound_SetSoundRec(int index, const SoundRec_Struct *record);
KROZORVSOUND_API int XW_CDECL kroZorvSound_IsSoundLocal(int soundId);

/* Loading and playing; positions are Vector3 (three floats) in world units. */
KROZORVSOUND_API void XW_CDECL kroZorvSound_LoadSound(int soundId);
KROZORVSOUND_API void XW_CDECL kroZorvSound_UnloadSound(int soundId);
KROZORVSOUND_API void XW_CDECL kroZorvSound_PlaySound(int soundId, const void *position);
KROZORVSOUND_API void XW_CDECL kroZorvSound_SetSoundMinMaxDistances(int soundId, float minDistance,
                                                                    float maxDistance);

/* Streams. */
KROZORVSOUND_API void *XW_CDECL kroZorvSound_QueryStream(int soundId, uint32_t flags);
KROZORVSOUND_API void XW_CDECL kroZorvSound_PlayStream(void *stream);
KROZORVSOUND_API void XW_CDECL kroZorvSound_StopStream(void *stream);
KROZORVSOUND_API void XW_CDECL kroZorvSound_PauseStream(void *stream);
KROZORVSOUND_API void XW_CDECL kroZorvSound_ResumeStream(void *stream);
KROZORVSOUND_API void XW_CDECL kroZorvSound_SetStreamVolume(void *stream, int volume);
KROZORVSOUND_API void XW_CDECL kroZorvSound_SetStreamPosition(void *stream, const void *position);
KROZORVSOUND_API void XW_CDECL kroZorvSound_SetStreamVelocity(void *stream, const void *velocity);
KROZORVSOUND_API void XW_CDECL kroZorvSound_ReleaseStream(void *stream);

/* Listener: position and two orientation vectors (forward, up), then one engine update. */
KROZORVSOUND_API void XW_CDECL kroZorvSound_Update(const void *position, const void *forward,
                                                   const void *up);

#ifdef __cplusplus
}
#endif
#endif
