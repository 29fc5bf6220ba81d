/* Example: a whole host that renders offline into a WAV file on the reference engine, with no
   sound card: a looped sound stands to the listener's right and the listener walks past it,
   so over three seconds the sound moves from the right ear to the left. */
#include <stdio.h>
#include <kroZorvSound.h>
#include <xwSoundReference.h>

static int Fail(const char *what) {
    fprintf(stderr, "%s failed: %s\n", what, xwRef_LastError()); /* the engine's own words */
    return 1;
}

int main(int argc, char **argv) {
    const float sound[3] = {48.0f, 0.0f, 0.0f}; /* world units: 4 engine units to the right */
    const float forward[3] = {0.0f, 0.0f, -1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    int id, ms;
    if (argc != 3) {
        fprintf(stderr, "usage: %s DIRECTORY/SOUND.wav OUT.wav\n", argv[0]);
        return 2;
    }
    /* Before the engine starts: render into the file, 48000 frames a second, no device. */
    if (xwRef_SetOfflineOutput(argv[2], 48000) != KROSOUND_OK) return Fail("choosing the output");
    if (kroZorvSound_Initialize(NULL) != KROZORVSOUND_OK) return Fail("starting the engine");

    id = kroZorvSound_RegisterSound(argv[1], KROZORVSOUND_CLASS_12); /* positional, looped */
    if (id <= 0) {
        fprintf(stderr, "%s: no such sound\n", argv[1]);
        kroZorvSound_Finalize();
        return 1;
    }
    kroZorvSound_LoadSound(id);
    kroZorvSound_PlaySound(id, sound);

    /* Three seconds, one frame of the host every 20 ms: the listener moves from the origin to
       twice the sound's distance along +x, facing -z, and time passes into the file. */
    for (ms = 0; ms < 3000; ms += 20) {
        const float eye[3] = {96.0f * (float)ms / 3000.0f, 0.0f, 0.0f};
        kroZorvSound_Update(eye, forward, up);
        if (xwRef_Wait(20) != KROSOUND_OK) return Fail("rendering");
    }
    printf("rendered %.2f s into %s\n", (double)xwRef_RenderedFrames() / xwRef_SampleRate(), argv[2]);

    kroZorvSound_UnregisterSound(id);
    kroZorvSound_Finalize(); /* completes the WAV file */
    return 0;
}
