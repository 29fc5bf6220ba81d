/* A host that reports which libxwSound.so the dynamic loader mapped beneath the module, built
   as the guide's recipes build a host: PROBE_ENGINE_CALLS 0 calls no engine function of its
   own, 1 drives the recording engine's controls, 2 renders through the reference engine's. */
#include <stdio.h>
#include <string.h>

#include <kroZorvSound.h>
#if PROBE_ENGINE_CALLS == 1
#include <xwSoundRecorder.h>
#elif PROBE_ENGINE_CALLS == 2
#include <xwSoundReference.h>
#endif

/* Prints every distinct mapped file whose name is libxwSound.so; returns how many there are. */
static int ReportEngines(void) {
    char line[4096], seen[4][1024];
    int count = 0, i;
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL) {
        perror("/proc/self/maps");
        return -1;
    }
    while (fgets(line, sizeof line, maps) != NULL) {
        char *path = strchr(line, '/');
        size_t length;
        const char *name;
        if (path == NULL) continue;
        length = strcspn(path, "\n");
        path[length] = '\0';
        name = strrchr(path, '/') + 1;
        if (strcmp(name, "libxwSound.so") != 0) continue;
        for (i = 0; i < count && strcmp(seen[i], path) != 0; ++i) {}
        if (i < count || count == 4 || length >= sizeof seen[0]) continue;
        strcpy(seen[count++], path);
        printf("engine: %s\n", path);
    }
    fclose(maps);
    return count;
}

int main(int argc, char **argv) {
    int engines;
    (void)argc;
    (void)argv;
    /* The module is needed by the host, and with it the engine it was linked against. */
    if (kroZorvSound_GetModuleEnabled() != 1) return 1;
#if PROBE_ENGINE_CALLS == 1
    if (kroZorvSound_Initialize(NULL) != KROZORVSOUND_OK) return 1;
    if (xwRec_CallCount() < 1 || strncmp(xwRec_FormatCall(0), "Initialize(", 11) != 0) {
        fprintf(stderr, "the recording engine did not journal the start\n");
        return 1;
    }
    kroZorvSound_Finalize();
#elif PROBE_ENGINE_CALLS == 2
    if (argc < 2 || xwRef_SetOfflineOutput(argv[1], 0) != KROSOUND_OK) return 1;
    if (kroZorvSound_Initialize(NULL) != KROSOUND_OK || xwRef_IsOffline() != 1 ||
        xwRef_Wait(10) != KROSOUND_OK) {
        fprintf(stderr, "offline start failed: %s\n", xwRef_LastError());
        return 1;
    }
    kroZorvSound_Finalize();
#endif
    engines = ReportEngines();
    if (engines != 1) {
        fprintf(stderr, "%d engines mapped, expected one\n", engines);
        return 1;
    }
    return 0;
}
