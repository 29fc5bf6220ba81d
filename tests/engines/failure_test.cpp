/* Tests of the reference engine when what it asks for is refused, offline: OpenAL refusing the
   buffers of a streamed play after it chose what to steal. */
#include <AL/al.h>
#include <dlfcn.h>

#include "offlineEngine.h"

using namespace rendertest;

/* OpenAL's alGenBuffers as the engine sees it: the program exports it, so the engine's calls
   reach it first; while `refuseBuffers` is set it fails as OpenAL does (AL_INVALID_VALUE). */
namespace {
bool refuseBuffers = false;
}

extern "C" __attribute__((visibility("default"))) void AL_APIENTRY alGenBuffers(ALsizei n, ALuint *buffers) {
    static auto next = reinterpret_cast<void (*)(ALsizei, ALuint *)>(dlsym(RTLD_NEXT, "alGenBuffers"));
    if (next == nullptr) std::abort();
    next(refuseBuffers ? -1 : n, buffers);
}

namespace {

const std::string kMedia = ZORV_MEDIA_DIR;

class FailureTest : public OfflineEngineTest {
protected:
    void TearDown() override {
        refuseBuffers = false;
        OfflineEngineTest::TearDown();
    }
    static SoundHandle Make(const char *name, const std::string &file, int streams, int crossed) {
        kroSound_CreateNewSound(name);
        kroSound_AddFile(name, file.c_str());
        kroSound_SetNumStreams(name, streams);
        kroSound_SetCrossed(name, crossed);
        SoundHandle h = nullptr;
        EXPECT_EQ(kroSound_FindSound(name, &h), KROSOUND_OK);
        EXPECT_EQ(kroSound_LoginSound(h), KROSOUND_OK) << xwRef_LastError();
        return h;
    }
};

/* A streamed play needs new buffers once it has chosen the voices it would fade out: the
   sound's oldest play (at its own bound or by a cross-fade) or the oldest play of any sound
   (at the device's bound). When OpenAL refuses them, the play is refused and every voice
   plays on at full level; once OpenAL gives buffers again, the same play steals as usual. */
TEST_F(FailureTest, APlayRefusedAfterChoosingAVictimLeavesItPlaying) {
    const struct {
        const char *what;
        int streams, crossed, clicks;
    } cases[] = {
        {"the sound's bound", 1, 0, 0},
        {"a cross-fade", 4, 1, 0},
        {"the device's bound", 4, 0, 2}, /* 4 sources: 3 play at once */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        xwRef_SetStreamingThreshold(200); /* the hum (2 s) is streamed, the click decoded */
        Start(4);
        SoundHandle hum = Make("hum", kMedia + "/hum110.wav", c.streams, c.crossed);
        SoundHandle click = Make("click", kMedia + "/click.wav", 4, 0);
        for (int i = 0; i < c.clicks; ++i) ASSERT_EQ(kroSound_PlaySound(click, nullptr, 1), KROSOUND_OK);
        ASSERT_EQ(kroSound_PlaySound(hum, nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        const int playing = xwRef_PlayingVoices();
        ASSERT_EQ(playing, c.clicks + 1);
        xwRef_Wait(10);
        refuseBuffers = true;
        EXPECT_EQ(kroSound_PlaySound(hum, nullptr, 0), KROSOUND_E_NOFILE);
        refuseBuffers = false;
        EXPECT_NE(std::string(xwRef_LastError()).find("refuses the buffers"), std::string::npos)
            << xwRef_LastError();
        EXPECT_EQ(xwRef_PlayingVoices(), playing);
        xwRef_Wait(20);
        EXPECT_EQ(xwRef_PlayingVoices(), playing); /* no fade was started */
        EXPECT_EQ(kroSound_PlaySound(hum, nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        EXPECT_EQ(xwRef_PlayingVoices(), playing); /* one stolen, one started */
        xwRef_Wait(20);
        kroSound_Update();
        EXPECT_EQ(xwRef_VoiceCount(), playing);
        kroSound_Finalize();
        xwRef_SetStreamingThreshold(0);
    }
}

} // namespace
