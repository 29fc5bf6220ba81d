/* Tests of the reference engine's reading of sound files, offline: a table of malformed media
   refused or played safely, the cap on decoded memory, decoding without the lock, files that
   vanish or change after their login, and long files streamed from disk rendering the same
   samples as decoded ones and looping. */
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "engineHandshakes.h"
#include "offlineEngine.h"

using namespace rendertest;

namespace {

const std::string kMedia = ZORV_MEDIA_DIR;
/* Live output goes to OpenAL Soft's null backend, which mixes in real time with no sound card;
   OpenAL reads this once, at its first use, so it is set before any test runs. */
#if defined(_WIN32)
/* Under Wine the OpenAL underneath reads the Linux environment, which the test's runner sets. */
const bool kNullOutput = _putenv_s("ALSOFT_DRIVERS", "null") == 0;
#else
const bool kNullOutput = setenv("ALSOFT_DRIVERS", "null", 1) == 0;
#endif

/* A sound file written with libsndfile: `frames` frames of a tone that changes pitch as it
   goes (so that no two stretches are alike), or of the given samples. */
bool WriteSound(const std::string &path, int format, int channels, int rate, int64_t frames,
                const std::vector<float> &samples = {}) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    if (!samples.empty()) {
        sf_writef_float(f, samples.data(), sf_count_t(samples.size()) / channels);
    } else {
        std::vector<float> block(size_t(4096) * size_t(channels));
        double phase = 0.0;
        for (int64_t at = 0; at < frames;) {
            const int64_t n = std::min<int64_t>(4096, frames - at);
            for (int64_t i = 0; i < n; ++i, ++at) {
                const double t = double(at) / rate;
                phase += 2.0 * M_PI * (200.0 + 40.0 * t) / rate;
                for (int c = 0; c < channels; ++c)
                    block[size_t(i * channels + c)] = float(0.4 * std::sin(phase * (c + 1)));
            }
            sf_writef_float(f, block.data(), n);
        }
    }
    sf_close(f);
    return true;
}

void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
void PutLe(std::string &bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

#if defined(_WIN32)
PROCESS_MEMORY_COUNTERS MemoryCounters() {
    PROCESS_MEMORY_COUNTERS counters = {};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}
long MaxRssKb() { return long(MemoryCounters().PeakWorkingSetSize / 1024); }
/* The most memory the process has committed: an allocation sized from a claim shows here
   even when its pages are never touched. */
long PeakVirtualKb() { return long(MemoryCounters().PeakPagefileUsage / 1024); }
#else
long MaxRssKb() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/* The largest address space the process has had: an allocation sized from a claim shows here
   even when its pages are never touched. */
long PeakVirtualKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::atol(line.c_str() + 7);
    return 0;
}
#endif

class MediaTest : public OfflineEngineTest {
protected:
    SoundHandle Make(const char *name, const std::string &file, int looped = 0) {
        kroSound_CreateNewSound(name);
        kroSound_AddFile(name, file.c_str());
        kroSound_SetNumStreams(name, 4);
        kroSound_SetLooped(name, looped);
        SoundHandle h = nullptr;
        EXPECT_EQ(kroSound_FindSound(name, &h), KROSOUND_OK);
        return h;
    }
};

/* One malformed (or merely odd) file: how it is made, what login answers, and the text the
   refusal names. A file that logs in is played and must render only finite samples within the
   ceiling. */
struct MediaCase {
    const char *name;
    std::function<std::string(const std::string &dir)> make; /* returns the path */
    int32_t login;
    const char *reason; /* in xwRef_LastError when refused */
    int streamAboveMs = 0; /* 0: the default threshold */
};

std::string Wav16(const std::string &dir, const char *file, int64_t frames) {
    const std::string path = dir + "/" + file;
    WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, frames);
    return path;
}

/* A 16-bit mono WAV of 4800 frames whose header field at `offset` is replaced. */
std::string PatchedWav(const std::string &dir, const char *file, size_t offset, uint32_t value, int size) {
    const std::string path = Wav16(dir, file, 4800);
    std::string bytes = ReadBytes(path);
    PutLe(bytes, offset, value, size);
    WriteBytes(path, bytes);
    return path;
}

/* A FLAC of `frames` frames whose stream header claims `claimed` (the total is the low 36 bits
   of the 8 bytes at offset 18). */
std::string LyingFlac(const std::string &dir, const char *file, int64_t frames, uint64_t claimed) {
    const std::string path = dir + "/" + file;
    WriteSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000, frames);
    std::string bytes = ReadBytes(path);
    uint64_t head = 0;
    for (int i = 0; i < 8; ++i) head = head << 8 | uint8_t(bytes[18 + size_t(i)]);
    head = (head & ~((uint64_t(1) << 36) - 1)) | claimed;
    for (int i = 7; i >= 0; --i, head >>= 8) bytes[18 + size_t(i)] = char(head & 0xFF);
    WriteBytes(path, bytes);
    return path;
}
std::string LyingSecond(const std::string &dir) { return LyingFlac(dir, "liar.flac", 48000, 268435455u); }

/* The coarsest step of ThreadCpuSeconds: Windows counts a thread's time in ticks of 15.6 ms,
   so two readings can differ by a tick more than the work between them took. */
#if defined(_WIN32)
constexpr double kThreadClockSlack = 0.035;
#else
constexpr double kThreadClockSlack = 0.02;
#endif

/* CPU time of the calling thread, which renders offline: what a call costs, whatever else runs. */
double ThreadCpuSeconds() {
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

/* A FLAC file cut after its metadata: its header claims a second of frames, none follow. */
std::string FlacWithoutFrames(const std::string &dir) {
    const std::string path = dir + "/header-only.flac";
    WriteSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000, 48000);
    std::string bytes = ReadBytes(path);
    size_t at = 4; /* after "fLaC": blocks of a 4-byte header (last flag, type, 24-bit length) */
    for (bool last = false; !last && at + 4 <= bytes.size();) {
        last = (uint8_t(bytes[at]) & 0x80) != 0;
        at += 4 + (size_t(uint8_t(bytes[at + 1])) << 16 | size_t(uint8_t(bytes[at + 2])) << 8 |
                   size_t(uint8_t(bytes[at + 3])));
    }
    WriteBytes(path, bytes.substr(0, at));
    return path;
}

const MediaCase kMediaCases[] = {
    {"empty", [](const std::string &d) { WriteBytes(d + "/empty.wav", ""); return d + "/empty.wav"; },
     KROSOUND_E_NOFILE, "cannot read"},
    {"truncated header",
     [](const std::string &d) {
         const std::string p = Wav16(d, "cut.wav", 4800);
         WriteBytes(p, ReadBytes(p).substr(0, 30));
         return p;
     },
     KROSOUND_E_NOFILE, "cannot read"},
    {"random bytes",
     [](const std::string &d) {
         std::mt19937 random(7);
         std::string bytes(8192, '\0');
         for (char &c : bytes) c = char(random());
         WriteBytes(d + "/random.wav", bytes);
         return d + "/random.wav";
     },
     KROSOUND_E_NOFILE, "cannot read"},
    {"data size beyond the file", /* the samples the file holds play */
     [](const std::string &d) { return PatchedWav(d, "long-claim.wav", 40, 0x7FFFFFF0u, 4); },
     KROSOUND_OK, ""},
    {"header claims 268M frames, streamed", LyingSecond, KROSOUND_OK, ""},
    {"header claims 268M frames, decoded", LyingSecond, KROSOUND_OK, "", 1 << 30},
    {"one frame, header claims 10^9 frames", /* streamed, and looped by the play below */
     [](const std::string &d) { return LyingFlac(d, "one.flac", 1, 1000000000u); }, KROSOUND_OK, ""},
    {"rate of 1 Hz", [](const std::string &d) { return PatchedWav(d, "slow.wav", 24, 1, 4); },
     KROSOUND_E_NOFILE, "rate of 1 Hz"},
    {"rate of 4 GHz",
     [](const std::string &d) { return PatchedWav(d, "fast.wav", 24, 4000000000u, 4); },
     KROSOUND_E_NOFILE, ""},
    {"rate of 400 kHz",
     [](const std::string &d) {
         const std::string p = d + "/fast.wav";
         WriteSound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 400000, 4000);
         return p;
     },
     KROSOUND_E_NOFILE, "rate of 400000 Hz"},
    {"no frames", [](const std::string &d) { return Wav16(d, "no-frames.wav", 0); }, KROSOUND_E_NOFILE,
     "no-frames.wav holds no samples"},
    {"a FLAC header claiming frames that never come", FlacWithoutFrames, KROSOUND_E_NOFILE,
     "header-only.flac holds no samples"},
    {"no channels", [](const std::string &d) { return PatchedWav(d, "none.wav", 22, 0, 2); },
     KROSOUND_E_NOFILE, "cannot read"},
    {"eight channels",
     [](const std::string &d) {
         const std::string p = d + "/eight.wav";
         WriteSound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8, 48000, 4800);
         return p;
     },
     KROSOUND_E_NOFILE, "8 channels"},
    {"NaN, infinite and huge float samples",
     [](const std::string &d) {
         const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.5f, 3.0f, -2.0f};
         std::vector<float> samples;
         for (int i = 0; i < 6000; ++i) samples.push_back(bad[i % 8]);
         WriteSound(d + "/bad.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 0, samples);
         return d + "/bad.wav";
     },
     KROSOUND_OK, ""},
    {"a non-ASCII name, as UTF-8", /* Windows opens it by its UTF-16 form */
     [](const std::string &d) {
         const std::string made = Wav16(d, "plain.wav", 4800);
         const std::string name = d + "/kl\xC3\xA4ng-\xE2\x99\xAA.wav";
         std::filesystem::rename(made, std::filesystem::u8path(name));
         return name;
     },
     KROSOUND_OK, ""},
#if !defined(_WIN32) /* no FIFOs, /proc or /dev */
    {"a FIFO",
     [](const std::string &d) {
         mkfifo((d + "/pipe.wav").c_str(), 0600);
         return d + "/pipe.wav";
     },
     KROSOUND_E_NOFILE, "a FIFO"},
    {"an idle pipe, as /dev/stdin is", /* the read end, by its name under /proc */
     [](const std::string &) {
         static int ends[2] = {-1, -1};
         if (ends[0] < 0 && pipe(ends) != 0) ADD_FAILURE() << "no pipe";
         return "/proc/self/fd/" + std::to_string(ends[0]);
     },
     KROSOUND_E_NOFILE, "a FIFO"},
    {"a directory named .wav",
     [](const std::string &d) {
         std::filesystem::create_directory(d + "/folder.wav");
         return d + "/folder.wav";
     },
     KROSOUND_E_NOFILE, "a directory"},
    {"a character device", [](const std::string &) { return std::string("/dev/zero"); },
     KROSOUND_E_NOFILE, "a character device"},
#endif
    {"no file", [](const std::string &d) { return d + "/missing.wav"; }, KROSOUND_E_NOFILE,
     "cannot open"},
};

TEST_F(MediaTest, MalformedMediaAreRefusedOrPlayedSafely) {
#if defined(__GLIBC__)
    /* A thread's first allocation may get a heap of its own, whose 64 MiB reservation (twice
       that while it is aligned) would pass for a claim-sized allocation: one heap for all. */
    mallopt(M_ARENA_MAX, 1);
#endif
    Start();
    /* A file that plays is looped for a second of output, which may cost no more than an honest
       streamed file looped as long: a header's claim must not make the reader work harder. */
    constexpr int kPlayMs = 1000;
    SoundHandle honest = Make("honest", Wav16(dir, "honest.wav", 48000 * 6));
    const double honestStart = ThreadCpuSeconds();
    ASSERT_EQ(kroSound_PlaySound(honest, nullptr, 1), KROSOUND_OK) << xwRef_LastError();
    xwRef_Wait(kPlayMs);
    const double honestCost = ThreadCpuSeconds() - honestStart;
    kroSound_DeleteSound(honest);
    int n = 0;
    for (const MediaCase &c : kMediaCases) {
        SCOPED_TRACE(c.name);
        xwRef_SetStreamingThreshold(c.streamAboveMs);
        const std::string path = c.make(dir);
        const std::string name = "case" + std::to_string(n++);
        SoundHandle h = Make(name.c_str(), path);
        const long rssBefore = MaxRssKb(), virtualBefore = PeakVirtualKb();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(kroSound_LoginSound(h), c.login) << xwRef_LastError();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(seconds, 5.0);
        /* Nothing is sized from a claim: the liar costs its real second, not a gigabyte. */
        EXPECT_LT(MaxRssKb() - rssBefore, 64 * 1024);
        EXPECT_LT(PeakVirtualKb() - virtualBefore, 64 * 1024);
        EXPECT_LE(xwRef_DecodedBytes(), 48000 * 2 * 4);
        if (c.login != KROSOUND_OK) {
            EXPECT_NE(std::strstr(xwRef_LastError(), c.reason), nullptr) << xwRef_LastError();
            EXPECT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_E_NOFILE);
        } else {
            const double playStart = ThreadCpuSeconds();
            EXPECT_EQ(kroSound_PlaySound(h, nullptr, 1), KROSOUND_OK) << xwRef_LastError();
            xwRef_Wait(kPlayMs);
            EXPECT_LT(ThreadCpuSeconds() - playStart, 4.0 * honestCost + kThreadClockSlack) << "an honest file: " << honestCost << " s";
        }
        kroSound_DeleteSound(h);
        xwRef_Wait(10);
        kroSound_Update();
        EXPECT_EQ(xwRef_DecodedBytes(), 0);
    }
    const Render r = Finish();
    ASSERT_GT(r.Frames(), 0u);
    for (float x : r.samples) {
        ASSERT_TRUE(std::isfinite(x));
        ASSERT_LE(std::fabs(x), KROSOUND_SAMPLE_CEILING);
    }
}

TEST_F(MediaTest, OneBadFileCannotSilenceOrDeafenTheMix) {
    Start();
    std::vector<float> bad(48000, NAN);
    for (size_t i = 0; i < bad.size(); i += 3) bad[i] = 1e30f;
    WriteSound(dir + "/bad.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, 0, bad);
    SoundHandle tone = Make("tone", kMedia + "/steady220.wav", 1);
    ASSERT_EQ(kroSound_PlaySound(tone, nullptr, -1), KROSOUND_OK);
    xwRef_Wait(200);
    ASSERT_EQ(kroSound_PlaySound(Make("bad", dir + "/bad.wav"), nullptr, -1), KROSOUND_OK);
    xwRef_Wait(500);
    const Render r = Finish();
    const double alone = r.Level(0.05, 0.2);
    EXPECT_GT(alone, 0.1);
    for (float x : r.samples) ASSERT_TRUE(std::isfinite(x));
    /* Beside the bad file the tone still sounds, and nothing goes past tone plus full scale. */
    EXPECT_GT(r.Level(0.25, 0.65), alone);
    EXPECT_LE(r.Peak(0, 0.2, 0.7), 0.5 + KROSOUND_SAMPLE_CEILING + 1e-3);
}

TEST_F(MediaTest, FilesThatVanishOrChangeAreRefusedWithTheirReason) {
    Start();
    xwRef_SetStreamingThreshold(100);
    const std::string shortFile = Wav16(dir, "short.wav", 2400), longFile = Wav16(dir, "long.wav", 48000);
    SoundHandle before = Make("before", shortFile);
    SoundHandle streamed = Make("streamed", longFile);
    ASSERT_EQ(kroSound_LoginSound(streamed), KROSOUND_OK) << xwRef_LastError();
    std::filesystem::remove(shortFile);
    std::filesystem::remove(longFile);
    /* Gone between registration and loading. */
    EXPECT_EQ(kroSound_LoginSound(before), KROSOUND_E_NOFILE);
    EXPECT_NE(std::strstr(xwRef_LastError(), "cannot open"), nullptr) << xwRef_LastError();
    /* Gone between loading and playing a streamed file: the play is refused, nothing plays. */
    xwRef_SetStreamingThreshold(0);
    EXPECT_EQ(kroSound_PlaySound(streamed, nullptr, -1), KROSOUND_E_NOFILE);
    EXPECT_NE(std::strstr(xwRef_LastError(), "long.wav"), nullptr) << xwRef_LastError();
    EXPECT_EQ(xwRef_VoiceCount(), 0);
    /* Replaced by a file of another rate, or of two channels, since its login. */
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        xwRef_SetStreamingThreshold(100);
        const std::string changing = Wav16(dir, "changing.wav", 48000);
        SoundHandle h = Make(("changing" + std::to_string(channels)).c_str(), changing);
        ASSERT_EQ(kroSound_LoginSound(h), KROSOUND_OK) << xwRef_LastError();
        ASSERT_TRUE(WriteSound(changing, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, channels == 1 ? 44100 : 48000, 48000));
        EXPECT_EQ(kroSound_PlaySound(h, nullptr, -1), KROSOUND_E_NOFILE);
        EXPECT_NE(std::strstr(xwRef_LastError(), "changing.wav: its format changed since it was logged in"), nullptr)
            << xwRef_LastError();
        EXPECT_EQ(xwRef_VoiceCount(), 0);
    }
}

TEST_F(MediaTest, DecodedFilesStayWithinTheCap) {
    Start();
    /* steady220 and beep440 decode to 192,000 and 57,600 bytes. */
    xwRef_SetDecodedLimit(200000);
    SoundHandle a = Make("a", kMedia + "/steady220.wav");
    SoundHandle b = Make("b", kMedia + "/beep440.wav");
    ASSERT_EQ(kroSound_LoginSound(a), KROSOUND_OK) << xwRef_LastError();
    EXPECT_EQ(xwRef_DecodedBytes(), 192000);
    EXPECT_EQ(kroSound_LoginSound(b), KROSOUND_E_NOFILE);
    EXPECT_NE(std::strstr(xwRef_LastError(), "would exceed 200000 bytes"), nullptr) << xwRef_LastError();
    kroSound_LogoutSound(a);
    kroSound_LogoutSound(b);
    EXPECT_EQ(xwRef_DecodedBytes(), 0);
    EXPECT_EQ(kroSound_LoginSound(b), KROSOUND_OK) << xwRef_LastError();
    EXPECT_EQ(xwRef_DecodedBytes(), 57600);
    /* Streamed files do not count against it. */
    xwRef_SetStreamingThreshold(100);
    EXPECT_EQ(kroSound_LoginSound(a), KROSOUND_OK) << xwRef_LastError();
    EXPECT_EQ(xwRef_DecodedBytes(), 57600);
}

/* A read held back at the engine's gate stands for a slow disk: another thread's calls still
   complete while a login decodes, while a play or a stream start reads its file's first blocks. */
TEST_F(MediaTest, FilesAreReadWithTheEnginesLockReleased) {
    Start();
    xwRef_SetStreamingThreshold(500);
    SoundHandle decoded = Make("decoded", Wav16(dir, "short.wav", 4800));
    SoundHandle streamed = Make("streamed", Wav16(dir, "long.wav", 48000 * 2));
    SoundHandle ready = Make("ready", kMedia + "/click.wav");
    ASSERT_EQ(kroSound_LoginSound(streamed), KROSOUND_OK) << xwRef_LastError();
    ASSERT_EQ(kroSound_LoginSound(ready), KROSOUND_OK) << xwRef_LastError();
    StreamHandle readyStream = kroSound_QueryStream(ready, nullptr, 0);
    StreamHandle streamedStream = kroSound_QueryStream(streamed, nullptr, KROSOUND_STREAM_LOOP);
    const struct {
        const char *name;
        std::function<int32_t()> call; /* reads a file */
        int voices;                    /* playing afterwards */
    } cases[] = {
        {"a login decoding its file", [&] { return kroSound_LoginSound(decoded); }, 0},
        {"a play reading its first blocks", [&] { return kroSound_PlaySound(streamed, nullptr, 0); }, 1},
        {"a stream start reading its first blocks", [&] { return kroSound_PlayStream(streamedStream); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t status = 1;
        {
            HeldReads held;
            std::thread reader([&] { status = c.call(); });
            ASSERT_EQ(xwRefTest_AwaitHeldReads(1, kHandshakeMs), 1) << "no read reached the gate";
            EXPECT_TRUE(Completes([&] {
                xwRef_PlayingVoices();
                kroSound_SetStreamVolume2(readyStream, 50);
                kroSound_SetStreamVolume2(streamedStream, 50);
                kroSound_PlaySound(ready, nullptr, 0);
                kroSound_Update();
            })) << "a call waited for the held read";
            xwRefTest_HoldReads(0);
            reader.join();
        }
        EXPECT_EQ(status, KROSOUND_OK) << xwRef_LastError();
        xwRef_Wait(50); /* the clicks end; the streamed voices play on */
        EXPECT_EQ(xwRef_PlayingVoices(), c.voices);
    }
    EXPECT_EQ(xwRef_DecodedBytes(), (4800 + 240) * 4); /* short.wav and the click */
}

/* A scene of long files: a looped stream of a FLAC file that pauses and resumes in the middle and crosses
   its file's end twice (once at ten times its rate), positional plays of a mono file, one
   stolen and one ending on its own, frequency changes, and output at rates other than the
   files'. Rendered with the files streamed
   (the default threshold) or decoded whole; returns the rendered file's bytes. */
std::string RenderLongScene(const std::string &dir, int rate, bool streamed, bool merging,
                            int64_t *bufferBytes) {
    xwRef_SetSeed(3);
    xwRef_SetStreamingThreshold(streamed ? 0 : 1 << 30);
    xwRef_SetBlockMerging(merging ? 1 : 0);
    const std::string wav = dir + (streamed ? "/streamed" : "/decoded") + (merging ? ".wav" : "-1ms.wav");
    EXPECT_EQ(xwRef_SetOfflineOutput(wav.c_str(), rate), KROSOUND_OK);
    EXPECT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    const auto make = [](const char *name, const std::string &file, int streams, int is3D) {
        kroSound_CreateNewSound(name);
        kroSound_AddFile(name, file.c_str());
        kroSound_SetNumStreams(name, streams);
        kroSound_Set3D(name, is3D);
        SoundHandle h = nullptr;
        kroSound_FindSound(name, &h);
        return h;
    };
    SoundHandle music = make("music", dir + "/music.flac", 2, 0);
    SoundHandle voice = make("voice", dir + "/voice.wav", 2, 1);
    EXPECT_EQ(kroSound_LoginSound(music), KROSOUND_OK) << xwRef_LastError();
    EXPECT_EQ(kroSound_LoginSound(voice), KROSOUND_OK) << xwRef_LastError();
    StreamHandle stream = kroSound_QueryStream(music, nullptr, KROSOUND_STREAM_LOOP);
    const Vector3 left = {-3.0f, 0.0f, 0.0f}, right = {4.0f, 0.0f, -1.0f};
    int64_t most = 0;
    const struct {
        std::function<void()> call;
        int waitMs;
    } steps[] = {
        {[&] { kroSound_PlayStream(stream); kroSound_PlaySound(voice, &left, 0); }, 1500},
        {[&] { kroSound_PauseStream(stream); kroSound_PlaySound(voice, &right, 0); }, 700},
        {[&] { kroSound_ResumeStream(stream); kroSound_PlaySound(voice, &left, 0); }, 900},
        {[&] { kroSound_SetFrequency("music", 170); kroSound_SetFrequency("voice", 160); }, 2000},
        {[&] { kroSound_SetStreamVolume2(stream, 40); kroSound_Update(); }, 1300}, /* past the end */
        {[&] { kroSound_SetFrequency("music", 1000); }, 400},
        {[&] { kroSound_SetFrequency("music", 100); kroSound_StopStream(stream); }, 300},
        {[&] { kroSound_PlayStream(stream); }, 500},
    };
    for (const auto &step : steps) {
        step.call();
        xwRef_Wait(step.waitMs);
        most = std::max(most, xwRef_StreamBufferBytes());
    }
    EXPECT_EQ(xwRef_DecodedBytes(), streamed ? 0 : ((5 * 44100 + 4000) * 2 + 5 * 48000 + 4000) * 4);
    kroSound_Finalize();
    xwRef_SetBlockMerging(1);
    EXPECT_EQ(xwRef_StreamBufferBytes(), 0);
    if (bufferBytes != nullptr) *bufferBytes = most;
    return ReadBytes(wav);
}

TEST(LongFileTest, StreamedRenderTheSameSamplesAsDecoded) {
    const std::string dir = ScratchDir();
    xwRef_SetOfflineOutput(nullptr, 0);
    /* Each file just above the default threshold, so streamed unless the threshold is raised. */
    const int64_t musicFrames = 5 * 44100 + 4000, voiceFrames = 5 * 48000 + 4000;
    ASSERT_TRUE(WriteSound(dir + "/music.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, musicFrames));
    ASSERT_TRUE(WriteSound(dir + "/voice.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, voiceFrames));
    for (int rate : {48000, 22050}) {
        SCOPED_TRACE(rate);
        int64_t streamedBuffers = 0, decodedBuffers = 0;
        const std::string streamed = RenderLongScene(dir, rate, true, true, &streamedBuffers);
        const std::string decoded = RenderLongScene(dir, rate, false, true, &decodedBuffers);
        /* In 1 ms blocks the queue is topped up before each one: the same samples again. */
        const std::string small = RenderLongScene(dir, rate, true, false, nullptr);
        EXPECT_GT(streamedBuffers, 0);
        EXPECT_EQ(decodedBuffers, 0);
        Render r;
        ASSERT_TRUE(r.Read(dir + "/streamed.wav"));
        EXPECT_NEAR(r.Seconds(), 7.6, 0.001);
        EXPECT_GT(r.Level(6.0, 7.0), 0.01); /* the stream still plays after its file's end */
        ASSERT_EQ(streamed.size(), decoded.size());
        EXPECT_TRUE(streamed == decoded)
            << "first differing byte at "
            << std::mismatch(streamed.begin(), streamed.end(), decoded.begin()).first - streamed.begin();
        ASSERT_EQ(small.size(), decoded.size());
        EXPECT_TRUE(small == decoded)
            << "in 1 ms blocks, first differing byte at "
            << std::mismatch(small.begin(), small.end(), decoded.begin()).first - small.begin();
    }
    xwRef_SetStreamingThreshold(0);
    std::filesystem::remove_all(dir);
}

/* A looping streamed file whose length is a whole number of the reader's blocks (4096 frames)
   goes on from its start each time it ends, and plays until stopped. */
TEST(LongFileTest, ALoopedStreamedFileOfWholeBlocksPlaysOn) {
    const std::string dir = ScratchDir();
    ASSERT_TRUE(WriteSound(dir + "/blocks.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, 4096 * 6));
    xwRef_SetStreamingThreshold(100);
    ASSERT_EQ(xwRef_SetOfflineOutput((dir + "/render.wav").c_str(), 48000), KROSOUND_OK);
    ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    kroSound_CreateNewSound("blocks");
    kroSound_AddFile("blocks", (dir + "/blocks.wav").c_str());
    SoundHandle h = nullptr;
    kroSound_FindSound("blocks", &h);
    ASSERT_EQ(kroSound_PlaySound(h, nullptr, 1), KROSOUND_OK) << xwRef_LastError();
    EXPECT_GT(xwRef_StreamBufferBytes(), 0); /* streamed */
    for (int i = 0; i < 4; ++i) { /* past the file's end (0.512 s) several times */
        xwRef_Wait(500);
        kroSound_Update();
    }
    EXPECT_EQ(xwRef_PlayingVoices(), 1);
    kroSound_Finalize();
    Render r;
    ASSERT_TRUE(r.Read(dir + "/render.wav"));
    for (double t = 0.0; t < 2.0; t += 0.1) EXPECT_GT(r.Level(t, t + 0.1), 0.1) << "at " << t << " s";
    xwRef_SetOfflineOutput(nullptr, 0);
    xwRef_SetStreamingThreshold(0);
    std::filesystem::remove_all(dir);
}

/* Live, OpenAL mixes on its own thread in real time: the engine's thread must keep the queue
   fed, or the voice would fall silent after its first buffers (about 0.3 s) and never end. It
   ends only at its file's end, however loaded the machine is, and not before half its 2.4 s
   have passed (OpenAL's mixer, late when the play starts, catches up, so the voice can end a
   little before its full length on the clock). On OpenAL Soft's null output. */
TEST(LongFileTest, LiveStreamedVoicePlaysItsFileThroughAndEnds) {
    const std::string dir = ScratchDir();
    ASSERT_TRUE(WriteSound(dir + "/long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000 * 12 / 5));
    ASSERT_TRUE(kNullOutput);
    xwRef_SetOfflineOutput(nullptr, 0);
    xwRef_SetStreamingThreshold(200);
    if (kroSound_Initialize(nullptr, 0) != KROSOUND_OK) {
        xwRef_SetStreamingThreshold(0);
        GTEST_SKIP() << "no live output: " << xwRef_LastError();
    }
    kroSound_CreateNewSound("long");
    kroSound_AddFile("long", (dir + "/long.wav").c_str());
    SoundHandle h = nullptr;
    kroSound_FindSound("long", &h);
    const uint64_t failures = xwRef_FailureCount();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kroSound_PlaySound(h, nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    EXPECT_GT(xwRef_StreamBufferBytes(), 0);
    EXPECT_TRUE(WaitUntil([] { return xwRef_PlayingVoices() == 0; })) << "the voice never ended";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(xwRef_FailureCount(), failures) << xwRef_LastError(); /* ended at its file's end */
    kroSound_Finalize();
    xwRef_SetStreamingThreshold(0);
    std::filesystem::remove_all(dir);
}

} // namespace
