/* Example: saving the registry's records with a saved game and putting them back in the next
   session, so that every saved sound gets its saved sound id when the game registers it. */
#include <string.h>
#include <kroZorvSound.h>
#include "examples.h"

/* Copies the records out: the pointers the module returns are valid only until the next
   registration, so the records are copied at once. Returns how many were saved. */
int SaveSoundRecords(SoundRec_Struct *out, int capacity) {
    int count = kroZorvSound_GetNumSounds();
    int i;
    if (count > capacity) return -1;
    for (i = 0; i < count; ++i) memcpy(&out[i], kroZorvSound_GetSoundRec(i), sizeof out[i]);
    return count;
}

/* Call right after kroZorvSound_Initialize, before anything else is registered, with records
   whose file specifications differ from one another (ignoring case). Afterwards every saved
   record is at its saved position without an engine sound and without a holder; the game's
   next registration of its file specification and class makes the engine sound under the
   saved name and returns the saved sound id. Returns 0 when the first sound's files are
   missing (nothing can be placed then), else 1. */
int RestoreSoundRecords(const SoundRec_Struct *saved, int count) {
    int i;
    if (count == 0) return 1;
    /* Records are placed only over positions that exist: registering the first saved sound
       opens position 0, and releasing it at once leaves no engine sound behind. */
    if (kroZorvSound_RegisterSound(saved[0].fileName, (KROZORVSOUND_CLASS)saved[0].soundClass) != 1)
        return 0;
    kroZorvSound_UnregisterSound(1);
    /* A record with a file specification the registry does not hold is appended: this opens
       the other positions. */
    for (i = 1; i < count; ++i) kroZorvSound_SetSoundRec(0, &saved[i]);
    /* Each record to its own position, in ascending order: later placements leave the
       positions already placed alone. */
    for (i = 0; i < count; ++i) kroZorvSound_SetSoundRec(i, &saved[i]);
    /* An appended record comes with one holder; releasing it leaves the game's own
       registration as the only holder, whose release then deletes the engine sound. */
    for (i = 1; i <= count; ++i) kroZorvSound_UnregisterSound(i);
    return 1;
}
