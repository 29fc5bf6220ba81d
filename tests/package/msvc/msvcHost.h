/* What the hosts built in Microsoft's ABI share: the few system functions they call, declared
   here as no SDK is at hand, and the scenario each runs on the module and the recording
   engine through a table of the functions it needs. No C runtime: the entry is HostMain. */
#ifndef MSVCHOST_H
#define MSVCHOST_H

#include <kroZorvSound.h>
#include <xwKernel.h>
#include <xwSoundRecorder.h>

#define HOST_WINAPI __stdcall
__declspec(dllimport) void HOST_WINAPI ExitProcess(unsigned int code);
__declspec(dllimport) void *HOST_WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int HOST_WINAPI WriteFile(void *file, const void *data, unsigned long size,
                                                 unsigned long *written, void *overlapped);
__declspec(dllimport) void *HOST_WINAPI LoadLibraryA(const char *name);
__declspec(dllimport) void *HOST_WINAPI GetProcAddress(void *module, const char *name);

/* Compilers of this ABI reference it from any code that uses floating point. */
int _fltused = 0;

static int failures = 0;

static void Print(const char *text) {
    unsigned long length = 0, written;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static int Same(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

static void Check(int ok, const char *what) {
    if (ok) return;
    Print("FAILED: ");
    Print(what);
    Print("\n");
    ++failures;
}

/* The functions the scenario calls, as linked or as looked up. */
typedef struct HostApi {
    int32_t(XW_CDECL *Initialize)(HWND window);
    int32_t(XW_CDECL *Finalize)(void);
    int(XW_CDECL *GetModuleEnabled)(void);
    int(XW_CDECL *RegisterSound)(const char *fileSpec, KROZORVSOUND_CLASS soundClass);
    void(XW_CDECL *UnregisterSound)(int soundId);
    void(XW_CDECL *LoadSound)(int soundId);
    void(XW_CDECL *PlaySound)(int soundId, const void *position);
    void(XW_CDECL *SetSoundMinMaxDistances)(int soundId, float minDistance, float maxDistance);
    void(XW_CDECL *Update)(const void *position, const void *forward, const void *up);
    int32_t(XW_CDECL *ExecuteCommand)(const char *text, ...);
    void(XW_CDECL *ClearCalls)(void);
    int32_t(XW_CDECL *CallCount)(void);
    const char *(XW_CDECL *FormatCall)(int32_t index);
    int32_t(XW_CDECL *LiveSounds)(void);
} HostApi;

static void ExpectCalls(const HostApi *api, const char *const *expected, int count, const char *what) {
    int i;
    Check(api->CallCount() == count, what);
    for (i = 0; i < count && i < api->CallCount(); ++i) {
        if (Same(api->FormatCall(i), expected[i])) continue;
        Print("FAILED: ");
        Print(what);
        Print(": engine call ");
        Print(api->FormatCall(i));
        Print(", expected ");
        Print(expected[i]);
        Print("\n");
        ++failures;
    }
}

/* Registers a sound on the file the test made (sounds\door.wav), loads, plays, moves the
   listener, sets distances, switches playback off through the console and releases it, and
   checks every engine call. Returns the process's exit status. */
static int RunScenario(const HostApi *api, const char *name) {
    static const float position[3] = {12.0f, -24.0f, 36.0f};
    static const float forward[3] = {0.0f, 0.0f, 4.0f};
    static const float up[3] = {0.0f, 0.5f, 0.0f};
    static const char *const play[] = {"LoginSound(#ZorvSound001)", "SetFrequency(ZorvSound001, 100)",
                                       "SetDistances(ZorvSound001, 30, 800)",
                                       "PlaySound(#ZorvSound001, (1, -2, 3), -1)"};
    static const char *const listen[] = {"SetEarsPosition((1, -2, 3), (0, 0, 1), (0, 1, 0))", "Update()",
                                         "SetSoundMinMaxDistances(#ZorvSound001, 2, 10)"};
    int id;

    Check(api->Initialize(0) == KROZORVSOUND_OK, "initialise");
    Check(api->GetModuleEnabled() == 1, "switch on at start");
    id = api->RegisterSound("sounds\\door.wav;creak.wav", KROZORVSOUND_CLASS_8);
    Check(id == 1, "first registration returns sound id 1");

    api->ClearCalls();
    api->LoadSound(id);
    api->PlaySound(id, position);
    ExpectCalls(api, play, 4, "load and play");

    api->ClearCalls();
    api->Update(position, forward, up);
    api->SetSoundMinMaxDistances(id, 24.0f, 30.0f);
    ExpectCalls(api, listen, 3, "listener and distances");

    Check(api->ExecuteCommand("zorvsound:enablemodule", "0") == 0, "console command");
    Check(api->GetModuleEnabled() == 0, "switched off");
    api->ClearCalls();
    api->PlaySound(id, position);
    Check(api->CallCount() == 0, "no engine call while switched off");
    api->ExecuteCommand("zorvsound:enablemodule", "1");

    api->UnregisterSound(id);
    Check(api->LiveSounds() == 0, "release deletes the engine sound");
    Check(api->Finalize() == KROZORVSOUND_OK, "finalise");
    if (failures == 0) {
        Print(name);
        Print(": registered, played, moved and released a sound\n");
    }
    return failures == 0 ? 0 : 1;
}

#endif
