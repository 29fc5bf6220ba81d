/* Tests of the reference engine when what it asks for is refused, offline: OpenAL refusing the
   buffers of a streamed play after it chose what to steal, allocations failing inside its
   calls, and a render file that cannot take the whole render. */
#include <AL/al.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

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

/* The program's operator new, which the engine's allocations reach too (and those the standard
   library makes for it): armed with n, the allocation n + 1 from then on fails, once; the
   others go to the operator new it stands in front of, which the matching delete frees. */
namespace {
std::atomic<long> allocationsBeforeFailure{-1};
std::atomic<bool> allocationFailed{false};
} // namespace

void *operator new(std::size_t size) {
    static auto next = reinterpret_cast<void *(*)(std::size_t)>(dlsym(RTLD_NEXT, "_Znwm"));
    if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0) {
        allocationFailed = true;
        throw std::bad_alloc();
    }
    if (next == nullptr) std::abort();
    return next(size);
}

namespace {

const std::string kMedia = ZORV_MEDIA_DIR;

/* Runs `call` with its first allocation failing, then its second, and so on until it makes
   fewer allocations than that; after each failure `failed` checks what the call answered and
   left. The number of failures. */
int FailEachAllocation(const std::function<void()> &call, const std::function<void()> &failed) {
    for (long n = 0;; ++n) {
        allocationFailed = false;
        allocationsBeforeFailure = n;
        call();
        allocationsBeforeFailure = -1;
        if (!allocationFailed) return int(n);
        failed();
    }
}

/* What a failed allocation leaves in xwRef_LastError: the function and the cause. */
void ExpectOutOfMemoryIn(const char *function) {
    EXPECT_EQ(std::string(xwRef_LastError()), std::string(function) + " failed: out of memory");
}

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

/* A decoded file whose buffer OpenAL refuses is not kept: its login says why, and the sound's
   other files play. */
TEST_F(FailureTest, AFileOpenALRefusesABufferForIsLeftOutWithItsReason) {
    Start();
    kroSound_CreateNewSound("s");
    kroSound_AddFile("s", (kMedia + "/click.wav").c_str());
    SoundHandle h = nullptr;
    ASSERT_EQ(kroSound_FindSound("s", &h), KROSOUND_OK);
    refuseBuffers = true;
    EXPECT_EQ(kroSound_LoginSound(h), KROSOUND_E_NOFILE);
    refuseBuffers = false;
    EXPECT_NE(std::string(xwRef_LastError()).find("OpenAL refuses the samples of " + kMedia + "/click.wav"),
              std::string::npos)
        << xwRef_LastError();
    EXPECT_EQ(xwRef_DecodedBytes(), 0);
    EXPECT_EQ(kroSound_AddFile("s", (kMedia + "/beep440.wav").c_str()), KROSOUND_OK); /* read at once */
    EXPECT_EQ(kroSound_PlaySound(h, nullptr, 0), KROSOUND_OK) << xwRef_LastError();
}

/* Every allocation inside a few engine calls fails in turn: each time the call answers its
   failure value with the reason, leaves nothing half made (no sound, voice or source taken),
   and the engine goes on; the same call then succeeds, and the render sounds. */
TEST_F(FailureTest, AFailedAllocationIsTheCallsFailureAndTheEngineGoesOn) {
    /* A memory checker that puts its own operator new in place of the program's leaves no
       allocation to fail. */
    allocationsBeforeFailure = 0;
    allocationFailed = false;
    try {
        ::operator delete(::operator new(1)); /* a call, which no optimiser leaves out */
    } catch (const std::bad_alloc &) {
    }
    allocationsBeforeFailure = -1;
    if (!allocationFailed) GTEST_SKIP() << "operator new is replaced by the memory checker";
    xwRef_SetStreamingThreshold(200); /* the hum (2 s) is streamed, the click decoded */
    Start(4);
    kroSound_Finalize(); /* the console knows the engine's command: registering it allocates no more */
    int32_t status = KROSOUND_OK;
    int failures = FailEachAllocation([&] { status = kroSound_Initialize(nullptr, 0); }, [&] {
        EXPECT_EQ(status, KROSOUND_E_RESOURCE);
        ExpectOutOfMemoryIn("kroSound_Initialize");
        EXPECT_EQ(xwRef_SampleRate(), 0); /* nothing left open */
    });
    ASSERT_EQ(status, KROSOUND_OK) << xwRef_LastError();
    EXPECT_GT(failures, 0);

    SoundHandle hum = nullptr, click = nullptr;
    for (const char *name : {"hum", "click"}) {
        failures = FailEachAllocation([&] { kroSound_CreateNewSound(name); }, [&] {
            ExpectOutOfMemoryIn("kroSound_CreateNewSound");
            SoundHandle none = nullptr;
            EXPECT_EQ(kroSound_FindSound(name, &none), KROSOUND_E_NOTFOUND);
        });
        EXPECT_GT(failures, 0);
        SoundHandle &h = name[0] == 'h' ? hum : click;
        ASSERT_EQ(kroSound_FindSound(name, &h), KROSOUND_OK);
        const std::string file = kMedia + (h == hum ? "/hum110.wav" : "/click.wav");
        failures = FailEachAllocation([&] { status = kroSound_AddFile(name, file.c_str()); }, [&] {
            EXPECT_EQ(status, KROSOUND_E_RESOURCE);
            ExpectOutOfMemoryIn("kroSound_AddFile");
        });
        EXPECT_EQ(status, KROSOUND_OK);
        EXPECT_GT(failures, 0);
        failures = FailEachAllocation([&] { status = kroSound_LoginSound(h); }, [&] {
            EXPECT_EQ(status, KROSOUND_E_RESOURCE);
            ExpectOutOfMemoryIn("kroSound_LoginSound");
            EXPECT_EQ(xwRef_DecodedBytes(), 0);
        });
        EXPECT_EQ(status, KROSOUND_OK) << xwRef_LastError();
        EXPECT_GT(failures, 0);
    }
    EXPECT_GT(xwRef_DecodedBytes(), 0); /* the click, once */

    failures = FailEachAllocation([&] { status = kroSound_PlaySound(hum, nullptr, 1); }, [&] {
        EXPECT_EQ(status, KROSOUND_E_RESOURCE);
        ExpectOutOfMemoryIn("kroSound_PlaySound");
        EXPECT_EQ(xwRef_VoiceCount(), 0);
        EXPECT_EQ(xwRef_StreamBufferBytes(), 0);
    });
    EXPECT_EQ(status, KROSOUND_OK) << xwRef_LastError();
    EXPECT_GT(failures, 0);
    StreamHandle stream = nullptr;
    failures = FailEachAllocation([&] { stream = kroSound_QueryStream(hum, nullptr, KROSOUND_STREAM_LOOP); }, [&] {
        EXPECT_EQ(stream, nullptr);
        ExpectOutOfMemoryIn("kroSound_QueryStream");
    });
    ASSERT_NE(stream, nullptr);
    EXPECT_GT(failures, 0);
    failures = FailEachAllocation([&] { status = kroSound_PlayStream(stream); }, [&] {
        EXPECT_EQ(status, KROSOUND_E_RESOURCE);
        ExpectOutOfMemoryIn("kroSound_PlayStream");
        EXPECT_EQ(xwRef_VoiceCount(), 1);
    });
    EXPECT_EQ(status, KROSOUND_OK) << xwRef_LastError();
    EXPECT_GT(failures, 0);
    failures = FailEachAllocation([&] { status = xwRef_Wait(300); }, [&] {
        EXPECT_EQ(status, KROSOUND_E_RESOURCE);
        ExpectOutOfMemoryIn("xwRef_Wait");
    });
    EXPECT_EQ(status, KROSOUND_OK) << xwRef_LastError();

    /* Both streamed voices play on, and the sources all came back: the device's three
       playing voices are there to be had. */
    EXPECT_EQ(xwRef_PlayingVoices(), 2);
    EXPECT_EQ(kroSound_PlaySound(click, nullptr, 1), KROSOUND_OK) << xwRef_LastError();
    EXPECT_EQ(xwRef_PlayingVoices(), 3);
    const int64_t before = xwRef_RenderedFrames();
    ASSERT_EQ(xwRef_Wait(500), KROSOUND_OK);
    const Render r = Finish();
    const double end = double(before) / 48000.0 + 0.5;
    EXPECT_NEAR(r.Seconds(), end, 0.001);
    EXPECT_GT(r.Level(end - 0.4, end), 0.05);
}

/* A render file that cannot grow past 64 KiB (a size limit standing in for a full disk): the
   wait that reaches it fails with the reason, so does every later wait and the shut-down,
   and the file holds whole what was written. In a child process, which alone has the limit. */
TEST_F(FailureTest, ARenderTheFileCannotHoldFailsAndSaysWhy) {
    const auto renderPastTheLimit = [&] {
        const rlimit limit = {64 << 10, 64 << 10};
        signal(SIGXFSZ, SIG_IGN); /* a write past the limit fails instead of ending the process */
        setrlimit(RLIMIT_FSIZE, &limit);
        Start();
        const int32_t first = xwRef_Wait(1000); /* 384,000 bytes of output */
        const std::string why = xwRef_LastError();
        const int32_t again = xwRef_Wait(10);
        const int32_t finalized = kroSound_Finalize();
        std::fprintf(stderr, "wait %d, again %d, finalize %d: %s\n", first, again, finalized, why.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(renderPastTheLimit(), ::testing::ExitedWithCode(0),
                "wait -6, again -6, finalize -6: cannot write the render into " + wav +
                    ": File too large \\([0-9]+ frames written\\)");
    /* What the header claims is what the file holds: whole frames after a short header. */
    Render r;
    ASSERT_TRUE(r.Read(wav));
    const size_t bytes = size_t(std::filesystem::file_size(wav));
    EXPECT_GT(r.Frames(), 4800u);
    ASSERT_GE(bytes, r.Frames() * 8 + 44);
    EXPECT_LE(bytes, r.Frames() * 8 + 256);
}

} // namespace
