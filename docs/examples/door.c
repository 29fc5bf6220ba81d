/* Example: one sound through its whole life. Registered from two alternative files, loaded,
   played at a world position and without one, then released. */
#include <stddef.h>
#include <kroZorvSound.h>
#include "examples.h"

static int doorSound = 0;

int LoadDoorSound(void) {
    /* A directory, then alternatives separated by ";"; those that exist are kept. */
    doorSound = kroZorvSound_RegisterSound("sounds/door.wav;door_heavy.wav", KROZORVSOUND_CLASS_3);
    if (doorSound <= 0) { /* 0: nothing found; negative: the engine failed */
        doorSound = 0;
        return 0;
    }
    kroZorvSound_LoadSound(doorSound); /* login, then the class's frequency and distances */
    return doorSound;
}

void PlayDoorSound(const float where[3]) {
    kroZorvSound_PlaySound(doorSound, where); /* world units; the module scales them */
}

void PlayDoorSoundEverywhere(void) {
    kroZorvSound_PlaySound(doorSound, NULL); /* no position: played without 3D placement */
}

void ReleaseDoorSound(void) {
    kroZorvSound_UnloadSound(doorSound);
    kroZorvSound_UnregisterSound(doorSound); /* the last holder's release deletes the engine sound */
    doorSound = 0;
}
