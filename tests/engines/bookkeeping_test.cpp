/* Tests of the reference engine's bookkeeping costs, offline: sounds found by name among many,
   the listener handed to OpenAL only when it changed, voice states asked only where needed. */
#include <AL/al.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "renderSupport.h"
#include "xwSoundReference.h"

using namespace rendertest;

/* OpenAL calls seen by the engine. The program exports these, so the engine's calls reach
   them before OpenAL's own, and each forwards to OpenAL's. */
namespace {
int listenerCalls = 0;     /* alListener3f(AL_POSITION) and alListenerfv(AL_ORIENTATION) */
int sourceStateCalls = 0;  /* alGetSourcei(AL_SOURCE_STATE) */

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
}

namespace {

const std::string kMedia = ZORV_MEDIA_DIR;

class Bookkeeping : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    std::string wav = dir + "/bookkeeping.wav";

    void SetUp() override {
        ASSERT_EQ(xwRef_SetOfflineOutput(wav.c_str(), 48000), KROSOUND_OK);
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        listenerCalls = 0;
        sourceStateCalls = 0;
    }
    void TearDown() override {
        kroSound_Finalize();
        xwRef_SetOfflineOutput(nullptr, 0);
        std::filesystem::remove_all(dir);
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

} // namespace
