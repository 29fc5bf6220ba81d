/* A host built in Microsoft's ABI that loads xwSound2.dll at run time, looks up every one of
   its 25 exports by name and runs the scenario through what it found. */
#include "msvcHost.h"

/* Every name must resolve, although the scenario calls only nine of them; the other sixteen are
   looked up just to prove that they are exported. */
static const char *const exportNames[] = {
    "kroZorvSound_Initialize", "kroZorvSound_Finalize", "kroZorvSound_GetModuleEnabled",
    "kroZorvSound_RegisterSound", "kroZorvSound_UnregisterSound", "kroZorvSound_GetNumSounds",
    "kroZorvSound_SetNumSounds", "kroZorvSound_GetSoundRec", "kroZorvSound_GetSoundRec_byFileName",
    "kroZorvSound_SetSoundRec", "kroZorvSound_IsSoundLocal", "kroZorvSound_LoadSound",
    "kroZorvSound_UnloadSound", "kroZorvSound_PlaySound", "kroZorvSound_SetSoundMinMaxDistances",
    "kroZorvSound_QueryStream", "kroZorvSound_PlayStream", "kroZorvSound_StopStream",
    "kroZorvSound_PauseStream", "kroZorvSound_ResumeStream", "kroZorvSound_SetStreamVolume",
    "kroZorvSound_SetStreamPosition", "kroZorvSound_SetStreamVelocity", "kroZorvSound_ReleaseStream",
    "kroZorvSound_Update"};

/* A missing name is printed and counted but does not end the program, so one run lists all that
   are absent. A module that failed to load is handled the same way: each lookup in it counts as a
   failure. */
static void *Find(void *module, const char *name) {
    void *found = module != 0 ? GetProcAddress(module, name) : 0;
    if (found == 0) {
        Print("FAILED: no export ");
        Print(name);
        Print("\n");
        ++failures;
    }
    return found;
}

void __cdecl HostMain(void) {
    HostApi api;
    void *module = LoadLibraryA("xwSound2.dll");
    /* loaded with the module, beside it */
    void *kernel = LoadLibraryA("xwKernel.dll");
    /* The console command and the xwRec_ functions are exported by these two libraries and not by
       the module, so they need handles of their own. LoadLibraryA returns the existing handle of a
       library that is already mapped. */
    void *engine = LoadLibraryA("xwSound.dll");
    unsigned i;
    Check(module != 0, "LoadLibraryA(\"xwSound2.dll\")");
    /* This pass only checks, and its results are dropped. The needed functions are looked up again
       below. */
    for (i = 0; i < sizeof exportNames / sizeof exportNames[0]; ++i) Find(module, exportNames[i]);
    if (failures != 0) ExitProcess(1);

    *(void **)&api.Initialize = Find(module, "kroZorvSound_Initialize");
    *(void **)&api.Finalize = Find(module, "kroZorvSound_Finalize");
    *(void **)&api.GetModuleEnabled = Find(module, "kroZorvSound_GetModuleEnabled");
    *(void **)&api.RegisterSound = Find(module, "kroZorvSound_RegisterSound");
    *(void **)&api.UnregisterSound = Find(module, "kroZorvSound_UnregisterSound");
    *(void **)&api.LoadSound = Find(module, "kroZorvSound_LoadSound");
    *(void **)&api.PlaySound = Find(module, "kroZorvSound_PlaySound");
    *(void **)&api.SetSoundMinMaxDistances = Find(module, "kroZorvSound_SetSoundMinMaxDistances");
    *(void **)&api.Update = Find(module, "kroZorvSound_Update");
    *(void **)&api.ExecuteCommand = Find(kernel, "kroConsole_ExecuteCommand");
    *(void **)&api.ClearCalls = Find(engine, "xwRec_ClearCalls");
    *(void **)&api.CallCount = Find(engine, "xwRec_CallCount");
    *(void **)&api.FormatCall = Find(engine, "xwRec_FormatCall");
    *(void **)&api.LiveSounds = Find(engine, "xwRec_LiveSounds");
    /* Checked a second time because the kernel and engine functions were not part of the first
       pass. Without it RunScenario could call through a null pointer. */
    if (failures != 0) ExitProcess(1);
    /* The scenario's result becomes the exit code of the process. */
    ExitProcess((unsigned int)RunScenario(&api, "run-time loading host"));
}
