/* Example: starting the module with the engine beneath it when the host's audio starts, and
   stopping both when it ends. */
#include <kroZorvSound.h>
#include "examples.h"

int StartSound(HWND window) {
    int32_t status = kroZorvSound_Initialize(window);
    if (status < 0) return 0; /* the engine's own negative status; nothing was started */
    return 1;
}

void StopSound(void) {
    /* Deletes every engine sound, forgets every registration, finalises the engine.
       Sound ids start again from 1 after the next kroZorvSound_Initialize. */
    kroZorvSound_Finalize();
}
