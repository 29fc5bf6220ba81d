/* A host built in Microsoft's ABI that links the installed import libraries (xwSound2.lib,
   xwKernel.lib, the recording xwSound.lib) and calls the module directly. */
#include "msvcHost.h"

void __cdecl HostMain(void) {
    HostApi api;
    api.Initialize = kroZorvSound_Initialize;
    api.Finalize = kroZorvSound_Finalize;
    api.GetModuleEnabled = kroZorvSound_GetModuleEnabled;
    api.RegisterSound = kroZorvSound_RegisterSound;
    api.UnregisterSound = kroZorvSound_UnregisterSound;
    api.LoadSound = kroZorvSound_LoadSound;
    api.PlaySound = kroZorvSound_PlaySound;
    api.SetSoundMinMaxDistances = kroZorvSound_SetSoundMinMaxDistances;
    api.Update = kroZorvSound_Update;
    api.ExecuteCommand = kroConsole_ExecuteCommand;
    api.ClearCalls = xwRec_ClearCalls;
    api.CallCount = xwRec_CallCount;
    api.FormatCall = xwRec_FormatCall;
    api.LiveSounds = xwRec_LiveSounds;
    ExitProcess((unsigned int)RunScenario(&api, "linked host"));
}
