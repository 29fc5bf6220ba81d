/* Tests of the reference engine's bookkeeping, through its OpenAL calls: sounds found by name
   among many, the listener handed to OpenAL only when it changed, voice states asked only where
   needed, what each voice's source is given, which file and which voice a play takes, pausing
   and streams, and every OpenAL object given back at shut-down (offline); and a live engine
   that sleeps while nothing sounds. */
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engineHandshakes.h"
#include "renderSupport.h"
#include "xwSoundReference.h"

using namespace rendertest;

/* OpenAL calls seen by the engine. The program exports these, so the engine's calls reach
   them before OpenAL's own, and each forwards to OpenAL's. */
namespace {
int listenerCalls = 0;     /* alListener3f(AL_POSITION) and alListenerfv(AL_ORIENTATION) */
int sourceStateCalls = 0;  /* alGetSourcei(AL_SOURCE_STATE) */

/* Each value a source was given (alSourcei, alSourcef, alSource3f), in call order. */
struct SourceCall {
    ALuint source;
    ALenum param;
    ALint i;
    ALfloat f[3];
};
std::vector<SourceCall> sourceCalls;
std::vector<ALuint> played, paused, stopped; /* sources started, paused, stopped */
std::vector<ALuint> buffersMade;             /* in the order OpenAL gave them */
/* OpenAL objects made and not yet given back, over the whole program. */
long buffersHeld = 0, sourcesHeld = 0, contextsHeld = 0, devicesHeld = 0;
long renderCalls = 0; /* alcRenderSamplesSOFT */
/* Each source's queue of buffers, and the frames each buffer was given. */
std::map<ALuint, std::deque<ALuint>> queues;
std::map<ALuint, ALint> bufferFrames;
/* The engine's reads of sound files: blocks read, reads that found the end, rewinds. */
long fileReads = 0, fileReadsAtEnd = 0, fileRewinds = 0;

template <typename F>
F Next(const char *name) {
    void *f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) std::abort();
    return reinterpret_cast<F>(f);
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) void AL_APIENTRY alListener3f(ALenum param, ALfloat a, ALfloat b, ALfloat c) {
    static auto next = Next<void (*)(ALenum, ALfloat, ALfloat, ALfloat)>("alListener3f");
    if (param == AL_POSITION) ++listenerCalls;
    next(param, a, b, c);
}
__attribute__((visibility("default"))) void AL_APIENTRY alListenerfv(ALenum param, const ALfloat *values) {
    static auto next = Next<void (*)(ALenum, const ALfloat *)>("alListenerfv");
    if (param == AL_ORIENTATION) ++listenerCalls;
    next(param, values);
}
__attribute__((visibility("default"))) void AL_APIENTRY alGetSourcei(ALuint source, ALenum param, ALint *value) {
    static auto next = Next<void (*)(ALuint, ALenum, ALint *)>("alGetSourcei");
    if (param == AL_SOURCE_STATE) ++sourceStateCalls;
    next(source, param, value);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourcei(ALuint source, ALenum param, ALint value) {
    static auto next = Next<void (*)(ALuint, ALenum, ALint)>("alSourcei");
    sourceCalls.push_back({source, param, value, {0.0f, 0.0f, 0.0f}});
    next(source, param, value);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourcef(ALuint source, ALenum param, ALfloat value) {
    static auto next = Next<void (*)(ALuint, ALenum, ALfloat)>("alSourcef");
    sourceCalls.push_back({source, param, 0, {value, 0.0f, 0.0f}});
    next(source, param, value);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSource3f(ALuint source, ALenum param, ALfloat a, ALfloat b,
                                                                   ALfloat c) {
    static auto next = Next<void (*)(ALuint, ALenum, ALfloat, ALfloat, ALfloat)>("alSource3f");
    sourceCalls.push_back({source, param, 0, {a, b, c}});
    next(source, param, a, b, c);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourcePlay(ALuint source) {
    static auto next = Next<void (*)(ALuint)>("alSourcePlay");
    played.push_back(source);
    next(source);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourcePause(ALuint source) {
    static auto next = Next<void (*)(ALuint)>("alSourcePause");
    paused.push_back(source);
    next(source);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourceStop(ALuint source) {
    static auto next = Next<void (*)(ALuint)>("alSourceStop");
    stopped.push_back(source);
    next(source);
}
__attribute__((visibility("default"))) void AL_APIENTRY alGenBuffers(ALsizei n, ALuint *buffers) {
    static auto next = Next<void (*)(ALsizei, ALuint *)>("alGenBuffers");
    std::fill(buffers, buffers + std::max<ALsizei>(n, 0), 0u);
    next(n, buffers);
    for (ALsizei i = 0; i < n; ++i)
        if (buffers[i] != 0) {
            ++buffersHeld;
            buffersMade.push_back(buffers[i]);
        }
}
__attribute__((visibility("default"))) void AL_APIENTRY alDeleteBuffers(ALsizei n, const ALuint *buffers) {
    static auto next = Next<void (*)(ALsizei, const ALuint *)>("alDeleteBuffers");
    for (ALsizei i = 0; i < n; ++i) buffersHeld -= buffers[i] != 0 ? 1 : 0;
    next(n, buffers);
}
__attribute__((visibility("default"))) void AL_APIENTRY alGenSources(ALsizei n, ALuint *sources) {
    static auto next = Next<void (*)(ALsizei, ALuint *)>("alGenSources");
    std::fill(sources, sources + std::max<ALsizei>(n, 0), 0u);
    next(n, sources);
    for (ALsizei i = 0; i < n; ++i) sourcesHeld += sources[i] != 0 ? 1 : 0;
}
__attribute__((visibility("default"))) void AL_APIENTRY alDeleteSources(ALsizei n, const ALuint *sources) {
    static auto next = Next<void (*)(ALsizei, const ALuint *)>("alDeleteSources");
    for (ALsizei i = 0; i < n; ++i) sourcesHeld -= sources[i] != 0 ? 1 : 0;
    next(n, sources);
}
__attribute__((visibility("default"))) ALCcontext *ALC_APIENTRY alcCreateContext(ALCdevice *device,
                                                                                 const ALCint *attributes) {
    static auto next = Next<ALCcontext *(*)(ALCdevice *, const ALCint *)>("alcCreateContext");
    ALCcontext *context = next(device, attributes);
    contextsHeld += context != nullptr ? 1 : 0;
    return context;
}
__attribute__((visibility("default"))) void ALC_APIENTRY alcDestroyContext(ALCcontext *context) {
    static auto next = Next<void (*)(ALCcontext *)>("alcDestroyContext");
    contextsHeld -= context != nullptr ? 1 : 0;
    next(context);
}
__attribute__((visibility("default"))) ALCdevice *ALC_APIENTRY alcLoopbackOpenDeviceSOFT(const ALCchar *name) {
    static auto next = Next<ALCdevice *(*)(const ALCchar *)>("alcLoopbackOpenDeviceSOFT");
    ALCdevice *device = next(name);
    devicesHeld += device != nullptr ? 1 : 0;
    return device;
}
__attribute__((visibility("default"))) ALCboolean ALC_APIENTRY alcCloseDevice(ALCdevice *device) {
    static auto next = Next<ALCboolean (*)(ALCdevice *)>("alcCloseDevice");
    const ALCboolean closed = next(device);
    devicesHeld -= closed == ALC_TRUE ? 1 : 0;
    return closed;
}
__attribute__((visibility("default"))) void AL_APIENTRY alBufferData(ALuint buffer, ALenum format, const ALvoid *data,
                                                                     ALsizei bytes, ALsizei rate) {
    static auto next = Next<void (*)(ALuint, ALenum, const ALvoid *, ALsizei, ALsizei)>("alBufferData");
    bufferFrames[buffer] = bytes / ALsizei(sizeof(float)) / (format == AL_FORMAT_STEREO_FLOAT32 ? 2 : 1);
    next(buffer, format, data, bytes, rate);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourceQueueBuffers(ALuint source, ALsizei n,
                                                                             const ALuint *buffers) {
    static auto next = Next<void (*)(ALuint, ALsizei, const ALuint *)>("alSourceQueueBuffers");
    next(source, n, buffers);
    if (alGetError() == AL_NO_ERROR) queues[source].insert(queues[source].end(), buffers, buffers + n);
}
__attribute__((visibility("default"))) void AL_APIENTRY alSourceUnqueueBuffers(ALuint source, ALsizei n,
                                                                               ALuint *buffers) {
    static auto next = Next<void (*)(ALuint, ALsizei, ALuint *)>("alSourceUnqueueBuffers");
    next(source, n, buffers);
    for (ALsizei i = 0; i < n && !queues[source].empty(); ++i) queues[source].pop_front();
}
__attribute__((visibility("default"))) sf_count_t sf_readf_float(SNDFILE *file, float *samples, sf_count_t frames) {
    static auto next = Next<sf_count_t (*)(SNDFILE *, float *, sf_count_t)>("sf_readf_float");
    const sf_count_t got = next(file, samples, frames);
    ++fileReads;
    fileReadsAtEnd += got == 0 ? 1 : 0;
    return got;
}
__attribute__((visibility("default"))) sf_count_t sf_seek(SNDFILE *file, sf_count_t frames, int whence) {
    static auto next = Next<sf_count_t (*)(SNDFILE *, sf_count_t, int)>("sf_seek");
    fileRewinds += frames == 0 && whence == SEEK_SET ? 1 : 0;
    return next(file, frames, whence);
}
__attribute__((visibility("default"))) void ALC_APIENTRY alcRenderSamplesSOFT(ALCdevice *device, ALCvoid *buffer,
                                                                              ALCsizei frames) {
    static auto next = Next<void (*)(ALCdevice *, ALCvoid *, ALCsizei)>("alcRenderSamplesSOFT");
    ++renderCalls;
    next(device, buffer, frames);
}
}

namespace {

const std::string kMedia = ZORV_MEDIA_DIR;
/* Live output goes to OpenAL Soft's null backend, set before OpenAL's first use. */
const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;

class Bookkeeping : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    std::string wav = dir + "/bookkeeping.wav";

    void SetUp() override {
        ASSERT_EQ(xwRef_SetOfflineOutput(wav.c_str(), 48000), KROSOUND_OK);
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        listenerCalls = 0;
        sourceStateCalls = 0;
        ClearCalls();
    }
    void TearDown() override {
        kroSound_Finalize();
        xwRef_SetOfflineOutput(nullptr, 0);
        xwRef_SetVoiceLimit(0);
        xwRef_SetStreamingThreshold(0);
        std::filesystem::remove_all(dir);
    }
    /* Starts the engine again, with at most `sources` sources (0: as many as it may). */
    void Restart(int sources) {
        kroSound_Finalize();
        xwRef_SetVoiceLimit(sources);
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    }
    static void ClearCalls() {
        sourceCalls.clear();
        played.clear();
        paused.clear();
        stopped.clear();
    }
    /* The last value `source` was given for `param` since the calls were cleared, or null. */
    static const SourceCall *Last(ALuint source, ALenum param) {
        for (auto it = sourceCalls.rbegin(); it != sourceCalls.rend(); ++it)
            if (it->source == source && it->param == param) return &*it;
        return nullptr;
    }
    static bool Stopped(ALuint source) { return std::count(stopped.begin(), stopped.end(), source) > 0; }
    /* The source of the voice that the call starts. */
    template <typename F>
    static ALuint SourceStartedBy(F call) {
        played.clear();
        call();
        EXPECT_EQ(played.size(), 1u);
        return played.empty() ? 0 : played.back();
    }
    static SoundHandle Make(const std::string &name, const std::string &file, int looped) {
        kroSound_CreateNewSound(name.c_str());
        SoundHandle h = nullptr;
        EXPECT_EQ(kroSound_FindSound(name.c_str(), &h), KROSOUND_OK) << name;
        kroSound_AddFile(name.c_str(), file.c_str());
        kroSound_SetNumStreams(name.c_str(), 20);
        kroSound_SetLooped(name.c_str(), looped);
        return h;
    }
};

TEST_F(Bookkeeping, NamesLeadToTheirOwnSoundAmongThousands) {
    constexpr int kSounds = 3000;
    std::vector<SoundHandle> handles;
    for (int i = 0; i < kSounds; ++i) {
        const std::string name = "n" + std::to_string(i);
        kroSound_CreateNewSound(name.c_str());
        SoundHandle h = nullptr;
        ASSERT_EQ(kroSound_FindSound(name.c_str(), &h), KROSOUND_OK) << name;
        handles.push_back(h);
    }
    kroSound_CreateNewSound("n7"); /* a name that exists makes no second sound */
    SoundHandle again = nullptr;
    ASSERT_EQ(kroSound_FindSound("n7", &again), KROSOUND_OK);
    EXPECT_EQ(again, handles[7]);
    for (int i = 0; i < kSounds; i += 3) kroSound_DeleteSound(handles[size_t(i)]);
    for (int i = 0; i < kSounds; ++i) {
        const std::string name = "n" + std::to_string(i);
        SoundHandle h = nullptr;
        if (i % 3 == 0) {
            EXPECT_EQ(kroSound_FindSound(name.c_str(), &h), KROSOUND_E_NOTFOUND) << name;
            EXPECT_EQ(kroSound_AddFile(name.c_str(), "x.wav"), KROSOUND_E_NOTFOUND) << name;
        } else {
            EXPECT_EQ(kroSound_FindSound(name.c_str(), &h), KROSOUND_OK) << name;
            EXPECT_EQ(h, handles[size_t(i)]) << name;
        }
    }
    /* A deleted name made again is a new sound; a by-name call reaches only the sound of
       that name: the file added to "n3" logs in "n3" and no neighbour. */
    kroSound_CreateNewSound("n3");
    SoundHandle n3 = nullptr;
    ASSERT_EQ(kroSound_FindSound("n3", &n3), KROSOUND_OK);
    EXPECT_NE(n3, handles[3]);
    EXPECT_EQ(kroSound_AddFile("n3", (kMedia + "/click.wav").c_str()), KROSOUND_OK);
    EXPECT_EQ(kroSound_LoginSound(n3), KROSOUND_OK);
    EXPECT_EQ(kroSound_LoginSound(handles[4]), KROSOUND_E_NOFILE);
    EXPECT_EQ(kroSound_LoginSound(handles[3]), KROSOUND_E_NULL);
}

TEST_F(Bookkeeping, TheListenerGoesToOpenALOnlyWhenItChanged) {
    /* Initialisation placed the default listener: the same ears again send nothing. */
    const Vector3 origin = {0.0f, 0.0f, 0.0f}, front = {0.0f, 0.0f, -1.0f}, up = {0.0f, 1.0f, 0.0f};
    const Vector3 moved = {1.0f, 0.0f, 0.0f}, tilted = {0.0f, 1.0f, 0.5f};
    struct Step {
        Vector3 position, forward, up;
        int sent; /* listener calls the update makes */
    };
    const Step steps[] = {{origin, front, up, 0}, {origin, front, up, 0}, {moved, front, up, 2},
                          {moved, front, up, 0},  {moved, front, tilted, 2}, {moved, front, tilted, 0},
                          {origin, front, up, 2}};
    for (const Step &s : steps) {
        listenerCalls = 0;
        kroSound_SetEarsPosition(&s.position, &s.forward, &s.up);
        kroSound_Update();
        EXPECT_EQ(listenerCalls, s.sent) << s.position.x << " " << s.up.z;
    }
    /* A refused orientation keeps the listener OpenAL has. */
    const Vector3 zero = {0.0f, 0.0f, 0.0f};
    listenerCalls = 0;
    EXPECT_EQ(kroSound_SetEarsPosition(&origin, &zero, &up), KROSOUND_E_NULL);
    kroSound_Update();
    EXPECT_EQ(listenerCalls, 0);
}

TEST_F(Bookkeeping, OnlyVoicesThatCanEndAreAskedTheirState) {
    SoundHandle hum = Make("hum", kMedia + "/hum110.wav", 1);
    SoundHandle click = Make("click", kMedia + "/click.wav", 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(kroSound_PlaySound(hum, nullptr, -1), KROSOUND_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(kroSound_PlaySound(click, nullptr, -1), KROSOUND_OK);
    sourceStateCalls = 0;
    kroSound_Update();
    EXPECT_EQ(sourceStateCalls, 3); /* the clicks, still playing */
    EXPECT_EQ(xwRef_VoiceCount(), 8);
    xwRef_Wait(30); /* the clicks end; the looped hums play on */
    sourceStateCalls = 0;
    kroSound_Update();
    EXPECT_EQ(sourceStateCalls, 3);
    EXPECT_EQ(xwRef_VoiceCount(), 5);
    EXPECT_EQ(xwRef_PlayingVoices(), 5);
    sourceStateCalls = 0;
    for (int i = 0; i < 10; ++i) {
        xwRef_Wait(20);
        kroSound_Update();
    }
    EXPECT_EQ(sourceStateCalls, 0);
    EXPECT_EQ(xwRef_PlayingVoices(), 5);
    /* Looped voices that the engine stops are reclaimed at the next update. */
    kroSound_LogoutSound(hum);
    xwRef_Wait(30);
    kroSound_Update();
    EXPECT_EQ(xwRef_VoiceCount(), 0);
}

/* A play gives its source its place, whether it is relative to the listener, its distances and
   its pitch before it starts; the table runs in order, so that a play also follows one of
   another kind. */
TEST_F(Bookkeeping, EachVoiceIsGivenItsPlaceDistancesAndPitch) {
    const Vector3 at = {1.0f, 2.0f, 3.0f}, before = {4.0f, 5.0f, -6.0f}, origin = {0.0f, 0.0f, 0.0f};
    enum How { Play, PlayWith3DOff, Stream, PlacedStream };
    struct Case {
        const char *what;
        How how;
        int is3D;
        bool withPosition;
        float minDistance, maxDistance; /* NAN: not set (1 and 1000) */
        int frequency;                  /* 0: not set (100) */
        /* what the source is given */
        bool relative;
        Vector3 position;
        float rolloff, reference, maximum, pitch;
    };
    const float unset = NAN;
    const Case cases[] = {
        {"positional", Play, 1, true, unset, unset, 0, false, at, 1.0f, 1.0f, 1000.0f, 1.0f},
        {"at the listener", Play, 1, false, unset, unset, 0, true, origin, 0.0f, 0, 0, 1.0f},
        {"positional after one at the listener", Play, 1, true, unset, unset, 0, false, at, 1.0f, 1.0f, 1000.0f, 1.0f},
        {"a sound that is not 3D", Play, 0, true, unset, unset, 0, true, origin, 0.0f, 0, 0, 1.0f},
        {"3D play switched off", PlayWith3DOff, 1, true, unset, unset, 0, true, origin, 0.0f, 0, 0, 1.0f},
        {"positional once 3D play is on", Play, 1, true, unset, unset, 0, false, at, 1.0f, 1.0f, 1000.0f, 1.0f},
        {"distances 2 to 40", Play, 1, true, 2.0f, 40.0f, 0, false, at, 1.0f, 2.0f, 40.0f, 1.0f},
        {"a maximum below the minimum", Play, 1, true, 5.0f, 2.0f, 0, false, at, 1.0f, 5.0f, 5.0f, 1.0f},
        {"minimum 0: no attenuation", Play, 1, true, 0.0f, 10.0f, 0, false, at, 0.0f, 0, 0, 1.0f},
        {"an infinite minimum", Play, 1, true, INFINITY, 10.0f, 0, false, at, 0.0f, 0, 0, 1.0f},
        {"frequency 1 %", Play, 0, false, unset, unset, 1, true, origin, 0.0f, 0, 0, 0.01f},
        {"frequency 100 %", Play, 0, false, unset, unset, 100, true, origin, 0.0f, 0, 0, 1.0f},
        {"frequency 1000 %", Play, 0, false, unset, unset, 1000, true, origin, 0.0f, 0, 0, 10.0f},
        {"frequency 2000 %", Play, 0, false, unset, unset, 2000, true, origin, 0.0f, 0, 0, 10.0f},
        {"a stream placed before its play", PlacedStream, 1, true, unset, unset, 0, false, before, 1.0f, 1.0f, 1000.0f, 1.0f},
        {"a stream never placed", Stream, 1, false, unset, unset, 0, true, origin, 0.0f, 0, 0, 1.0f},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "s" + std::to_string(n++);
        SoundHandle h = Make(name, kMedia + "/steady220.wav", 1);
        kroSound_Set3D(name.c_str(), c.is3D);
        if (!std::isnan(c.minDistance)) kroSound_SetDistances(name.c_str(), c.minDistance, c.maxDistance);
        if (c.frequency != 0) kroSound_SetFrequency(name.c_str(), c.frequency);
        ASSERT_EQ(kroSound_LoginSound(h), KROSOUND_OK);
        StreamHandle stream = c.how == Stream || c.how == PlacedStream ? kroSound_QueryStream(h, nullptr, 0) : nullptr;
        if (c.how == PlacedStream) {
            ASSERT_EQ(kroSound_SetStreamPosition(stream, &before), KROSOUND_OK);
        }
        ClearCalls();
        const ALuint source = SourceStartedBy([&] {
            if (c.how == PlayWith3DOff) kroSound_Enable3DPlay(0);
            if (stream != nullptr)
                EXPECT_EQ(kroSound_PlayStream(stream), KROSOUND_OK);
            else
                EXPECT_EQ(kroSound_PlaySound(h, c.withPosition ? &at : nullptr, 1), KROSOUND_OK);
            kroSound_Enable3DPlay(1);
        });
        const SourceCall *relative = Last(source, AL_SOURCE_RELATIVE), *position = Last(source, AL_POSITION);
        const SourceCall *rolloff = Last(source, AL_ROLLOFF_FACTOR), *pitch = Last(source, AL_PITCH);
        ASSERT_TRUE(relative != nullptr && position != nullptr && rolloff != nullptr && pitch != nullptr);
        EXPECT_EQ(relative->i, c.relative ? AL_TRUE : AL_FALSE);
        EXPECT_EQ(position->f[0], c.position.x);
        EXPECT_EQ(position->f[1], c.position.y);
        EXPECT_EQ(position->f[2], c.position.z);
        EXPECT_EQ(rolloff->f[0], c.rolloff);
        EXPECT_EQ(pitch->f[0], c.pitch);
        if (c.rolloff > 0.0f) {
            const SourceCall *reference = Last(source, AL_REFERENCE_DISTANCE), *maximum = Last(source, AL_MAX_DISTANCE);
            ASSERT_TRUE(reference != nullptr && maximum != nullptr);
            EXPECT_EQ(reference->f[0], c.reference);
            EXPECT_EQ(maximum->f[0], c.maximum);
        }
    }
}

/* The file index of each buffer that a login made, in the order of the sound's files. */
int FileOf(ALuint source, const std::vector<ALuint> &buffers) {
    for (auto it = sourceCalls.rbegin(); it != sourceCalls.rend(); ++it)
        if (it->source == source && it->param == AL_BUFFER) {
            const auto at = std::find(buffers.begin(), buffers.end(), ALuint(it->i));
            return at != buffers.end() ? int(at - buffers.begin()) : -1;
        }
    return -1;
}

/* RANDOM draws from the seeded generator, SEQUENTIAL takes the files in turn, and a play that
   is refused draws nothing and keeps the turn. */
TEST_F(Bookkeeping, PlaysPickTheirFileBySeedOrInTurn) {
    const std::string files[] = {kMedia + "/click.wav", kMedia + "/beep440.wav", kMedia + "/steady220.wav"};
    const auto threeFiles = [&](const char *name, SOUND_PLAYMODE mode) {
        SoundHandle h = Make(name, files[0], 0);
        kroSound_AddFile(name, files[1].c_str());
        kroSound_AddFile(name, files[2].c_str());
        kroSound_SetSoundPlayMode(name, mode);
        buffersMade.clear();
        EXPECT_EQ(kroSound_LoginSound(h), KROSOUND_OK);
        EXPECT_EQ(buffersMade.size(), 3u);
        return std::make_pair(h, buffersMade);
    };
    const auto [random, randomBuffers] = threeFiles("random", SOUND_PLAYMODE_RANDOM);
    const auto [sequential, sequentialBuffers] = threeFiles("sequential", SOUND_PLAYMODE_SEQUENTIAL);
    /* Sounds whose plays are refused: a streamed file that is gone since its login, drawn at
       random or the second file in turn. */
    std::filesystem::copy_file(kMedia + "/hum110.wav", dir + "/gone.wav");
    xwRef_SetStreamingThreshold(1000);
    SoundHandle gone = Make("gone", dir + "/gone.wav", 0);
    kroSound_AddFile("gone", (dir + "/gone.wav").c_str());
    kroSound_SetSoundPlayMode("gone", SOUND_PLAYMODE_RANDOM);
    SoundHandle goneSecond = Make("goneSecond", files[0], 0);
    kroSound_AddFile("goneSecond", (dir + "/gone.wav").c_str());
    kroSound_SetSoundPlayMode("goneSecond", SOUND_PLAYMODE_SEQUENTIAL);
    ASSERT_EQ(kroSound_LoginSound(gone), KROSOUND_OK);
    ASSERT_EQ(kroSound_LoginSound(goneSecond), KROSOUND_OK);
    std::filesystem::remove(dir + "/gone.wav");

    /* Seed 12345's first twelve draws of the 32-bit xorshift (13, 17, 5), modulo 3. */
    const int expected[] = {2, 0, 1, 2, 2, 0, 0, 2, 1, 1, 0, 1};
    xwRef_SetSeed(12345);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("random play " + std::to_string(i));
        if (i == 6) {
            EXPECT_EQ(kroSound_PlaySound(gone, nullptr, 0), KROSOUND_E_NOFILE);
        }
        ClearCalls();
        const ALuint source = SourceStartedBy([&] { EXPECT_EQ(kroSound_PlaySound(random, nullptr, 0), KROSOUND_OK); });
        EXPECT_EQ(FileOf(source, randomBuffers), expected[i]);
        xwRef_Wait(1);
        kroSound_Update();
    }
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("sequential play " + std::to_string(i));
        ClearCalls();
        const ALuint source =
            SourceStartedBy([&] { EXPECT_EQ(kroSound_PlaySound(sequential, nullptr, 0), KROSOUND_OK); });
        EXPECT_EQ(FileOf(source, sequentialBuffers), i % 3);
    }
    EXPECT_EQ(kroSound_PlaySound(goneSecond, nullptr, 0), KROSOUND_OK);
    EXPECT_EQ(kroSound_PlaySound(goneSecond, nullptr, 0), KROSOUND_E_NOFILE);
    EXPECT_EQ(kroSound_PlaySound(goneSecond, nullptr, 0), KROSOUND_E_NOFILE) << "the refused file's turn is kept";
}

/* At a sound's bound and at the device's, the oldest voice that came from a play is the one
   faded out and stopped: not a stream, even an older one, and no other play. */
TEST_F(Bookkeeping, StealingStopsTheOldestPlay) {
    SoundHandle three = Make("three", kMedia + "/hum110.wav", 1);
    kroSound_SetNumStreams("three", 3);
    StreamHandle stream = kroSound_QueryStream(three, nullptr, 0);
    const ALuint streamSource = SourceStartedBy([&] { kroSound_PlayStream(stream); });
    std::vector<ALuint> plays;
    for (int i = 0; i < 3; ++i) plays.push_back(SourceStartedBy([&] { kroSound_PlaySound(three, nullptr, 1); }));
    xwRef_Wait(20);
    EXPECT_EQ(stopped, std::vector<ALuint>{plays[0]});
    EXPECT_FALSE(Stopped(streamSource));

    /* Four sources: three play at once, one is kept for fading. "d" steals "a"; "e" finds
       no free source, so "a", fading, is cut, and "e" steals "b", which fades. */
    Restart(4);
    stopped.clear();
    std::vector<ALuint> sources;
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        SoundHandle h = Make(name, kMedia + "/hum110.wav", 1);
        if (*name == 'e') {
            EXPECT_EQ(stopped, std::vector<ALuint>{}) << "a stolen voice is faded, not cut";
        }
        sources.push_back(SourceStartedBy([&] { EXPECT_EQ(kroSound_PlaySound(h, nullptr, 1), KROSOUND_OK); }));
        xwRef_Wait(2);
    }
    EXPECT_EQ(stopped, std::vector<ALuint>{sources[0]});
    xwRef_Wait(20);
    EXPECT_EQ(stopped, (std::vector<ALuint>{sources[0], sources[1]}));
    EXPECT_EQ(xwRef_PlayingVoices(), 3);
}

ALint SampleOffset(ALuint source) {
    ALint offset = -1;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

/* A paused stream is paused in OpenAL once its fade has ended, so it resumes where it was; a
   stream played again fades its old voice out; stop and release stop it. */
TEST_F(Bookkeeping, StreamsPauseWhereTheyAreAndStopWhenAsked) {
    SoundHandle hum = Make("hum", kMedia + "/hum110.wav", 1);
    StreamHandle stream = kroSound_QueryStream(hum, nullptr, 0);
    const ALuint first = SourceStartedBy([&] { kroSound_PlayStream(stream); });
    xwRef_Wait(100);
    ClearCalls();
    ASSERT_EQ(kroSound_PauseStream(stream), KROSOUND_OK);
    xwRef_Wait(20);
    EXPECT_EQ(paused, std::vector<ALuint>{first});
    const ALint at = SampleOffset(first);
    EXPECT_GT(at, 4800);
    xwRef_Wait(300);
    EXPECT_EQ(SampleOffset(first), at);
    ASSERT_EQ(kroSound_ResumeStream(stream), KROSOUND_OK);
    xwRef_Wait(100);
    EXPECT_GT(SampleOffset(first), at + 4000);
    EXPECT_LT(SampleOffset(first), at + 5600);

    /* Played again while playing: the old voice fades out and stops, the new one plays on. */
    const ALuint second = SourceStartedBy([&] { kroSound_PlayStream(stream); });
    xwRef_Wait(20);
    EXPECT_TRUE(Stopped(first));
    EXPECT_FALSE(Stopped(second));
    EXPECT_EQ(xwRef_PlayingVoices(), 1);
    ASSERT_EQ(kroSound_StopStream(stream), KROSOUND_OK);
    xwRef_Wait(20);
    EXPECT_TRUE(Stopped(second));
    EXPECT_EQ(xwRef_PlayingVoices(), 0);
    /* Released while playing. */
    const ALuint third = SourceStartedBy([&] { kroSound_PlayStream(stream); });
    kroSound_ReleaseStream(stream);
    xwRef_Wait(20);
    EXPECT_TRUE(Stopped(third));
    EXPECT_EQ(xwRef_PlayingVoices(), 0);
}

/* Deleting a sound stops its streams and detaches them, and leaves other sounds' streams. */
TEST_F(Bookkeeping, DeletingASoundStopsOnlyItsOwnStreams) {
    SoundHandle kept = Make("kept", kMedia + "/hum110.wav", 1);
    SoundHandle deleted = Make("deleted", kMedia + "/steady220.wav", 1);
    StreamHandle keptStream = kroSound_QueryStream(kept, nullptr, 0);
    StreamHandle deletedStream = kroSound_QueryStream(deleted, nullptr, 0);
    const ALuint keptSource = SourceStartedBy([&] { kroSound_PlayStream(keptStream); });
    const ALuint deletedSource = SourceStartedBy([&] { kroSound_PlayStream(deletedStream); });
    kroSound_DeleteSound(deleted);
    xwRef_Wait(20);
    EXPECT_TRUE(Stopped(deletedSource));
    EXPECT_FALSE(Stopped(keptSource));
    EXPECT_EQ(xwRef_PlayingVoices(), 1);
    played.clear();
    EXPECT_EQ(kroSound_PlayStream(deletedStream), KROSOUND_E_NULL);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(kroSound_StopStream(keptStream), KROSOUND_OK);
    xwRef_Wait(20);
    EXPECT_TRUE(Stopped(keptSource));
}

/* A stream's volume is its gain in percent, clamped to 0..100; a position that is not finite
   is refused and leaves the one it had. */
TEST_F(Bookkeeping, StreamVolumeIsClampedAndOnlyFinitePositionsAreTaken) {
    SoundHandle hum = Make("hum", kMedia + "/hum110.wav", 1);
    kroSound_Set3D("hum", 1);
    StreamHandle stream = kroSound_QueryStream(hum, nullptr, 0);
    const ALuint source = SourceStartedBy([&] { kroSound_PlayStream(stream); });
    const struct {
        int percent;
        float gain;
    } volumes[] = {{50, 0.5f}, {100, 1.0f}, {150, 1.0f}, {0, 0.0f}, {-5, 0.0f}, {1, 0.01f}};
    for (const auto &v : volumes) {
        SCOPED_TRACE(v.percent);
        ClearCalls();
        ASSERT_EQ(kroSound_SetStreamVolume2(stream, v.percent), KROSOUND_OK);
        const SourceCall *gain = Last(source, AL_GAIN);
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(gain->f[0], v.gain);
    }
    const Vector3 place = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(kroSound_SetStreamPosition(stream, &place), KROSOUND_OK);
    const Vector3 bad[] = {{NAN, 0.0f, 0.0f}, {0.0f, INFINITY, 0.0f}, {0.0f, 0.0f, -INFINITY}};
    ClearCalls();
    for (const Vector3 &p : bad) EXPECT_EQ(kroSound_SetStreamPosition(stream, &p), KROSOUND_E_NULL);
    EXPECT_EQ(Last(source, AL_POSITION), nullptr);
    const ALuint again = SourceStartedBy([&] { kroSound_PlayStream(stream); });
    const SourceCall *position = Last(again, AL_POSITION);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->f[1], 2.0f);
    EXPECT_EQ(position->f[2], 3.0f);
}

/* Shut-down gives back every source, buffer, context and device the engine made, and leaves
   no source limit; a hundred starts and shut-downs keep the heap where it was. */
TEST_F(Bookkeeping, FinalizeGivesBackEveryOpenALObject) {
    std::filesystem::copy_file(kMedia + "/hum110.wav", dir + "/long.wav");
    const auto scene = [&] {
        xwRef_SetStreamingThreshold(1000); /* the 2 s file is streamed */
        SoundHandle streamed = Make("streamed", dir + "/long.wav", 1);
        SoundHandle decoded = Make("decoded", kMedia + "/steady220.wav", 1);
        StreamHandle stream = kroSound_QueryStream(decoded, nullptr, 0);
        EXPECT_EQ(kroSound_PlayStream(stream), KROSOUND_OK);
        kroSound_QueryStream(streamed, nullptr, KROSOUND_STREAM_LOOP);
        EXPECT_EQ(kroSound_PlaySound(streamed, nullptr, 1), KROSOUND_OK) << xwRef_LastError();
        EXPECT_EQ(kroSound_PlaySound(decoded, nullptr, 0), KROSOUND_OK);
        kroSound_ReleaseStream(stream);
        xwRef_Wait(30);
        EXPECT_GT(xwRef_StreamBufferBytes(), 0);
        xwRef_SetStreamingThreshold(0);
    };
    scene();
    EXPECT_GT(buffersHeld, 0);
    EXPECT_GT(sourcesHeld, 0);
    ASSERT_EQ(kroSound_Finalize(), KROSOUND_OK);
    EXPECT_EQ(buffersHeld, 0);
    EXPECT_EQ(sourcesHeld, 0);
    EXPECT_EQ(contextsHeld, 0);
    EXPECT_EQ(devicesHeld, 0);
    EXPECT_EQ(xwRef_SourceLimit(), 0);

    size_t heldAfterTen = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        scene();
        ASSERT_EQ(kroSound_Finalize(), KROSOUND_OK);
        ClearCalls(); /* the test's own logs, kept from growing */
        buffersMade.clear();
        if (cycle == 10) heldAfterTen = mallinfo2().uordblks;
    }
    EXPECT_EQ(buffersHeld + sourcesHeld + contextsHeld + devicesHeld, 0);
    if (heldAfterTen == 0) GTEST_SKIP() << "this allocator keeps no count of the heap in use";
    const long grown = long(mallinfo2().uordblks) - long(heldAfterTen);
    EXPECT_LT(grown, 8 * 1024) << "bytes more in use after 90 more cycles";
}

/* XWREF_BLOCK_MERGING=0 renders each millisecond in a call of its own; otherwise quiet
   stretches go to OpenAL in long calls. */
TEST_F(Bookkeeping, BlockMergingIsSwitchedOffByTheEnvironment) {
    kroSound_Finalize();
    ASSERT_EQ(setenv("XWREF_BLOCK_MERGING", "0", 1), 0);
    const int32_t started = kroSound_Initialize(nullptr, 0);
    unsetenv("XWREF_BLOCK_MERGING");
    ASSERT_EQ(started, KROSOUND_OK);
    renderCalls = 0;
    xwRef_Wait(1000);
    EXPECT_EQ(renderCalls, 1000);
    xwRef_SetBlockMerging(1);
    Restart(0);
    renderCalls = 0;
    xwRef_Wait(1000);
    EXPECT_LT(renderCalls, 100);
}

/* The entries of /proc/self/fd: the process's open descriptors. */
size_t OpenDescriptors() {
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
    return n;
}

/* A streamed and a decoded voice render together; sounds logged in, played, logged out and
   deleted over and over leave no OpenAL buffer and no open file behind. */
TEST_F(Bookkeeping, MixedVoicesAndRepeatedSoundsLeaveNothingBehind) {
    std::filesystem::copy_file(kMedia + "/hum110.wav", dir + "/long.wav");
    xwRef_SetStreamingThreshold(1000); /* the 2 s file is streamed, the others decoded */
    const long buffersBefore = buffersHeld;
    const size_t descriptorsBefore = OpenDescriptors();
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        SoundHandle mixed = Make("mixed", kMedia + "/steady220.wav", 0);
        kroSound_AddFile("mixed", (dir + "/long.wav").c_str());
        kroSound_SetSoundPlayMode("mixed", SOUND_PLAYMODE_SEQUENTIAL);
        SoundHandle click = Make("click", kMedia + "/click.wav", 0);
        ASSERT_EQ(kroSound_PlaySound(mixed, nullptr, 1), KROSOUND_OK); /* decoded, looped */
        ASSERT_EQ(kroSound_PlaySound(mixed, nullptr, 0), KROSOUND_OK); /* streamed */
        StreamHandle stream = kroSound_QueryStream(mixed, nullptr, 0);
        ASSERT_EQ(kroSound_PlayStream(stream), KROSOUND_OK); /* decoded again, in turn */
        ASSERT_EQ(kroSound_PlaySound(click, nullptr, 0), KROSOUND_OK);
        xwRef_Wait(60);
        EXPECT_EQ(xwRef_PlayingVoices(), 3) << "the click has ended, the others play";
        if (cycle % 2 == 0) kroSound_LogoutSound(mixed);
        kroSound_ReleaseStream(stream);
        kroSound_DeleteSound(mixed);
        kroSound_DeleteSound(click);
        xwRef_Wait(20);
        kroSound_Update();
        EXPECT_EQ(xwRef_VoiceCount(), 0);
        EXPECT_EQ(buffersHeld, buffersBefore);
        EXPECT_EQ(xwRef_StreamBufferBytes(), 0);
        EXPECT_EQ(xwRef_DecodedBytes(), 0);
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }
}

/* Frames queued on a streamed voice's source ahead of its play position. */
ALint QueuedAhead(ALuint source) {
    ALint queued = 0, offset = 0;
    for (ALuint buffer : queues[source]) queued += bufferFrames[buffer];
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    return queued - offset;
}

/* A streamed voice keeps a quarter second and a render call queued ahead (a quarter second
   once the render has taken its part), in a few buffers it reuses however long it plays; a
   looping file is read again from its start once per pass, and one that does not loop finds
   its end once and ends. */
TEST_F(Bookkeeping, AStreamedVoiceHoldsABoundedQueueAndEndsOnce) {
    std::filesystem::copy_file(kMedia + "/hum110.wav", dir + "/long.wav");
    xwRef_SetStreamingThreshold(1000);
    SoundHandle h = Make("long", dir + "/long.wav", 1);
    ASSERT_EQ(kroSound_LoginSound(h), KROSOUND_OK);
    const long buffersBefore = buffersHeld;
    fileRewinds = 0;
    const ALuint looped = SourceStartedBy([&] { ASSERT_EQ(kroSound_PlaySound(h, nullptr, 1), KROSOUND_OK); });
    long mostBuffers = 0;
    for (int i = 0; i < 100; ++i) { /* 10 s: five passes of the 2 s file */
        xwRef_Wait(100);
        mostBuffers = std::max(mostBuffers, buffersHeld - buffersBefore);
        /* filled before each render call, which takes up to 1024 frames of it */
        EXPECT_GE(QueuedAhead(looped), 48000 / 4) << "at " << (i + 1) * 100 << " ms";
    }
    EXPECT_GE(mostBuffers, 3);
    EXPECT_LE(mostBuffers, 6) << "buffers of 4096 frames for 0.3 s of audio";
    EXPECT_GE(fileRewinds, 4);
    EXPECT_LE(fileRewinds, 5);
    kroSound_LogoutSound(h);
    xwRef_Wait(20);
    kroSound_Update();
    EXPECT_EQ(buffersHeld, buffersBefore);

    fileReadsAtEnd = 0;
    played.clear();
    ASSERT_EQ(kroSound_PlaySound(h, nullptr, 0), KROSOUND_OK);
    for (int i = 0; i < 30; ++i) {
        xwRef_Wait(100);
        kroSound_Update();
    }
    EXPECT_EQ(played.size(), 1u) << "started once, never again";
    /* The end found within its last block, and once more by the read that finds nothing. */
    EXPECT_GE(fileReadsAtEnd, 1);
    EXPECT_LE(fileReadsAtEnd, 2);
    EXPECT_EQ(xwRef_VoiceCount(), 0);
    EXPECT_EQ(buffersHeld, buffersBefore);
}

/* A streamed voice that OpenAL finds stopped before its file has ended (its queue ran dry) is
   refilled and started again; one whose file stops yielding samples ends. */
TEST_F(Bookkeeping, AStarvedStreamRestartsAndAStreamThatYieldsNothingEnds) {
    std::filesystem::copy_file(kMedia + "/hum110.wav", dir + "/long.wav");
    xwRef_SetStreamingThreshold(1000);
    SoundHandle h = Make("long", dir + "/long.wav", 1);
    const ALuint source = SourceStartedBy([&] { ASSERT_EQ(kroSound_PlaySound(h, nullptr, 1), KROSOUND_OK); });
    xwRef_Wait(500);
    /* As OpenAL's mixer leaves a source whose queue has run out: stopped, every buffer played. */
    alSourceStop(source);
    played.clear();
    kroSound_Update();
    EXPECT_EQ(played, std::vector<ALuint>{source});
    EXPECT_EQ(xwRef_PlayingVoices(), 1);
    xwRef_Wait(100);
    EXPECT_GE(QueuedAhead(source), 48000 / 4);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    /* The file cut to nothing while it loops: it yields nothing after rewinding, and ends. */
    std::filesystem::resize_file(dir + "/long.wav", 0);
    for (int i = 0; i < 10; ++i) {
        xwRef_Wait(100);
        kroSound_Update();
    }
    EXPECT_EQ(xwRef_PlayingVoices(), 0);
    EXPECT_EQ(xwRef_VoiceCount(), 0);
}

TEST_F(Bookkeeping, AStreamCallAsksOnlyTheVoicesItConcerns) {
    /* 200 voices that can end, of ten sounds, and a stream of another sound. */
    std::vector<SoundHandle> crowd;
    for (int i = 0; i < 10; ++i) crowd.push_back(Make("crowd" + std::to_string(i), kMedia + "/steady220.wav", 0));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(kroSound_PlaySound(crowd[size_t(i % 10)], nullptr, 0), KROSOUND_OK);
    SoundHandle own = Make("own", kMedia + "/hum110.wav", 0);
    StreamHandle stream = kroSound_QueryStream(own, nullptr, 0);
    const Vector3 place = {1.0f, 0.0f, 0.0f};
    const struct {
        const char *name;
        std::function<int32_t()> call;
        int asked; /* its voice, and for a start the voices of its sound */
    } calls[] = {
        {"volume before a start", [&] { return kroSound_SetStreamVolume2(stream, 80); }, 0},
        {"start", [&] { return kroSound_PlayStream(stream); }, 0},
        {"volume", [&] { return kroSound_SetStreamVolume2(stream, 50); }, 1},
        {"position", [&] { return kroSound_SetStreamPosition(stream, &place); }, 1},
        {"pause", [&] { return kroSound_PauseStream(stream); }, 1},
        {"resume", [&] { return kroSound_ResumeStream(stream); }, 2}, /* and whether it paused */
        {"start again", [&] { return kroSound_PlayStream(stream); }, 2},
        {"stop", [&] { return kroSound_StopStream(stream); }, 1},
    };
    for (const auto &c : calls) {
        sourceStateCalls = 0;
        EXPECT_EQ(c.call(), KROSOUND_OK) << c.name;
        EXPECT_EQ(sourceStateCalls, c.asked) << c.name;
    }
    EXPECT_EQ(xwRef_PlayingVoices(), 200);
}

/* Context switches so far of the process's threads: all of them, and those of the engine's
   thread (known by its name). */
struct Switches {
    long process = 0;
    long engine = -1; /* -1: no such thread */
};
Switches CountSwitches() {
    Switches s;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return s;
    while (const dirent *t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + t->d_name;
        std::ifstream status(task + "/status");
        long n = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("voluntary_ctxt_switches:") != std::string::npos)
                n += std::atol(line.c_str() + line.find(':') + 1); /* voluntary and not */
        std::string name;
        std::getline(std::ifstream(task + "/comm"), name);
        s.process += n;
        if (name == "xwRef engine") s.engine = n;
    }
    closedir(tasks);
    return s;
}

/* Live, with nothing sounding, the engine's thread sleeps (at most 25 wake-ups a second) and the
   whole process, OpenAL's mixer included, switches at most 120 times a second; a fade and a
   streamed voice wake it, and once they are over it sleeps again. */
TEST(LiveBookkeeping, AnIdleEngineSleeps) {
    ASSERT_TRUE(kNullOutput);
    const std::string dir = ScratchDir();
    xwRef_SetOfflineOutput(nullptr, 0);
    xwRef_SetStreamingThreshold(100);
    if (kroSound_Initialize(nullptr, 0) != KROSOUND_OK) {
        xwRef_SetStreamingThreshold(0);
        GTEST_SKIP() << "no live output: " << xwRef_LastError();
    }
    const auto idle = [](const char *when) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); /* what was due is done */
        const Switches before = CountSwitches();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Switches after = CountSwitches();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_GE(before.engine, 0) << "no thread named 'xwRef engine'";
        EXPECT_LE(double(after.engine - before.engine) / seconds, 25.0) << when;
        EXPECT_LE(double(after.process - before.process) / seconds, 120.0) << when;
    };
    idle("after start-up");
    kroSound_CreateNewSound("hum");
    kroSound_AddFile("hum", (kMedia + "/hum110.wav").c_str()); /* one second: streamed */
    kroSound_SetLooped("hum", 1);
    SoundHandle hum = nullptr;
    ASSERT_EQ(kroSound_FindSound("hum", &hum), KROSOUND_OK);
    StreamHandle stream = kroSound_QueryStream(hum, nullptr, 0);
    ASSERT_EQ(kroSound_PlayStream(stream), KROSOUND_OK) << xwRef_LastError();
    EXPECT_GT(xwRef_StreamBufferBytes(), 0);
    /* Woken, the thread refills the looping voice and steps its fade out to the end. */
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(xwRef_PlayingVoices(), 1);
    kroSound_StopStream(stream);
    EXPECT_TRUE(WaitUntil([] {
        kroSound_Update();
        return xwRef_VoiceCount() == 0;
    })) << "the fade never ended";
    idle("after a streamed voice and a fade");
    kroSound_Finalize();
    xwRef_SetStreamingThreshold(0);
    std::filesystem::remove_all(dir);
}

} // namespace
