/* A tiny C host built against an installed xwSound2: it registers a sound on a file it
   creates, loads and plays it on the recording engine and checks what the engine was asked. */
#include <stdio.h>
#include <string.h>

#include <kroZorvSound.h>
#include <xwKernel.h>
#include <xwSoundRecorder.h>

static int failures = 0;

static void Check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void CheckCall(int index, const char *expected) {
    const char *actual = index < xwRec_CallCount() ? xwRec_FormatCall(index) : "(no call)";
    if (strcmp(actual, expected) != 0) {
        fprintf(stderr, "FAILED: engine call %d is %s, expected %s\n", index, actual, expected);
        ++failures;
    }
}

int main(int argc, char **argv) {
    char file[512], spec[512];
    FILE *f;
    int id;
    const float position[3] = {12.0f, -24.0f, 36.0f};

    if (argc != 2) {
        fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    snprintf(file, sizeof file, "%s/door.wav", argv[1]);
    f = fopen(file, "wb");
    if (f == NULL || fputs("RIFF", f) < 0 || fclose(f) != 0) {
        perror(file);
        return 2;
    }
    /* The second alternative does not exist; registration keeps the first. */
    snprintf(spec, sizeof spec, "%s/door.wav;creak.wav", argv[1]);

    Check(kroZorvSound_Initialize(NULL) == KROZORVSOUND_OK, "initialise");
    id = kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS_8);
    Check(id == 1, "first registration returns sound id 1");
    Check(kroZorvSound_GetNumSounds() == 1, "one sound registered");

    xwRec_ClearCalls();
    kroZorvSound_LoadSound(id);
    kroZorvSound_PlaySound(id, position);
    CheckCall(0, "LoginSound(#ZorvSound001)");
    CheckCall(1, "SetFrequency(ZorvSound001, 100)");
    CheckCall(2, "SetDistances(ZorvSound001, 30, 800)");
    CheckCall(3, "PlaySound(#ZorvSound001, (1, -2, 3), -1)");
    Check(xwRec_CallCount() == 4, "four engine calls for load and play");

    /* Switched off through the console, playing reaches the engine no more. */
    kroConsole_ExecuteCommand("zorvsound:enablemodule", "0");
    xwRec_ClearCalls();
    kroZorvSound_PlaySound(id, position);
    Check(xwRec_CallCount() == 0, "no engine call while switched off");
    kroConsole_ExecuteCommand("zorvsound:enablemodule", "1");

    kroZorvSound_UnregisterSound(id);
    Check(xwRec_LiveSounds() == 0, "release deletes the engine sound");
    Check(kroZorvSound_Finalize() == KROZORVSOUND_OK, "finalise");

    if (failures == 0) printf("host: registered, played and released a sound\n");
    return failures == 0 ? 0 : 1;
}
