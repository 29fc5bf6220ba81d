/* xwSound: the sound engine beneath the module. Sounds are made and configured by name and
   then driven by handle; streams are per-sound voices obtained by handle; one listener. */
#ifndef XWSOUND_H
#define XWSOUND_H

#include <stdint.h>
#include "xwExport.h"
#include "xwWinTypes.h"

#ifdef XWSOUND_BUILD
#define XWSOUND_API XW_EXPORT
#else
#define XWSOUND_API XW_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Vector3 {
    float x, y, z;
} Vector3;

typedef struct kroSound_Sound *SoundHandle;   /* one engine sound */
typedef struct kroSound_Stream *StreamHandle; /* one stream of a sound */

/* How a sound with several files chooses the file of a play. */
typedef enum SOUND_PLAYMODE {
    SOUND_PLAYMODE_FIRST = 0,      /* always the first file */
    SOUND_PLAYMODE_RANDOM = 1,     /* one file picked at random per play */
    SOUND_PLAYMODE_SEQUENTIAL = 2, /* the files in turn */
    SOUND_PLAYMODE_FORCE32 = 0x7FFFFFFF
} SOUND_PLAYMODE;

/* Every function accepts a null handle and a null stream and then does nothing. */

XWSOUND_API int32_t XW_CDECL kroSound_Initialize(HWND window, int flags);
XWSOUND_API int32_t XW_CDECL kroSound_Finalize(void);

XWSOUND_API void XW_CDECL kroSound_CreateNewSound(const char *name);
XWSOUND_API int32_t XW_CDECL kroSound_FindSound(const char *name, SoundHandle *handle);
XWSOUND_API int32_t XW_CDECL kroSound_AddFile(const char *name, const char *path);
XWSOUND_API void XW_CDECL kroSound_SetSoundPlayMode(const char *name, SOUND_PLAYMODE mode);
XWSOUND_API void XW_CDECL kroSound_SetNumStreams(const char *name, int count);
XWSOUND_API void XW_CDECL kroSound_SetLooped(const char *name, int looped);
XWSOUND_API void XW_CDECL kroSound_SetCrossed(const char *name, int crossed);
XWSOUND_API void XW_CDECL kroSound_Set3D(const char *name, int is3D);
XWSOUND_API void XW_CDECL kroSound_SetFrequency(const char *name, int frequency);
XWSOUND_API void XW_CDECL kroSound_SetDistances(const char *name, float minDistance, float maxDistance);

XWSOUND_API void XW_CDECL kroSound_DeleteSound(SoundHandle sound);
XWSOUND_API int32_t XW_CDECL kroSound_LoginSound(SoundHandle sound);
XWSOUND_API int32_t XW_CDECL kroSound_LogoutSound(SoundHandle sound);
XWSOUND_API int32_t XW_CDECL kroSound_PlaySound(SoundHandle sound, const Vector3 *position, int loops);
XWSOUND_API void XW_CDECL kroSound_Enable3DPlay(int enable);
XWSOUND_API void XW_CDECL kroSound_SetSoundMinMaxDistances(SoundHandle sound, float minDistance,
                                                           float maxDistance);

XWSOUND_API StreamHandle XW_CDECL kroSound_QueryStream(SoundHandle sound, void **extra, uint32_t flags);
XWSOUND_API int32_t XW_CDECL kroSound_PlayStream(StreamHandle stream);
XWSOUND_API int32_t XW_CDECL kroSound_StopStream(StreamHandle stream);
XWSOUND_API int32_t XW_CDECL kroSound_PauseStream(StreamHandle stream);
XWSOUND_API int32_t XW_CDECL kroSound_ResumeStream(StreamHandle stream);
XWSOUND_API int32_t XW_CDECL kroSound_SetStreamVolume2(StreamHandle stream, int volume);
XWSOUND_API int32_t XW_CDECL kroSound_SetStreamPosition(StreamHandle stream, const Vector3 *position);
XWSOUND_API void XW_CDECL kroSound_ReleaseStream(StreamHandle stream);

XWSOUND_API int32_t XW_CDECL kroSound_SetEarsPosition(const Vector3 *position, const Vector3 *forward,
                                                      const Vector3 *up);
XWSOUND_API void XW_CDECL kroSound_Update(void);

#ifdef __cplusplus
}
#endif
#endif
