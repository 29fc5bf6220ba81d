/* Control of the checking engine: a build of xwSound for the fuzz targets that checks every
   argument the module hands it against the engine contract and stops the process on a breach. */
#ifndef CHECKINGENGINE_H
#define CHECKINGENGINE_H

#include <stdint.h>
#include "xwSound.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every sound and every answer; handles made before stay recognisable. */
XWSOUND_API void xwCheck_Reset(void);
/* Number of engine calls since the last reset. */
XWSOUND_API int64_t xwCheck_CallCount(void);
/* Number of engine sounds created and not deleted. */
XWSOUND_API int32_t xwCheck_LiveSounds(void);
/* Answers: the status of kroSound_Initialize, and whether kroSound_FindSound fails. */
XWSOUND_API void xwCheck_SetInitializeStatus(int32_t status);
XWSOUND_API void xwCheck_SetFindFails(int fails);
/* Number of kroSound_DeleteSound calls, and the handle of the last one. */
XWSOUND_API int64_t xwCheck_DeleteCount(void);
XWSOUND_API SoundHandle xwCheck_LastDeleted(void);
/* Number of kroSound_AddFile calls. */
XWSOUND_API int64_t xwCheck_AddFileCount(void);

#ifdef __cplusplus
}
#endif
#endif
