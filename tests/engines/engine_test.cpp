/* Tests of the reference engine on its own, offline: null and stale handles, frequency in
   percent, the voice bounds and stealing, reclaiming at update, login failures, the update
   delay command, the render's rate and chunks, start-up's limits and failures, files added
   while logged in, crossing, a second start in one process, and its lock's checks. */
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

/* The lock's checks as debug builds of the engine have them, whatever this build is. */
#define XWREF_LOCK_CHECKS 1
#include "engineLock.h"
#include "offlineEngine.h"
#include "xwKernel.h"

using namespace rendertest;

namespace {

const std::string kMedia = ZORV_MEDIA_DIR;

class EngineTest : public OfflineEngineTest {
protected:
    /* A sound of the given files, configured as the module would. */
    SoundHandle Make(const char *name, std::initializer_list<std::string> files, int streams = 10,
                     int is3D = 0, int looped = 0) {
        kroSound_CreateNewSound(name);
        SoundHandle h = nullptr;
        EXPECT_EQ(kroSound_FindSound(name, &h), KROSOUND_OK);
        for (const std::string &f : files) kroSound_AddFile(name, f.c_str());
        kroSound_SetSoundPlayMode(name, SOUND_PLAYMODE_RANDOM);
        kroSound_SetNumStreams(name, streams);
        kroSound_SetLooped(name, looped);
        kroSound_Set3D(name, is3D);
        return h;
    }
};

TEST_F(EngineTest, NullAndStaleHandlesAreAcceptedEverywhere) {
    Start();
    SoundHandle stale = Make("s", {kMedia + "/steady220.wav"});
    StreamHandle staleStream = kroSound_QueryStream(stale, nullptr, 0);
    ASSERT_NE(staleStream, nullptr);
    kroSound_ReleaseStream(staleStream);
    kroSound_DeleteSound(stale);
    const Vector3 v = {1.0f, 2.0f, 3.0f};
    for (SoundHandle h : {SoundHandle(nullptr), stale}) {
        kroSound_DeleteSound(h);
        EXPECT_EQ(kroSound_LoginSound(h), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_LogoutSound(h), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_PlaySound(h, &v, -1), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_E_NULL);
        kroSound_SetSoundMinMaxDistances(h, 1.0f, 2.0f);
        void *extra = nullptr;
        EXPECT_EQ(kroSound_QueryStream(h, &extra, 0), nullptr);
        EXPECT_EQ(extra, nullptr);
    }
    for (StreamHandle s : {StreamHandle(nullptr), staleStream}) {
        EXPECT_EQ(kroSound_PlayStream(s), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_StopStream(s), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_PauseStream(s), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_ResumeStream(s), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_SetStreamVolume2(s, 50), KROSOUND_E_NULL);
        EXPECT_EQ(kroSound_SetStreamPosition(s, &v), KROSOUND_E_NULL);
        kroSound_ReleaseStream(s);
    }
    /* By name: an unknown name is not found and the setters ignore it. */
    SoundHandle found = stale;
    EXPECT_EQ(kroSound_FindSound("s", &found), KROSOUND_E_NOTFOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(kroSound_AddFile("s", "x.wav"), KROSOUND_E_NOTFOUND);
    kroSound_SetFrequency(nullptr, 50);
    kroSound_SetDistances(nullptr, 1.0f, 2.0f);
    EXPECT_EQ(kroSound_SetEarsPosition(nullptr, nullptr, nullptr), KROSOUND_E_NULL);
    kroSound_Update();
    EXPECT_EQ(xwRef_VoiceCount(), 0);
}

TEST_F(EngineTest, NewSoundsAndStreamsNeverTakeAStaleHandle) {
    Start();
    SoundHandle stale = Make("old", {kMedia + "/steady220.wav"});
    StreamHandle staleStream = kroSound_QueryStream(stale, nullptr, 0);
    kroSound_ReleaseStream(staleStream);
    kroSound_DeleteSound(stale);
    for (int i = 0; i < 50; ++i) {
        const std::string name = "new" + std::to_string(i);
        SoundHandle h = Make(name.c_str(), {kMedia + "/steady220.wav"});
        EXPECT_NE(h, stale) << name;
        EXPECT_NE(kroSound_QueryStream(h, nullptr, 0), staleStream) << name;
    }
    EXPECT_EQ(kroSound_LoginSound(stale), KROSOUND_E_NULL);
    EXPECT_EQ(kroSound_PlayStream(staleStream), KROSOUND_E_NULL);
}

TEST_F(EngineTest, FrequencyIsAPercentageOfTheFilesRate) {
    Start();
    SoundHandle h = Make("s", {kMedia + "/steady220.wav"}, 10, 0, 1);
    const int percents[] = {100, 200, 50};
    for (int p : percents) {
        kroSound_SetFrequency("s", p);
        ASSERT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_OK);
        xwRef_Wait(500);
        kroSound_LogoutSound(h);
        xwRef_Wait(100);
    }
    const Render r = Finish();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(percents[i]);
        const double t = 0.6 * double(i);
        EXPECT_NEAR(r.CrossingsPerSecond(0, t + 0.05, t + 0.45), 2.2 * percents[i], 2.2 * percents[i] * 0.03);
    }
}

TEST_F(EngineTest, VoicesStayWithinTheSourceLimit) {
    Start(4);
    EXPECT_EQ(xwRef_SourceLimit(), 4);
    SoundHandle h = Make("s", {kMedia + "/steady220.wav"}, 20, 0, 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_OK);
        EXPECT_LE(xwRef_VoiceCount(), 4);
        /* one source kept for fading: beyond three, each play steals one that plays */
        EXPECT_EQ(xwRef_PlayingVoices(), std::min(i + 1, 3));
        xwRef_Wait(2);
    }
    xwRef_Wait(20);
    kroSound_Update();
    EXPECT_EQ(xwRef_VoiceCount(), 3);
}

TEST_F(EngineTest, StreamsAreNeverStolenByPlays) {
    Start(4);
    SoundHandle h = Make("s", {kMedia + "/steady220.wav"}, 20, 0, 1);
    StreamHandle streams[3];
    for (StreamHandle &s : streams) {
        s = kroSound_QueryStream(h, nullptr, 0);
        ASSERT_EQ(kroSound_PlayStream(s), KROSOUND_OK);
    }
    EXPECT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_E_NOVOICE);
    EXPECT_EQ(kroSound_PlayStream(kroSound_QueryStream(h, nullptr, 0)), KROSOUND_E_NOVOICE);
    EXPECT_EQ(xwRef_PlayingVoices(), 3);
}

TEST_F(EngineTest, TheSoundsStreamCountBoundsItsVoicesOldestPlayStolen) {
    Start();
    SoundHandle two = Make("two", {kMedia + "/steady220.wav"}, 2, 0, 1);
    SoundHandle other = Make("other", {kMedia + "/hum110.wav"}, 2, 0, 1);
    ASSERT_EQ(kroSound_PlaySound(other, nullptr, -1), KROSOUND_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(kroSound_PlaySound(two, nullptr, -1), KROSOUND_OK);
    EXPECT_EQ(xwRef_PlayingVoices(), 3); /* two of "two", and "other" untouched */
    xwRef_Wait(20);
    kroSound_Update();
    EXPECT_EQ(xwRef_VoiceCount(), 3);
}

TEST_F(EngineTest, UpdateReclaimsEndedVoices) {
    Start();
    SoundHandle click = Make("click", {kMedia + "/click.wav"});
    ASSERT_EQ(kroSound_PlaySound(click, nullptr, -1), KROSOUND_OK);
    xwRef_Wait(30);
    EXPECT_EQ(xwRef_VoiceCount(), 1);
    EXPECT_EQ(xwRef_PlayingVoices(), 0);
    kroSound_Update();
    EXPECT_EQ(xwRef_VoiceCount(), 0);
}

TEST_F(EngineTest, LoginDecodesOnlyReadableFiles) {
    Start();
    WriteText(dir + "/text.wav", "not a sound file at all");
    SoundHandle bad = Make("bad", {dir + "/text.wav", dir + "/missing.wav"});
    /* Each failure is counted and leaves its reason; a success counts nothing. */
    const uint64_t before = xwRef_FailureCount();
    EXPECT_EQ(kroSound_LoginSound(bad), KROSOUND_E_NOFILE);
    EXPECT_GT(xwRef_FailureCount(), before);
    EXPECT_NE(std::string(xwRef_LastError()).find("missing.wav"), std::string::npos) << xwRef_LastError();
    EXPECT_EQ(kroSound_PlaySound(bad, nullptr, -1), KROSOUND_E_NOFILE);
    SoundHandle good = Make("good", {kMedia + "/click.wav"});
    const uint64_t beforeGood = xwRef_FailureCount();
    EXPECT_EQ(kroSound_LoginSound(good), KROSOUND_OK);
    EXPECT_EQ(xwRef_FailureCount(), beforeGood);
    /* A path written with "\" reaches the file system with "/". */
    std::string backslashed = kMedia + "/click.wav";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    SoundHandle mixed = Make("mixed", {dir + "/text.wav", backslashed});
    EXPECT_EQ(kroSound_LoginSound(mixed), KROSOUND_OK);
    EXPECT_EQ(kroSound_PlaySound(mixed, nullptr, -1), KROSOUND_OK);
}

/* Fades of every kind (stealing, pausing, resuming, stopping, logging out and deleting), and
   changes of volume, pitch, distances, place and listener, each alone before its wait, and a
   voice that ends on its own; the same calls whatever the blocks. Returns the rendered file. */
std::string RenderFadingScene(const std::string &wav, int rate, bool merging) {
    xwRef_SetVoiceLimit(0);
    xwRef_SetSeed(5);
    xwRef_SetBlockMerging(merging ? 1 : 0);
    EXPECT_EQ(xwRef_SetOfflineOutput(wav.c_str(), rate), KROSOUND_OK);
    EXPECT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    const auto make = [](const char *name, const std::string &file, int streams, int is3D, int looped) {
        kroSound_CreateNewSound(name);
        kroSound_AddFile(name, file.c_str());
        kroSound_SetNumStreams(name, streams);
        kroSound_SetLooped(name, looped);
        kroSound_Set3D(name, is3D);
        SoundHandle h = nullptr;
        kroSound_FindSound(name, &h);
        return h;
    };
    SoundHandle tone = make("tone", kMedia + "/steady220.wav", 2, 1, 1);
    SoundHandle hum = make("hum", kMedia + "/hum110.wav", 4, 1, 1);
    SoundHandle click = make("click", kMedia + "/click.wav", 4, 1, 0);
    kroSound_SetDistances("tone", 1.0f, 50.0f);
    const Vector3 left = {-3.0f, 0.0f, 0.0f}, right = {4.0f, 0.0f, -1.0f}, back = {0.0f, 0.0f, 6.0f};
    const Vector3 ears = {1.0f, 0.0f, 0.0f}, forward = {1.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    StreamHandle stream = kroSound_QueryStream(hum, nullptr, 0);
    kroSound_SetStreamPosition(stream, &right);
    const struct {
        std::function<void()> call;
        int waitMs;
    } steps[] = {
        {[&] { kroSound_PlayStream(stream); kroSound_PlaySound(tone, &left, -1); }, 37},
        {[&] { kroSound_PlaySound(tone, &right, -1); kroSound_PlaySound(tone, &back, -1); }, 3},
        {[&] { kroSound_PauseStream(stream); }, 1},
        {[&] { kroSound_ResumeStream(stream); }, 45}, /* before the pause has faded out */
        {[&] { kroSound_PauseStream(stream); }, 60},
        {[&] { kroSound_ResumeStream(stream); }, 40},
        {[&] { kroSound_SetStreamVolume2(stream, 35); }, 30},
        {[&] { kroSound_SetFrequency("tone", 130); }, 30},
        {[&] { kroSound_SetDistances("tone", 2.0f, 40.0f); }, 30},
        {[&] { kroSound_PlaySound(click, &left, -1); }, 100},
        {[&] { kroSound_Update(); }, 20}, /* reclaims the ended voices */
        {[&] { kroSound_SetStreamPosition(stream, &back); }, 30},
        {[&] { kroSound_SetEarsPosition(&ears, &forward, &up); kroSound_Update(); }, 50},
        {[&] { kroSound_LogoutSound(tone); }, 2},
        {[&] { kroSound_StopStream(stream); }, 9},
        {[&] { kroSound_PlayStream(stream); }, 50},
        {[&] { kroSound_DeleteSound(hum); }, 30},
    };
    for (const auto &step : steps) {
        step.call();
        xwRef_Wait(step.waitMs);
    }
    kroSound_Finalize();
    xwRef_SetBlockMerging(1);
    return ReadBytes(wav);
}

TEST_F(EngineTest, LongerBlocksRenderTheSameBytesAsMillisecondBlocks) {
    /* At 44100 Hz a millisecond is 44 frames and waits end within one, so the blocks at
       either end of a wait are shorter. */
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const std::string merged = RenderFadingScene(dir + "/merged.wav", rate, true);
        const std::string single = RenderFadingScene(dir + "/single.wav", rate, false);
        Render r;
        ASSERT_TRUE(r.Read(dir + "/merged.wav"));
        EXPECT_NEAR(r.Seconds(), 0.567, 0.001);
        EXPECT_GT(r.Level(0.0, 0.6), 0.01);
        ASSERT_EQ(merged.size(), single.size());
        EXPECT_TRUE(merged == single)
            << "first differing byte at "
            << std::mismatch(merged.begin(), merged.end(), single.begin()).first - merged.begin();
    }
}

struct DelayCase {
    const char *argument;
    int32_t status;
    int delay; /* after the command; 50 was set before */
};

TEST_F(EngineTest, UpdateDelayCommandTakesWholeMilliseconds) {
    Start();
    const DelayCase cases[] = {
        {"0", KROCONSOLE_OK, 0},         {" 120 ", KROCONSOLE_OK, 120}, {"10000", KROCONSOLE_OK, 10000},
        {"10001", KROCONSOLE_E_SYNTAX, 50}, {"-1", KROCONSOLE_E_SYNTAX, 50}, {"5ms", KROCONSOLE_E_SYNTAX, 50},
        {"", KROCONSOLE_E_SYNTAX, 50},
    };
    for (const DelayCase &c : cases) {
        SCOPED_TRACE(c.argument);
        ASSERT_EQ(kroConsole_ExecuteCommand("kroSound:UpdateDelay", "50"), KROCONSOLE_OK);
        EXPECT_EQ(kroConsole_ExecuteCommand("kroSound:UpdateDelay", c.argument), c.status);
        EXPECT_EQ(xwRef_UpdateDelay(), c.delay);
    }
}

/* Bytes of the heap in use, or -1 where the C library does not tell (or a memory checker
   answers in its place). */
int64_t HeapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return int64_t(m.uordblks + m.hblkhd); /* small blocks, and those mapped on their own */
#else
    return -1;
#endif
}

/* What a deleted sound or a released stream held is given back and its place reused: the
   heap after 10,000 rounds of making, loading, playing, streaming and deleting a sound is
   that after 100, within 64 KiB (the rounds before keep none of it). */
TEST_F(EngineTest, DeletedSoundsAndReleasedStreamsGiveTheirMemoryBack) {
    {
        const int64_t before = HeapInUse();
        std::vector<char> probe(1 << 20, 1);
        if (before < 0 || HeapInUse() - before < (1 << 20))
            GTEST_SKIP() << "the heap in use cannot be read here";
    }
    Start();
    const std::string file = kMedia + "/click.wav";
    const auto round = [&] {
        kroSound_CreateNewSound("ZorvSound001");
        SoundHandle h = nullptr;
        kroSound_FindSound("ZorvSound001", &h);
        kroSound_AddFile("ZorvSound001", file.c_str());
        kroSound_LoginSound(h);
        kroSound_PlaySound(h, nullptr, 0);
        StreamHandle stream = kroSound_QueryStream(h, nullptr, 0);
        kroSound_PlayStream(stream);
        xwRef_Wait(2);
        kroSound_ReleaseStream(stream);
        kroSound_DeleteSound(h);
        xwRef_Wait(8);
        kroSound_Update();
    };
    for (int i = 0; i < 100; ++i) round();
    const int64_t after100 = HeapInUse();
    for (int i = 100; i < 10000; ++i) round();
    const int64_t after10000 = HeapInUse();
    EXPECT_EQ(xwRef_VoiceCount(), 0);
    EXPECT_LE(after10000 - after100, 64 << 10) << (after10000 - after100) / 9900.0 << " bytes a round";
}

/* The first bytes of a render file: its mark, for RF64 the 64-bit sizes of its ds64 chunk, and
   whether it has a peak chunk (which would hold the time it was made). */
struct RenderHeader {
    std::string mark;
    uint64_t riffBytes = 0, dataBytes = 0, frames = 0;
    bool peak = false;
};

RenderHeader ReadHeader(const std::string &path) {
    char b[512] = {};
    std::ifstream(path, std::ios::binary).read(b, sizeof b);
    RenderHeader h;
    h.mark.assign(b, 4);
    if (std::string(b + 12, 4) == "ds64") {
        std::memcpy(&h.riffBytes, b + 20, 8);
        std::memcpy(&h.dataBytes, b + 28, 8);
        std::memcpy(&h.frames, b + 36, 8);
    }
    h.peak = std::string(b, sizeof b).find("PEAK") != std::string::npos;
    return h;
}

/* A render past 4 GiB, more than a WAV header can describe, is written as RF64, whose header
   keeps the true sizes; a smaller one stays a plain WAV. The large file is a stand-in: the
   render file grown (sparse, costing no disk) past 4 GiB while the engine renders into it.
   Neither holds the time it was made, so equal renders give equal files. */
TEST_F(EngineTest, ARenderPastFourGibibytesIsWrittenAsRf64) {
    const uint64_t grown = uint64_t(5) << 30;
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "past 4 GiB" : "small");
        Start();
        SoundHandle h = Make("s", {kMedia + "/steady220.wav"}, 10, 0, 1);
        ASSERT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_OK);
        xwRef_Wait(200);
        if (large) std::filesystem::resize_file(wav, grown);
        xwRef_Wait(100);
        ASSERT_EQ(kroSound_Finalize(), KROSOUND_OK) << xwRef_LastError();
        const RenderHeader header = ReadHeader(wav);
        if (large) {
            EXPECT_EQ(header.mark, "RF64");
            EXPECT_EQ(header.riffBytes, grown - 8);
            EXPECT_EQ(header.dataBytes, 14400u * 8);
            EXPECT_EQ(header.frames, 14400u);
        } else {
            EXPECT_EQ(header.mark, "RIFF");
        }
        EXPECT_FALSE(header.peak);
        Render r;
        ASSERT_TRUE(r.Read(wav));
        EXPECT_EQ(r.Frames(), 14400u);
        EXPECT_GT(r.Level(0.05, 0.3), 0.05);
        std::filesystem::remove(wav);
    }
}

/* Its owner taking the lock again, entering a path meant to run without it, or a thread entering
   a path that needs it without it, stops the program with the reason; a thread that does not hold
   it passes the unlocked check and waits its turn. */
TEST(EngineLockTest, ItsOwnerCannotTakeItAgainNorEnterAnUnlockedPath) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EngineLock lock;
    EXPECT_DEATH(
        {
            std::lock_guard<EngineLock> held(lock);
            std::lock_guard<EngineLock> again(lock);
        },
        "lock is taken again by the thread that holds it");
    EXPECT_DEATH(
        {
            std::lock_guard<EngineLock> held(lock);
            lock.ExpectNotHeld();
        },
        "lock is held on entering a path that runs without it");
    EXPECT_DEATH(lock.ExpectHeld(), "lock is not held on entering a path that needs it");
    lock.ExpectNotHeld();
    std::unique_lock<EngineLock> held(lock);
    lock.ExpectHeld();
    std::atomic<bool> checked{false}, entered{false};
    std::thread other([&] {
        lock.ExpectNotHeld();
        checked = true;
        std::lock_guard<EngineLock> turn(lock);
        entered = true;
    });
    while (!checked) std::this_thread::yield();
    EXPECT_FALSE(entered);
    held.unlock();
    other.join();
    EXPECT_TRUE(entered);
}

/* A chunk list of a RIFF file: the four-letter ids in order. */
std::vector<std::string> RiffChunks(const std::string &bytes) {
    std::vector<std::string> ids;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        ids.push_back(bytes.substr(at, 4));
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8 + size + (size & 1);
    }
    return ids;
}

/* The render is written at the rate asked (48000 for 0), as stereo float without a peak
   chunk, and a tone keeps its pitch at every rate. */
TEST_F(EngineTest, OfflineOutputHasTheRateAskedAndNoPeakChunk) {
    const struct {
        int asked, rate;
    } rates[] = {{0, 48000}, {44100, 44100}, {22050, 22050}};
    for (const auto &c : rates) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(xwRef_SetOfflineOutput(wav.c_str(), c.asked), KROSOUND_OK);
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        EXPECT_EQ(xwRef_SampleRate(), c.rate);
        SoundHandle h = Make("tone", {kMedia + "/steady220.wav"}, 1, 0, 1);
        ASSERT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_OK);
        xwRef_Wait(1000);
        EXPECT_EQ(xwRef_RenderedFrames(), c.rate);
        const Render r = Finish();
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.channels, 2);
        EXPECT_EQ(r.Frames(), size_t(c.rate));
        EXPECT_NEAR(r.CrossingsPerSecond(0, 0.1, 0.9), 220.0, 220.0 * 0.03);
        const std::vector<std::string> chunks = RiffChunks(ReadBytes(wav));
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "data"), 1);
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "PEAK"), 0);
    }
}

/* Start-up's limits and the reasons it gives when it cannot start. */
TEST_F(EngineTest, StartUpTakesUpTo256SourcesAndSaysWhyItFails) {
    EXPECT_EQ(xwRef_Wait(10), KROSOUND_E_NODEVICE); /* not started */
    const struct {
        int asked, sources;
    } limits[] = {{0, 256}, {1000, 256}, {255, 255}, {2, 2}};
    for (const auto &c : limits) {
        SCOPED_TRACE(c.asked);
        Start(c.asked);
        EXPECT_EQ(xwRef_SourceLimit(), c.sources);
        kroSound_Finalize();
        EXPECT_EQ(xwRef_SourceLimit(), 0);
        EXPECT_EQ(xwRef_Wait(10), KROSOUND_E_NODEVICE);
    }
    const std::string unwritable = dir + "/no/such/folder/render.wav";
    const struct {
        const char *what;
        std::string wavPath;
        int sources;
        std::string reason;
    } failures[] = {
        {"a render file that cannot be made", unwritable, 0, "cannot write " + unwritable},
        {"one source", wav, 1, "the device has fewer than two sources"},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.what);
        xwRef_SetVoiceLimit(c.sources);
        ASSERT_EQ(xwRef_SetOfflineOutput(c.wavPath.c_str(), 48000), KROSOUND_OK);
        EXPECT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_E_NODEVICE);
        EXPECT_NE(std::string(xwRef_LastError()).find(c.reason), std::string::npos) << xwRef_LastError();
        EXPECT_EQ(xwRef_SampleRate(), 0);
        EXPECT_EQ(xwRef_Wait(10), KROSOUND_E_NODEVICE);
    }
    xwRef_SetVoiceLimit(0);
}

/* A file added while its sound is logged in is read at once and played in its turn. */
TEST_F(EngineTest, AFileAddedWhileLoggedInIsReadAtOnce) {
    Start();
    SoundHandle h = Make("s", {kMedia + "/click.wav"}, 4);
    kroSound_SetSoundPlayMode("s", SOUND_PLAYMODE_SEQUENTIAL);
    ASSERT_EQ(kroSound_LoginSound(h), KROSOUND_OK);
    EXPECT_EQ(xwRef_DecodedBytes(), 240 * 4);
    EXPECT_EQ(kroSound_AddFile("s", (kMedia + "/beep440.wav").c_str()), KROSOUND_OK);
    EXPECT_EQ(xwRef_DecodedBytes(), (240 + 14400) * 4);
    const uint64_t failures = xwRef_FailureCount();
    EXPECT_EQ(kroSound_AddFile("s", (dir + "/missing.wav").c_str()), KROSOUND_OK);
    EXPECT_EQ(xwRef_FailureCount(), failures + 1);
    EXPECT_NE(std::string(xwRef_LastError()).find("missing.wav"), std::string::npos);
    /* The click, then the beep: 300 ms of sound that starts 100 ms later. */
    ASSERT_EQ(kroSound_PlaySound(h, nullptr, 0), KROSOUND_OK);
    xwRef_Wait(100);
    ASSERT_EQ(kroSound_PlaySound(h, nullptr, 0), KROSOUND_OK);
    xwRef_Wait(400);
    const Render r = Finish();
    EXPECT_GT(r.Level(0.15, 0.35), 0.05);
    EXPECT_NEAR(r.CrossingsPerSecond(0, 0.15, 0.35), 440.0, 440.0 * 0.03);
}

/* A crossed sound's new play fades out its earlier plays, not its streams. */
TEST_F(EngineTest, ACrossedSoundFadesItsEarlierPlaysButNotItsStreams) {
    Start();
    for (int crossed : {1, 0}) {
        SCOPED_TRACE(crossed);
        const std::string name = "s" + std::to_string(crossed);
        SoundHandle h = Make(name.c_str(), {kMedia + "/hum110.wav"}, 10, 0, 1);
        kroSound_SetCrossed(name.c_str(), crossed);
        ASSERT_EQ(kroSound_PlayStream(kroSound_QueryStream(h, nullptr, 0)), KROSOUND_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_OK);
        EXPECT_EQ(xwRef_PlayingVoices(), crossed ? 2 : 4);
        xwRef_Wait(20);
        kroSound_Update();
        EXPECT_EQ(xwRef_VoiceCount(), crossed ? 2 : 4);
        kroSound_DeleteSound(h);
        xwRef_Wait(20);
        kroSound_Update();
    }
}

/* Sounds and streams of a session end with it: in the next session their handles are
   refused, like those of deleted ones. */
TEST_F(EngineTest, HandlesOfAFinalisedSessionAreDeadInTheNext) {
    Start();
    SoundHandle h = Make("old", {kMedia + "/steady220.wav"});
    StreamHandle stream = kroSound_QueryStream(h, nullptr, 0);
    ASSERT_EQ(kroSound_PlayStream(stream), KROSOUND_OK);
    kroSound_Finalize();
    Start();
    EXPECT_EQ(kroSound_LoginSound(h), KROSOUND_E_NULL);
    EXPECT_EQ(kroSound_PlaySound(h, nullptr, 0), KROSOUND_E_NULL);
    EXPECT_EQ(kroSound_QueryStream(h, nullptr, 0), nullptr);
    EXPECT_EQ(kroSound_PlayStream(stream), KROSOUND_E_NULL);
    EXPECT_EQ(kroSound_SetStreamVolume2(stream, 50), KROSOUND_E_NULL);
    SoundHandle found = h;
    EXPECT_EQ(kroSound_FindSound("old", &found), KROSOUND_E_NOTFOUND);
    EXPECT_EQ(xwRef_VoiceCount(), 0);
}

/* A second start in one process starts afresh: whatever the session before changed (its
   last error, rendered frames, rate and partial millisecond, update delay and last update,
   3D play, listener), the same calls render the same file as after a clean session. */
TEST_F(EngineTest, ASecondStartRendersAsAFirstOne) {
    const auto scene = [&](const std::string &path) {
        ASSERT_EQ(xwRef_SetOfflineOutput(path.c_str(), 48000), KROSOUND_OK);
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
        EXPECT_STREQ(xwRef_LastError(), "");
        EXPECT_EQ(xwRef_RenderedFrames(), 0);
        EXPECT_EQ(xwRef_UpdateDelay(), 0);
        SoundHandle tone = Make("tone", {kMedia + "/steady220.wav"}, 2, 1, 1);
        const Vector3 right = {3.0f, 0.0f, 0.0f}, forward = {0.0f, 0.0f, -1.0f}, up = {0.0f, 1.0f, 0.0f};
        const Vector3 beyond = {6.0f, 0.0f, 0.0f}, home = {0.0f, 0.0f, 0.0f};
        ASSERT_EQ(kroSound_PlaySound(tone, &right, -1), KROSOUND_OK);
        xwRef_Wait(50);
        kroSound_SetEarsPosition(&beyond, &forward, &up);
        kroSound_Update();
        xwRef_Wait(100);
        kroSound_SetEarsPosition(&home, &forward, &up);
        kroSound_Update();
        xwRef_Wait(100);
        kroSound_LogoutSound(tone);
        xwRef_Wait(50);
        kroSound_Finalize();
    };
    scene(dir + "/first.wav");
    const std::string first = ReadBytes(dir + "/first.wav");

    /* A session that leaves every state it can changed. */
    ASSERT_EQ(xwRef_SetOfflineOutput((dir + "/other.wav").c_str(), 44100), KROSOUND_OK);
    ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    SoundHandle missing = Make("missing", {dir + "/missing.wav"});
    EXPECT_EQ(kroSound_LoginSound(missing), KROSOUND_E_NOFILE);
    ASSERT_EQ(kroConsole_ExecuteCommand("kroSound:UpdateDelay", "500"), KROCONSOLE_OK);
    kroSound_Enable3DPlay(0);
    const Vector3 away = {5.0f, 0.0f, 5.0f}, turned = {1.0f, 0.0f, 0.0f}, down = {0.0f, -1.0f, 0.0f};
    kroSound_SetEarsPosition(&away, &turned, &down);
    kroSound_Update();
    xwRef_Wait(2005); /* ends 25 frames into a millisecond at 44100 Hz */
    kroSound_Update();
    kroSound_SetEarsPosition(&turned, &away, &turned); /* pending */
    ASSERT_EQ(kroSound_Finalize(), KROSOUND_OK);

    scene(dir + "/second.wav");
    const std::string second = ReadBytes(dir + "/second.wav");
    ASSERT_GT(first.size(), 48000u * 8u / 4u);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "first differing byte at "
                                 << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
}

} // namespace
