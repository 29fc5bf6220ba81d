/* The scene as a plain program renders it on OpenAL Soft alone: a loopback device in the
   engine's output format, one buffer per sound file, one source per voice, a WAV file out. */
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>

#include "instructionCounts.h"
#include "renderBench.h"

using zorvbench::CountEnd;
using zorvbench::CountStart;

namespace renderbench {

namespace {

/* Owns what one plain render opens, and closes it in the reverse order. */
struct PlainOutput {
    ALCdevice *device = nullptr;
    ALCcontext *context = nullptr;
    std::vector<ALuint> buffers;
    std::vector<ALuint> sources;
    SNDFILE *wav = nullptr;

    // Runs on each return from RenderPlain, early ones included. Sources go first because a buffer
    // attached to a source cannot be deleted, and both need the context to be current. The context
    // is released before it is destroyed, and the device can close only once it has no context.
    ~PlainOutput() {
        if (!sources.empty()) {
            alSourceStopv(ALsizei(sources.size()), sources.data());
            alDeleteSources(ALsizei(sources.size()), sources.data());
        }
        if (!buffers.empty()) alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
        if (context != nullptr) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device != nullptr) alcCloseDevice(device);
        // Closing completes the WAV header.
        if (wav != nullptr) sf_close(wav);
    }
};

// Only marks the result; the PlainOutput of the caller does the cleaning up.
RenderTiming Fail(RenderTiming t, const std::string &why) {
    t.ok = false;
    t.problem = why;
    return t;
}

/* A mono file as a 32-bit float buffer; 0 when it cannot be read. */
ALuint LoadBuffer(const std::string &path) {
    SF_INFO info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    // Sized by the file's own channel count, so a file that is not mono is read within bounds and
    // refused afterwards.
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (info.channels != 1 || got != info.frames) return 0;
    ALuint buffer = 0;
    // Clears any older error, so that the test below speaks only of the two calls that follow.
    alGetError();
    alGenBuffers(1, &buffer);
    // OpenAL copies the data, so `samples` may go when the function returns.
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, samples.data(), ALsizei(got * sizeof(float)),
                 info.samplerate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

} // namespace

// Renders the voices from `first` up to the end of the scene, so `first` must lie between 0 and
// scene.voices. `blockMs` is how much audio one render call asks for.
RenderTiming RenderPlain(const Scene &scene, int first, int blockMs, const std::string &wav,
                         const std::string &region) {
    RenderTiming t;
    PlainOutput out;
    const int voices = scene.voices - first;
    const double setupStart = WallSeconds();
    // With 20 ms frames, blocks of 1, 2, 4, 5, 10 or 20 ms pass and 3 ms is refused. Testing for
    // zero first keeps the remainder from dividing by zero.
    if (blockMs <= 0 || kFrameMs % blockMs != 0) return Fail(t, "blocks do not divide a frame");
    // A loopback device renders only when asked, so the scene runs as fast as the processor allows
    // and not in real time.
    out.device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (out.device == nullptr) return Fail(t, "no loopback device");
    /* Stereo float without HRTF or limiter, with a source for every voice. */
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,            kRate,
                            ALC_HRTF_SOFT,            ALC_FALSE,
                            ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                            ALC_MONO_SOURCES,         std::max(voices, 1),
                            0};
    out.context = alcCreateContext(out.device, attrs);
    if (out.context == nullptr || !alcMakeContextCurrent(out.context))
        return Fail(t, "no context on the loopback device");
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    for (const std::string &file : scene.soundFiles) {
        const ALuint buffer = LoadBuffer(file);
        if (buffer == 0) return Fail(t, "cannot load " + file);
        out.buffers.push_back(buffer);
    }
    // Sized before the call that fills it. If that call fails the names stay 0, and OpenAL rejects
    // them in the destructor with no effect.
    out.sources.resize(size_t(voices));
    alGetError();
    alGenSources(ALsizei(voices), out.sources.data());
    if (alGetError() != AL_NO_ERROR) return Fail(t, "the device gives fewer sources than voices");
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = 2;
    /* The same variant as the engine writes: RF64, which libsndfile makes a plain WAV at
       closing, with the peak chunk libsndfile keeps for it (the engine blanks its contents
       after closing, which leaves the file's size and samples as here). */
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    out.wav = sf_open(wav.c_str(), SFM_WRITE, &info);
    if (out.wav == nullptr) return Fail(t, "cannot write " + wav);
    sf_command(out.wav, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // At 48 kHz and 20 ms these are 960 and 48 samples.
    const int frameFrames = kRate / 1000 * kFrameMs, tick = kRate / 1000;
    const int blockFrames = kRate / 1000 * blockMs;
    // Large enough for each request below: a tick is 1 ms and a block is never shorter than that.
    std::vector<float> block(size_t(blockFrames) * 2);
    t.setupWallSeconds = WallSeconds() - setupStart;

    CountStart();
    const double wallStart = WallSeconds(), cpuStart = CpuSeconds();
    for (int v = 0; v < voices; ++v) {
        // `i` numbers the voice within the whole scene and `v` within this render; positions and
        // buffers go by `i`, sources by `v`. All sound files were loaded even when `first` skips
        // some, so the buffer index stays right.
        const int i = first + v;
        const ALuint source = out.sources[size_t(v)];
        const Position &p = scene.engine[size_t(i)];
        alSourcei(source, AL_BUFFER, ALint(out.buffers[size_t(i / kVoicesPerSound)]));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcef(source, AL_REFERENCE_DISTANCE, kReferenceDistance);
        alSourcef(source, AL_MAX_DISTANCE, kMaxDistance);
        alSource3f(source, AL_POSITION, p.x, p.y, p.z);
        alSourcePlay(source);
    }
    for (int f = 0; f < scene.frames; ++f) {
        // The listener is touched only in frames where the scene says a move was applied;
        // otherwise the last position and orientation hold.
        const bool moved = scene.moving && scene.listenerApplied[size_t(f)];
        if (moved) {
            const Ears &e = scene.engineEars[size_t(f)];
            alListener3f(AL_POSITION, e.position.x, e.position.y, e.position.z);
            // OpenAL takes the forward vector first and the up vector after it.
            const ALfloat at[6] = {e.forward.x, e.forward.y, e.forward.z, e.up.x, e.up.y, e.up.z};
            alListenerfv(AL_ORIENTATION, at);
        }
        for (int done = 0; done < frameFrames;) {
            // A frame with a move begins with a single tick and goes on in blocks, the last one
            // cut to fit. With 5 ms blocks that is 48, 240, 240, 240 and 192 samples, 960 in all;
            // without a move it is four blocks of 240.
            const int n = std::min(moved && done == 0 ? tick : blockFrames, frameFrames - done);
            alcRenderSamplesSOFT(out.device, block.data(), ALCsizei(n));
            // Writing the file is part of the timed and counted work.
            sf_writef_float(out.wav, block.data(), sf_count_t(n));
            done += n;
        }
    }
    t.sceneCpuSeconds = CpuSeconds() - cpuStart;
    t.sceneWallSeconds = WallSeconds() - wallStart;
    CountEnd(region);

    // The sources loop, so each one that started should still be playing; the count shows how many
    // voices really sounded. It is taken outside the timed region.
    for (ALuint source : out.sources) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) ++t.played;
    }
    t.ok = true;
    return t;
}

} // namespace renderbench
