/* Control of the recording engine: a build of xwSound that records every call with its
   arguments, answers as a test sets it, and lets the test read back the whole sequence. */
#ifndef XWSOUNDRECORDER_H
#define XWSOUNDRECORDER_H

#include <stdint.h>
#include "xwSound.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One recorded call. Texts are copied at call time (cut to 1023 characters); vectors are
   copied when the pointer is non-null (hasVec[i] says which). */
typedef struct xwRec_Call {
    char function[40];   /* engine function name without the "kroSound_" prefix */
    char text[2][1024];  /* name, path */
    const void *ptr[2];  /* handles, streams, the window, the query's extra pointer */
    int hasPtrValue;     /* QueryStream: 1 when *extra could be read */
    const void *ptrValue; /* QueryStream: the value *extra held at the time of the call */
    int64_t ints[2];
    float floats[2];
    int hasVec[3];
    Vector3 vec[3];
    const void *textPtr[2]; /* the text pointers as passed (null when none) */
} xwRec_Call;

/* Clears the journal and the answers, and forgets every sound (handles stay unique). */
XWSOUND_API void XW_CDECL xwRec_Reset(void);
XWSOUND_API void XW_CDECL xwRec_ClearCalls(void);
XWSOUND_API int32_t XW_CDECL xwRec_CallCount(void);
/* XWREC_OK and *out filled, or XWREC_E_RANGE when out of range. */
XWSOUND_API int32_t XW_CDECL xwRec_GetCall(int32_t index, xwRec_Call *out);
/* One line per call in a fixed text form, e.g. "PlaySound(#ZorvSound001, (1, -2, 3), -1)";
   floats as "%.9g" (exact for 32-bit floats), sound handles as "#name" (names of deleted
   sounds too), null as "null", other pointers in hex. Returns a pointer valid until the next
   call of this function. */
XWSOUND_API const char *XW_CDECL xwRec_FormatCall(int32_t index);

/* The recording engine's own statuses; every other status is the one a test set. */
#define XWREC_OK 0
#define XWREC_E_NOTFOUND (-1) /* FindSound: no live sound of that name */
#define XWREC_E_RANGE (-1)    /* xwRec_GetCall: no call at that index */

/* Answers. Defaults: initialise 0, find 0 (a sound that was not created is not found:
   XWREC_E_NOTFOUND), login/logout/play/stream/ears 0, query-stream null. */
XWSOUND_API void XW_CDECL xwRec_SetInitializeStatus(int32_t status);
XWSOUND_API void XW_CDECL xwRec_SetFindStatus(int32_t status);
XWSOUND_API void XW_CDECL xwRec_SetStatus(int32_t status); /* every other status-returning call */
XWSOUND_API void XW_CDECL xwRec_SetQueryStreamResult(StreamHandle stream);

/* The handle the recorder made for `name` (live sounds only), or null. */
XWSOUND_API SoundHandle XW_CDECL xwRec_HandleOf(const char *name);
/* Number of live engine sounds. */
XWSOUND_API int32_t XW_CDECL xwRec_LiveSounds(void);

#ifdef __cplusplus
}
#endif
#endif
