/* Fuzz target of the reference engine's reading of sound files: the input's bytes as a sound file
   through login, a looped play, a pause and resume of a stream and a short offline render. The
   render must hold only finite samples within full scale, and decoded memory stay under its cap. */
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "xwSoundReference.h"

namespace {

/* Small enough that a file decoding beyond it meets the refusal. */
constexpr int64_t kDecodedLimit = 4 << 20;

std::string scratch;

void Check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "media_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/media_fuzz-XXXXXX";
    Check(mkdtemp(&pattern[0]) != nullptr, "no scratch directory");
    scratch = pattern;
    atexit([] {
        unlink((scratch + "/input").c_str());
        unlink((scratch + "/out.wav").c_str());
        rmdir(scratch.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input = scratch + "/input", output = scratch + "/out.wav";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    /* Inputs of odd length are streamed from disk, the others decoded whole. */
    xwRef_SetStreamingThreshold(size % 2 == 1 ? 1 : 0);
    xwRef_SetDecodedLimit(kDecodedLimit);
    xwRef_SetVoiceLimit(4);
    Check(xwRef_SetOfflineOutput(output.c_str(), 8000) == KROSOUND_OK, "offline output refused");
    Check(kroSound_Initialize(nullptr, 0) == KROSOUND_OK, "engine does not start");
    kroSound_CreateNewSound("input");
    kroSound_AddFile("input", input.c_str());
    kroSound_SetLooped("input", 1);
    SoundHandle sound = nullptr;
    kroSound_FindSound("input", &sound);
    if (kroSound_LoginSound(sound) == KROSOUND_OK) {
        Check(xwRef_DecodedBytes() <= kDecodedLimit, "decoded memory beyond the cap");
        kroSound_SetFrequency("input", 150);
        kroSound_PlaySound(sound, nullptr, -1);
        StreamHandle stream = kroSound_QueryStream(sound, nullptr, 0);
        kroSound_PlayStream(stream);
        xwRef_Wait(20);
        kroSound_PauseStream(stream);
        kroSound_SetFrequency("input", 1000);
        xwRef_Wait(10);
        kroSound_ResumeStream(stream);
        xwRef_Wait(20);
        kroSound_ReleaseStream(stream);
    }
    kroSound_Finalize();
    Check(xwRef_DecodedBytes() == 0 && xwRef_StreamBufferBytes() == 0, "audio left after finalising");

    SF_INFO info = {};
    SNDFILE *render = sf_open(output.c_str(), SFM_READ, &info);
    Check(render != nullptr, "the render cannot be read");
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(render, samples.data(), info.frames);
    sf_close(render);
    /* Two voices of at most full scale each. */
    for (float x : samples) Check(std::isfinite(x) && std::fabs(x) <= 2.0f * KROSOUND_SAMPLE_CEILING,
                                  "a rendered sample is not finite or beyond the ceiling");
    return 0;
}
