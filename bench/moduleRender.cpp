/* The scene as a host plays it through the module: the reference engine set to render offline,
   one registration and load per sound file, one play per voice, one update per frame. */
#include <cstdint>

#include "instructionCounts.h"
#include "kroZorvSound.h"
#include "renderBench.h"
#include "xwSoundReference.h"

using zorvbench::CountEnd;
using zorvbench::CountStart;

namespace renderbench {

namespace {

/* The looped positional class of twenty voices a sound. */
constexpr KROZORVSOUND_CLASS kSceneClass = KROZORVSOUND_CLASS_12;

// Each failing return of the render goes through here, so the module is finalised and the offline
// output reset before the caller goes on. `t` is taken by value and keeps the timings gathered so
// far.
RenderTiming Fail(RenderTiming t, const std::string &why) {
    kroZorvSound_Finalize();
    xwRef_SetOfflineOutput(nullptr, 0);
    t.ok = false;
    t.problem = why;
    return t;
}

} // namespace

RenderTiming RenderThroughModule(const Scene &scene, const std::string &wav, const std::string &region) {
    RenderTiming t;
    const double setupStart = WallSeconds();
    if (xwRef_SetOfflineOutput(wav.c_str(), kRate) != KROSOUND_OK)
        return Fail(t, "the engine refuses the offline output");
    if (kroZorvSound_Initialize(reinterpret_cast<HWND>(uintptr_t(0x1234))) != KROZORVSOUND_OK)
        return Fail(t, std::string("the module does not initialise: ") + xwRef_LastError());
    std::vector<int> ids;
    for (const std::string &file : scene.soundFiles) {
        const int id = kroZorvSound_RegisterSound(file.c_str(), kSceneClass);
        if (id <= 0) return Fail(t, "registration of " + file + " failed");
        // Loading belongs to the set-up, which keeps it out of the counted region and the scene
        // times.
        kroZorvSound_LoadSound(id);
        ids.push_back(id);
    }
    t.setupWallSeconds = WallSeconds() - setupStart;

    CountStart();
    const double wallStart = WallSeconds(), cpuStart = CpuSeconds();
    // Voices share sounds in consecutive groups: with 20 voices a sound, voices 0 to 19 play
    // ids[0] and 20 to 39 play ids[1]. The scene needs enough sound files for its last voice.
    for (int i = 0; i < scene.voices; ++i)
        kroZorvSound_PlaySound(ids[size_t(i / kVoicesPerSound)], &scene.world[size_t(i)]);
    for (int f = 0; f < scene.frames; ++f) {
        const Ears &e = scene.worldEars[size_t(f)];
        kroZorvSound_Update(&e.position, &e.forward, &e.up);
        xwRef_Wait(kFrameMs);
    }
    t.sceneCpuSeconds = CpuSeconds() - cpuStart;
    t.sceneWallSeconds = WallSeconds() - wallStart;
    CountEnd(region);

    // Read while the module is still running, as finalising ends the voices.
    t.played = xwRef_PlayingVoices();
    t.sourceLimit = xwRef_SourceLimit();
    // At 48 kHz and 20 ms a frame is 960 samples long, so 500 frames must give 480,000. Any other
    // total fails the render, because its time would not stand for the whole scene.
    const int64_t expectedFrames = int64_t(scene.frames) * (kRate / 1000 * kFrameMs);
    if (xwRef_RenderedFrames() != expectedFrames)
        return Fail(t, "the engine rendered " + std::to_string(xwRef_RenderedFrames()) +
                           " frames of " + std::to_string(expectedFrames));
    kroZorvSound_Finalize();
    xwRef_SetOfflineOutput(nullptr, 0);
    t.ok = true;
    return t;
}

} // namespace renderbench
