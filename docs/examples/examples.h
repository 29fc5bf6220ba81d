/* The functions of the guide's examples, as a host would declare them for the rest of its
   code: start and stop, one sound, an ambience stream, the listener, muting, saving records. */
#ifndef EXAMPLES_H
#define EXAMPLES_H

#include <kroZorvSound.h>

#ifdef __cplusplus
extern "C" {
#endif

int StartSound(HWND window);
void StopSound(void);

int LoadDoorSound(void);
void PlayDoorSound(const float where[3]);
void PlayDoorSoundEverywhere(void);
void ReleaseDoorSound(void);

void *StartAmbience(int soundId, const float where[3], int volume);
void MoveAmbience(void *stream, const float where[3]);
void StopAmbience(void *stream);

void UpdateListener(const float eye[3], const float forward[3], const float up[3]);

void MuteWorld(int mute);
int IsWorldMuted(void);

int SaveSoundRecords(SoundRec_Struct *out, int capacity);
int RestoreSoundRecords(const SoundRec_Struct *saved, int count);

#ifdef __cplusplus
}
#endif
#endif
