/* Example: a stream of a registered sound, started at a place with a volume, moved while it
   plays, then stopped and given back to the engine. */
#include <stddef.h>
#include <kroZorvSound.h>
#include "examples.h"

void *StartAmbience(int soundId, const float where[3], int volume) {
    void *stream = kroZorvSound_QueryStream(soundId, 0);
    if (stream == NULL) return NULL; /* the engine had no stream to give */
    kroZorvSound_SetStreamPosition(stream, where);
    kroZorvSound_SetStreamVolume(stream, volume);
    kroZorvSound_PlayStream(stream);
    return stream;
}

void MoveAmbience(void *stream, const float where[3]) {
    kroZorvSound_SetStreamPosition(stream, where);
}

void StopAmbience(void *stream) {
    kroZorvSound_StopStream(stream);
    kroZorvSound_ReleaseStream(stream); /* the module keeps no streams: the host releases each */
}
