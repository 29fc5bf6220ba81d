/* Example: muting the world's sounds through the console command that the module registers,
   as a console line or an options menu would. */
#include <kroZorvSound.h>
#include <xwKernel.h>
#include "examples.h"

void MuteWorld(int mute) {
    kroConsole_ExecuteCommand("zorvsound:enablemodule", mute ? "0" : "1");
}

int IsWorldMuted(void) {
    return kroZorvSound_GetModuleEnabled() == 0;
}
