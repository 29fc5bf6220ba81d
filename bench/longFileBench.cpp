/* The long-file benchmark program: a ten-minute stereo file logged in and played through the
   module on the reference engine (memory, login time, first sound), and a scene on a long file
   rendered with the file streamed and decoded, which must give the same bytes. */
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kroZorvSound.h"
#include "xwSoundReference.h"
#include "benchCommon.h"
#include "zorvBench.h"

namespace {

using zorvbench::Fixed;
using zorvbench::Median;
using zorvbench::WallSeconds;

constexpr int kRate = 48000;
// One host frame is 48 * 20 = 960 sample frames at kRate.
constexpr int kFrameMs = 20;
/* The goals: a ten-minute stereo file playing holds at most this much audio for the engine,
   and its login takes less than this. */
constexpr int64_t kMemoryGoalBytes = 2000000;
// Printed in the report beside the measured median; the exit status does not depend on it.
constexpr double kLoginGoalMs = 10.0;
/* A class that loops and plays at the listener, as music does. */
constexpr KROZORVSOUND_CLASS kMusicClass = KROZORVSOUND_CLASS_14;

struct Options {
    bool quick = false;
    int logins = 21;
    std::string report;
};

// The first two fields of statm are the total and the resident size in pages, hence the page size
// factor: 500 pages of 4096 bytes are 2,048,000 bytes. If the file cannot be read the result is 0.
int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * int64_t(sysconf(_SC_PAGESIZE));
}

/* A stereo 16-bit file of `seconds` at `rate`: two tones whose pitch drifts, so that no two
   stretches of ten seconds are alike; a longer file repeats its first ten seconds. */
bool WriteMusic(const std::string &path, int rate, double seconds) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // Ten minutes at 48 kHz are 28,800,000 frames, or about 115 MB at four bytes a frame; six
    // seconds at 44.1 kHz are 264,600.
    const int64_t frames = int64_t(seconds * rate);
    // At most ten seconds are held in memory, interleaved left and right: 480,000 frames at 48
    // kHz. A shorter file gets a stretch of its own full length.
    std::vector<float> stretch(size_t(std::min<int64_t>(frames, int64_t(10) * rate)) * 2);
    double a = 0.0, b = 0.0;
    for (size_t i = 0; i < stretch.size() / 2; ++i) {
        const double t = double(i) / rate;
        // The phase is summed step by step, so the drifting pitch never makes the wave jump within
        // the stretch. The left tone moves between 190 and 250 Hz, the right one between 311 and
        // 351 Hz.
        a += 6.283185307179586 * (220.0 + 30.0 * std::sin(0.3 * t)) / rate;
        b += 6.283185307179586 * (331.0 + 20.0 * std::sin(0.7 * t)) / rate;
        stretch[2 * i] = float(0.3 * std::sin(a));
        stretch[2 * i + 1] = float(0.3 * std::sin(b));
    }
    bool ok = true;
    for (int64_t at = 0; at < frames && ok;) {
        // The last write takes only what remains. The ten-minute file is exactly 60 full
        // stretches; a length that is no multiple of ten seconds ends with a shorter one.
        const int64_t n = std::min<int64_t>(int64_t(stretch.size() / 2), frames - at);
        // The count is in frames, not single samples. A short write clears `ok`, which ends the
        // loop and becomes the result.
        ok = sf_writef_float(f, stretch.data(), n) == n;
        at += n;
    }
    sf_close(f);
    return ok;
}

// Returns the file byte for byte, header included, or an empty string when it cannot be opened;
// main counts an empty render as a mismatch.
std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets the offline output first and initialises the module after it; Stop undoes the two in the
// reverse order. On failure `problem` holds the reason.
bool Start(const std::string &wav, std::string &problem) {
    if (xwRef_SetOfflineOutput(wav.c_str(), kRate) != KROSOUND_OK) {
        problem = "the engine refuses the offline output";
        return false;
    }
    // The handle is a plain number given in place of a window; no window is created here.
    if (kroZorvSound_Initialize(reinterpret_cast<HWND>(uintptr_t(0x1234))) != KROZORVSOUND_OK) {
        problem = std::string("the module does not initialise: ") + xwRef_LastError();
        return false;
    }
    return true;
}

// Callers read the rendered file only after this, once the module is finalised and the offline
// output is reset.
void Stop() {
    kroZorvSound_Finalize();
    xwRef_SetOfflineOutput(nullptr, 0);
}

/* The ten-minute file through the module: its login timed, and the engine's audio and the
   process's resident memory after it, and while it plays. */
struct LongFileFigures {
    // Set as the last step of MeasureLongFile, so an early return leaves it false with `problem`
    // filled in.
    bool ok = false;
    std::string problem;
    bool streamed = false;
    // One entry per timed load, in milliseconds and in the order they were made.
    std::vector<double> loginMs;
    int64_t audioAfterLogin = 0, audioPlaying = 0; /* xwRef_DecodedBytes + xwRef_StreamBufferBytes */
    int64_t residentGrowthLogin = 0, residentGrowthPlaying = 0;
    bool soundInFirstFrame = false;
};

// The sum makes one figure serve both ways of loading: a decoded file shows up in the first term,
// a streamed one in the second.
int64_t EngineAudioBytes() { return xwRef_DecodedBytes() + xwRef_StreamBufferBytes(); }

// Registers the file, times `logins` loads, plays it for two seconds and then opens the render to
// look for sound in its first frame. The module is started and stopped inside, so the streamed and
// the decoded measurement each begin afresh.
LongFileFigures MeasureLongFile(const std::string &dir, const std::string &music, bool streamed,
                                int logins) {
    LongFileFigures f;
    f.streamed = streamed;
    // Zero asks for streaming, and 1 << 30 (1,073,741,824) is high enough to have the file decoded
    // whole. It is set before Start, and so before the load it is meant to govern.
    xwRef_SetStreamingThreshold(streamed ? 0 : 1 << 30);
    const std::string wav = dir + "/long.wav";
    if (!Start(wav, f.problem)) return f;
    const int id = kroZorvSound_RegisterSound(music.c_str(), kMusicClass);
    if (id <= 0) {
        f.problem = "registration of the ten-minute file failed";
        Stop();
        return f;
    }
    // Taken after start-up and registration, so that the growth figures leave out the module's and
    // the engine's own memory.
    const int64_t residentBefore = ResidentBytes();
    for (int i = 0; i < logins; ++i) {
        // Each later round has to load from the unloaded state, or it would time a sound already
        // in place. The unload lies outside the timed span, and the last load stays for the play
        // below.
        if (i > 0) kroZorvSound_UnloadSound(id);
        const double t0 = WallSeconds();
        kroZorvSound_LoadSound(id);
        f.loginMs.push_back((WallSeconds() - t0) * 1e3);
    }
    f.audioAfterLogin = EngineAudioBytes();
    f.residentGrowthLogin = ResidentBytes() - residentBefore;
    // The listener sits at the origin, faces along negative z and has y up.
    const float ears[3] = {0.0f, 0.0f, 0.0f}, forward[3] = {0.0f, 0.0f, -1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    kroZorvSound_PlaySound(id, nullptr);
    // 2000 / 20 gives 100 frames. Each pass makes one update and then lets the engine render one
    // frame in xwRef_Wait.
    for (int frame = 0; frame < 2000 / kFrameMs; ++frame) {
        kroZorvSound_Update(ears, forward, up);
        xwRef_Wait(kFrameMs);
        // Sampled after each frame because stream buffers can grow once the sound plays; the
        // largest value is kept.
        f.audioPlaying = std::max(f.audioPlaying, EngineAudioBytes());
    }
    f.residentGrowthPlaying = ResidentBytes() - residentBefore;
    // Has to be read before Stop, which ends the voices. The class loops, so the single play must
    // still be sounding after two seconds.
    const int playing = xwRef_PlayingVoices();
    Stop();
    if (playing != 1) {
        f.problem = std::to_string(playing) + " voices playing, not 1";
        return f;
    }
    /* The first host frame after the play already sounds. */
    SF_INFO info = {};
    SNDFILE *file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        f.problem = "the render cannot be read";
        return f;
    }
    // Room for the first 960 stereo frames, which is 1920 floats.
    std::vector<float> first(size_t(kRate / 1000 * kFrameMs) * 2);
    const sf_count_t got = sf_readf_float(file, first.data(), kRate / 1000 * kFrameMs);
    sf_close(file);
    double peak = 0.0;
    // Covers only the frames really read; an empty render leaves the peak at 0 and counts as
    // silent.
    for (sf_count_t i = 0; i < got * 2; ++i) peak = std::max(peak, double(std::fabs(first[size_t(i)])));
    // The tones were written with amplitude 0.3, and even the lower one completes about four
    // periods in 20 ms, so a play that starts at once passes 0.1 easily.
    f.soundInFirstFrame = peak > 0.1;
    // Silence in the first frame does not clear `ok`: the figures stay usable and main reports the
    // silence as a failure of its own.
    f.ok = true;
    return f;
}

/* A host's scene on a long file (44.1 kHz, so every voice resamples): a looped play and a
   stream that pauses and resumes, both crossing the file's end, in host frames with an update
   each. Returns the bytes of the render. */
std::string RenderScene(const std::string &dir, const std::string &file, bool streamed,
                        double seconds, std::string &problem, int64_t &bufferBytes) {
    xwRef_SetStreamingThreshold(streamed ? 0 : 1 << 30);
    // The same seed before both renders keeps random choices in the engine from making them
    // differ.
    xwRef_SetSeed(1);
    const std::string wav = dir + (streamed ? "/streamed.wav" : "/decoded.wav");
    if (!Start(wav, problem)) return "";
    const int id = kroZorvSound_RegisterSound(file.c_str(), kMusicClass);
    kroZorvSound_LoadSound(id);
    const float ears[3] = {0.0f, 0.0f, 0.0f}, forward[3] = {0.0f, 0.0f, -1.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    kroZorvSound_PlaySound(id, nullptr);
    // The stream is a second playback of the same sound, beside the looped play that starts at
    // frame 0.
    void *stream = kroZorvSound_QueryStream(id, 0);
    bufferBytes = 0;
    // A scene of 7.5 s has 375 frames. The stream starts at frame 10, pauses at 125, resumes at
    // 187 and changes volume at 250.
    const int frames = int(seconds * 1000.0) / kFrameMs;
    // The stream sounds for 115 frames before the pause and 188 after it, 303 in all or 6.06 s,
    // which only just passes the end of the 6 s file. A shorter scene or a longer pause would lose
    // that crossing. The looped play wraps at frame 300.
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == 10) kroZorvSound_PlayStream(stream);
        if (frame == frames / 3) kroZorvSound_PauseStream(stream);
        if (frame == frames / 2) kroZorvSound_ResumeStream(stream);
        if (frame == 2 * frames / 3) kroZorvSound_SetStreamVolume(stream, 50);
        kroZorvSound_Update(ears, forward, up);
        xwRef_Wait(kFrameMs);
        // Stays 0 when the file is decoded whole; main uses this to tell that the two renders
        // really took different paths.
        bufferBytes = std::max(bufferBytes, xwRef_StreamBufferBytes());
    }
    // Released while the module is still running. The looped play alone is enough for the voice
    // count that follows.
    kroZorvSound_ReleaseStream(stream);
    const int playing = xwRef_PlayingVoices();
    Stop();
    // `problem` is written only on failure, so a message from the first render survives a good
    // second one. The bytes are returned either way.
    if (playing < 1) problem = "nothing played";
    return ReadBytes(wav);
}

// Decimal megabytes: 2,000,000 bytes give "2.00 MB".
std::string Megabytes(int64_t bytes) { return Fixed(double(bytes) / 1e6, 2) + " MB"; }

} // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            o.quick = true;
            o.logins = 5;
        } else if (const char *file = zorvbench::OptionValue(arg, "--report=")) {
            o.report = file;
        } else {
            std::fprintf(stderr,
                         "usage: zorv_longfile_bench [--quick] [--report=FILE]\n"
                         "  --quick   the ten-minute file streamed only, and one scene each way\n");
            // Asking for help is a success; an unknown argument prints the same text and exits
            // with 2.
            return arg == "--help" ? 0 : 2;
        }
    }
    // Checked before the large files are written, since the figures are meant for the reference
    // engine alone.
    const zorvbench::EngineIdentity engine =
        zorvbench::IdentifyEngine("xwRef_SetOfflineOutput", "reference engine");
    if (!engine.isExpected) {
        std::fprintf(stderr, "not running on the reference engine: %s\n", engine.problem.c_str());
        return 1;
    }
    int failures = 0;
    // Failures are counted and not fatal, so one run reports as many as it finds; the count
    // decides the exit status.
    auto fail = [&failures](const std::string &why) {
        std::fprintf(stderr, "FAIL: %s\n", why.c_str());
        ++failures;
    };
    const zorvbench::ScratchDir scratch("zorvlong");
    if (!scratch.Ok()) {
        std::fprintf(stderr, "no scratch directory\n");
        return 1;
    }
    const std::string dir = scratch.Path(), music = dir + "/music.wav", scene = dir + "/scene.wav";
    const double writeStart = WallSeconds();
    // The scene file has a rate other than the 48 kHz output, which forces resampling.
    if (!WriteMusic(music, kRate, 600.0) || !WriteMusic(scene, 44100, 6.0)) {
        std::fprintf(stderr, "cannot write the sound files in %s\n", dir.c_str());
        return 1;
    }
    std::printf("ten-minute file written in %.2f s\n", WallSeconds() - writeStart);

    LongFileFigures streamed = MeasureLongFile(dir, music, true, o.logins);
    // In a quick run this keeps its defaults; with no loads and `ok` false, both loops over the
    // pair pass it by.
    LongFileFigures decoded;
    if (!o.quick) decoded = MeasureLongFile(dir, music, false, 3);
    const LongFileFigures *const both[] = {&streamed, &decoded};
    for (const LongFileFigures *f : both) {
        if (f->loginMs.empty()) continue;
        const char *how = f->streamed ? "streamed" : "decoded";
        if (!f->ok) {
            fail(std::string("ten-minute file ") + how + ": " + f->problem);
            continue;
        }
        std::printf("ten-minute file %s: login %.3f ms (median of %zu, slowest %.3f), engine audio %lld bytes "
                    "after login, %lld playing; resident +%.2f MB after login, +%.2f MB playing\n",
                    how, Median(f->loginMs), f->loginMs.size(),
                    *std::max_element(f->loginMs.begin(), f->loginMs.end()), (long long)f->audioAfterLogin,
                    (long long)f->audioPlaying, double(f->residentGrowthLogin) / 1e6,
                    double(f->residentGrowthPlaying) / 1e6);
        if (!f->soundInFirstFrame) fail(std::string("ten-minute file ") + how + ": the first frame is silent");
    }
    // Only the streamed figures are held to the goal, since the decoded file keeps the whole ten
    // minutes in memory.
    if (streamed.ok && std::max(streamed.audioAfterLogin, streamed.audioPlaying) > kMemoryGoalBytes)
        fail("the streamed ten-minute file holds " + std::to_string(streamed.audioPlaying) +
             " bytes of audio, above " + std::to_string(kMemoryGoalBytes));
    // Resident growth is tested as well, because it also catches memory that the engine's own
    // audio counters do not include.
    if (streamed.ok && std::max(streamed.residentGrowthLogin, streamed.residentGrowthPlaying) > kMemoryGoalBytes)
        fail("the process grew by " + std::to_string(streamed.residentGrowthPlaying) +
             " resident bytes with the streamed ten-minute file, above " + std::to_string(kMemoryGoalBytes));

    std::string problem;
    int64_t streamedBuffers = 0, decodedBuffers = 0;
    const double sceneSeconds = 7.5;
    const std::string a = RenderScene(dir, scene, true, sceneSeconds, problem, streamedBuffers);
    const std::string b = RenderScene(dir, scene, false, sceneSeconds, problem, decodedBuffers);
    // Two renders that both failed would be equal empty strings, hence the test for content.
    const bool same = !a.empty() && a == b;
    if (!problem.empty()) fail("scene: " + problem);
    // Equal bytes prove nothing if both renders took the same path, so the buffer sizes must show
    // one streamed and one decoded.
    if (streamedBuffers == 0 || decodedBuffers != 0)
        fail("scene: the file was not streamed one way and decoded the other");
    if (!same) fail("scene: the streamed render differs from the decoded one");
    std::printf("scene of %.1f s on a 6 s file: streamed and decoded renders %s (%zu bytes)\n",
                sceneSeconds, same ? "identical" : "DIFFER", a.size());

    // The report is a Markdown section. It is still written after other failures, as long as the
    // streamed measurement is complete.
    if (!o.report.empty() && streamed.ok) {
        std::ofstream out(o.report);
        out << "## Long files\n\n";
        out << "Program `zorv_longfile_bench`. The module on the reference engine, rendering "
               "offline at "
            << kRate
            << " Hz. A ten-minute stereo 16-bit WAV file at 48 kHz (115 MB on disk, just written, "
               "so in the page cache) is registered with class 14 (looped, at the listener) and "
               "loaded with `kroZorvSound_LoadSound`, timed with a steady clock (median of "
            << streamed.loginMs.size()
            << " loads, each after an unload); then played, with two seconds rendered in "
            << kFrameMs
            << " ms host frames. *Engine audio* is what the engine holds of the file's samples "
               "(`xwRef_DecodedBytes` + `xwRef_StreamBufferBytes`, the latter the largest seen "
               "after a frame); *resident* is the growth of the process's resident set from "
               "before the first load.\n\n";
        out << "| the file | login (ms) | slowest | goal | engine audio after login | playing | goal | "
               "resident after login | playing | sound in the first frame |\n";
        out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
        for (const LongFileFigures *f : both) {
            // A quick run thus gives a table with the streamed row alone.
            if (!f->ok) continue;
            out << "| " << (f->streamed ? "streamed (the default)" : "decoded whole (as before)")
                << " | " << Fixed(Median(f->loginMs), 3) << " | "
                << Fixed(*std::max_element(f->loginMs.begin(), f->loginMs.end()), 3) << " | "
                << Fixed(kLoginGoalMs, 0)
                << " | " << Megabytes(f->audioAfterLogin) << " | " << Megabytes(f->audioPlaying)
                << " | " << Megabytes(kMemoryGoalBytes) << " | " << Megabytes(f->residentGrowthLogin)
                << " | " << Megabytes(f->residentGrowthPlaying) << " | "
                << (f->soundInFirstFrame ? "yes" : "no") << " |\n";
        }
        out << "\nA scene of " << sceneSeconds
            << " s on a 6 s stereo file at 44.1 kHz (a looped play, and a stream that pauses "
               "and resumes, both crossing the file's end) rendered with the file streamed and "
               "decoded whole: the two WAV files are "
            << (same ? "identical, byte for byte" : "DIFFERENT") << " (" << a.size()
            << " bytes); the program fails otherwise, and when the streamed ten-minute file "
               "holds more than the goal.\n\n";
        // The stream stays in its failed state after a failed open as well as a failed write, so
        // one test at the end covers both.
        if (!out) fail("cannot write " + o.report);
    }
    std::printf("%s: %d failure(s)\n", o.quick ? "quick run" : "full run", failures);
    return failures == 0 ? 0 : 1;
}
