/* The rendering benchmark program: checks that the module runs on the reference engine,
   renders each scene through it and plainly in turns, checks that they agree, reports. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "renderBench.h"
#include "zorvBench.h"

using namespace renderbench;

namespace {

const int kVoiceCounts[] = {8, 64, 256};
/* Samples of the two renders may differ by rounding (voices summed in another order), not
   by a sound: a hundred-thousandth of the peak is far below one voice's level. */
constexpr double kAgreement = 1e-5;

struct Options {
    bool quick = false;
    int repetitions = 5;
    double seconds = 10.0;
    std::string report;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: zorv_render_bench [--quick] [--report=FILE] [--repetitions=N]\n"
                 "                         [--seconds=S]\n"
                 "  --quick   one short render of each scene each way, checking only that all\n"
                 "            ran, played the voices expected and agree\n");
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

/* The three ways a scene is rendered: through the module, and plainly in host frames or in
   the engine's 1 ms blocks. */
enum Path { kModule, kPlain, kPlainSmallBlocks, kPaths };
const char *const kPathLabels[kPaths] = {"through the module", "plainly",
                                         "plainly in 1 ms blocks"};

struct PathFigures {
    std::vector<double> wall, cpu, setup; /* seconds, one per render */
    Difference difference;                /* of the first render against the module's */
};

struct SceneFigures {
    int voices = 0;
    int played = 0;
    int sourceLimit = 0;
    double seconds = 0.0;
    PathFigures path[kPaths];
    double Rtf(Path p, bool cpu) const {
        return seconds / Median(cpu ? path[p].cpu : path[p].wall);
    }
};

std::string Fixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string Relative(const Difference &d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1e", d.peak > 0 ? d.largest / d.peak : 0.0);
    return buf;
}

void WriteTimeTable(std::ostream &out, const std::vector<SceneFigures> &scenes, bool cpu) {
    const char *clock = cpu ? "CPU" : "wall";
    out << "| voices asked | voices played | plain RTF (" << clock << ") | plain in 1 ms blocks | "
        << "module RTF | module / plain | module / plain in 1 ms blocks |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const SceneFigures &s : scenes) {
        const double plain = s.Rtf(kPlain, cpu), small = s.Rtf(kPlainSmallBlocks, cpu),
                     module = s.Rtf(kModule, cpu);
        out << "| " << s.voices << " | " << s.played << " | " << Fixed(plain, 1) << " | "
            << Fixed(small, 1) << " | " << Fixed(module, 1) << " | " << Fixed(plain / module, 2)
            << "× | " << Fixed(small / module, 2) << "× |\n";
    }
    out << "\n";
}

void WriteReport(std::ostream &out, const Options &o, const zorvbench::EngineIdentity &engine,
                 const std::vector<SceneFigures> &scenes) {
    out << "## Rendering\n\n";
    out << "Program `zorv_render_bench`. The module runs on the reference engine, rendering "
           "offline on OpenAL Soft's loopback device: the engine's functions the module binds "
           "to resolve to `"
        << engine.engineFile << "` (relative to the program), " << engine.xwSoundFilesMapped
        << " `libxwSound.so` is mapped and the recording engine is "
        << (engine.recorderLoaded ? "loaded" : "not loaded")
        << ". The plain paths are the same process calling OpenAL Soft and libsndfile "
           "directly, with no module and no engine of ours.\n\n";
    out << "The scene: one tone (440 Hz, 1 s, mono 16-bit at " << kRate
        << " Hz), looped, as positional voices spread round a still listener from 5 to 95 "
           "engine units away; class 12 (twenty voices a sound), so a scene of *n* voices "
           "registers and loads ⌈*n*/20⌉ files of the same samples, and the plain paths make "
           "one buffer of each. All voices start together, then "
        << Fixed(scenes.empty() ? 0.0 : scenes[0].seconds, 2) << " s of output are rendered in "
        << kFrameMs
        << " ms host frames, stereo 32-bit float, into a WAV file. Through the module a frame "
           "is `kroZorvSound_Update` then `xwRef_Wait("
        << kFrameMs
        << ")`; plainly it is one `alcRenderSamplesSOFT` and one `sf_writef_float` of the "
           "frame, or of each of its 1 ms blocks, as the engine renders while a fade runs. Every "
           "device has HRTF "
           "and the output limiter off, the clamped inverse-distance model and distances 30 / "
           "100.\n\n";
    out << "Real-time factor (RTF): seconds of audio rendered per second of the process's CPU "
           "time or of wall time, over the plays and every frame. "
        << (o.repetitions == 1 ? std::string("One render each way")
                               : "Medians of " + std::to_string(o.repetitions) +
                                     " renders each way, the ways taking turns")
        << ". *Module / plain* is the time through the "
           "module against the plain time (plain RTF / module RTF): what our layers cost.\n\n";
    out << "### CPU time\n\n";
    WriteTimeTable(out, scenes, true);
    out << "### Wall time\n\n";
    WriteTimeTable(out, scenes, false);
    out << "### Setup and agreement\n\n";
    out << "Setup is the wall time before the first play: device, sources, registration or "
           "buffers, decoding, the output file. The differences compare each plain render with "
           "the module's after the first frame, as the largest sample difference relative to "
           "the peak; the program fails above "
        << kAgreement << ".\n\n";
    out << "| voices asked | setup plain (ms) | setup module (ms) | difference plain | difference "
           "plain in 1 ms blocks |\n";
    out << "|---:|---:|---:|---:|---:|\n";
    for (const SceneFigures &s : scenes)
        out << "| " << s.voices << " | " << Fixed(Median(s.path[kPlain].setup) * 1e3, 1) << " | "
            << Fixed(Median(s.path[kModule].setup) * 1e3, 1) << " | "
            << Relative(s.path[kPlain].difference) << " | "
            << Relative(s.path[kPlainSmallBlocks].difference) << " |\n";
    out << "\n### Notes\n\n";
    for (const SceneFigures &s : scenes) {
        if (s.played == s.voices) continue;
        const int reserve = std::max(1, s.sourceLimit / 8);
        out << "- Of " << s.voices << " voices asked, " << s.played
            << " played: the engine holds " << s.sourceLimit
            << " sources and keeps one eighth (" << reserve
            << ") for voices fading out, so the plays beyond " << s.sourceLimit - reserve
            << " each stole the oldest voice, which faded out within the first frame. The plain "
               "paths play the "
            << s.played
            << " voices the engine kept (the last started), so all render the same sound.\n";
    }
    /* What the 1 ms blocks cost, and what the module costs beside whole frames, at the
       largest scene. */
    const SceneFigures &big = scenes.back();
    const double blocks = big.Rtf(kPlain, true) / big.Rtf(kPlainSmallBlocks, true);
    const double rest = big.Rtf(kPlain, true) / big.Rtf(kModule, true);
    bool identical = true;
    for (const SceneFigures &s : scenes)
        for (Path p : {kPlain, kPlainSmallBlocks})
            identical = identical && s.path[p].difference.largest == 0.0;
    out << "- The engine renders in 1 ms blocks only where a fade steps or something changed "
           "since the last block (OpenAL ramps a change over the whole block that first mixes "
           "it); elsewhere it renders the whole milliseconds of a wait in one "
           "`alcRenderSamplesSOFT` of up to 1024 frames, which gives the same samples. Here the "
           "plays and the fades of stolen voices fall in the first frames; later frames change "
           "nothing, so each is one call, as on the plain path in whole frames. With "
        << big.played << " voices, the plain path in 1 ms blocks took " << Fixed(blocks, 2)
        << "× the CPU time of the plain path in whole frames; the module took " << Fixed(rest, 2)
        << "× the plain path in whole frames, which is what the module's update each frame and "
           "the engine's voice bookkeeping add. The plain renders in whole frames and in 1 ms "
           "blocks gave "
        << (identical ? "the same samples as the module's" : "samples within the bound above")
        << ".\n";
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    bool repetitionsGiven = false, secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            o.quick = true;
        } else if (arg.rfind("--report=", 0) == 0) {
            o.report = arg.substr(9);
        } else if (arg.rfind("--repetitions=", 0) == 0) {
            o.repetitions = std::max(1, std::atoi(arg.c_str() + 14));
            repetitionsGiven = true;
        } else if (arg.rfind("--seconds=", 0) == 0) {
            o.seconds = std::max(0.1, std::atof(arg.c_str() + 10));
            secondsGiven = true;
        } else if (arg == "--help") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            Usage();
            return 2;
        }
    }
    if (o.quick) {
        if (!repetitionsGiven) o.repetitions = 1;
        if (!secondsGiven) o.seconds = 0.5;
    }

    const zorvbench::EngineIdentity engine =
        zorvbench::IdentifyEngine("xwRef_SetOfflineOutput", "reference engine");
    if (!engine.isExpected) {
        std::fprintf(stderr, "not running on the reference engine: %s\n", engine.problem.c_str());
        return 1;
    }
    std::printf("engine: %s\n", engine.engineFile.c_str());

    int failures = 0;
    auto fail = [&failures](const std::string &why) {
        std::fprintf(stderr, "FAIL: %s\n", why.c_str());
        ++failures;
    };
    std::string dir;
    try {
        dir = MakeScratchDir();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::vector<SceneFigures> scenes;
    for (int voices : kVoiceCounts) {
        Scene scene;
        try {
            scene = MakeScene(dir, voices, o.seconds);
        } catch (const std::exception &e) {
            fail(std::to_string(voices) + " voices: " + e.what());
            continue;
        }
        SceneFigures s;
        s.voices = voices;
        s.seconds = scene.Seconds();
        const std::string wavs[kPaths] = {dir + "/module.wav", dir + "/plain.wav",
                                          dir + "/plainSmallBlocks.wav"};
        bool ok = true;
        /* The ways take turns; the module goes first in the first round, since the plain
           paths play the voices it kept. */
        for (int r = 0; r < o.repetitions && ok; ++r) {
            for (int k = 0; k < kPaths && ok; ++k) {
                const Path p = Path((k + r) % kPaths);
                const RenderTiming t =
                    p == kModule ? RenderThroughModule(scene, wavs[p])
                                 : RenderPlain(scene, voices - s.played,
                                               p == kPlain ? kFrameMs : 1, wavs[p]);
                const std::string label = std::to_string(voices) + " voices " + kPathLabels[p];
                if (!t.ok) {
                    fail(label + ": " + t.problem);
                    ok = false;
                    break;
                }
                if (p == kModule && r == 0) {
                    s.played = t.played;
                    s.sourceLimit = t.sourceLimit;
                    const int playable = t.sourceLimit - std::max(1, t.sourceLimit / 8);
                    if (t.played != std::min(voices, playable))
                        fail(label + ": " + std::to_string(t.played) + " voices played of " +
                             std::to_string(voices) + " asked, with " + std::to_string(playable) +
                             " playable");
                } else if (t.played != s.played) {
                    fail(label + ": " + std::to_string(t.played) + " voices played, not " +
                         std::to_string(s.played));
                }
                s.path[p].wall.push_back(t.sceneWallSeconds);
                s.path[p].cpu.push_back(t.sceneCpuSeconds);
                s.path[p].setup.push_back(t.setupWallSeconds);
                if (r == 0 && p != kModule) {
                    const Difference d = CompareRenders(wavs[kModule], wavs[p]);
                    s.path[p].difference = d;
                    if (!d.comparable)
                        fail(label + ": cannot be compared with the module's render");
                    else if (!(d.peak > 0.0))
                        fail(label + ": the module's render is silent");
                    else if (d.largest > kAgreement * d.peak)
                        fail(label + ": differs from the module's render by " +
                             std::to_string(d.largest) + " at a peak of " + std::to_string(d.peak));
                }
            }
        }
        if (!ok) continue;
        std::printf("%3d voices, %d played, %.2f s: RTF (CPU) plain %.1f, in 1 ms blocks %.1f, "
                    "module %.1f; module / plain %.2f, / plain in 1 ms blocks %.2f\n",
                    voices, s.played, s.seconds, s.Rtf(kPlain, true),
                    s.Rtf(kPlainSmallBlocks, true), s.Rtf(kModule, true),
                    s.Rtf(kPlain, true) / s.Rtf(kModule, true),
                    s.Rtf(kPlainSmallBlocks, true) / s.Rtf(kModule, true));
        scenes.push_back(s);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    if (!o.report.empty() && scenes.size() == std::size(kVoiceCounts)) {
        std::ofstream out(o.report);
        WriteReport(out, o, engine, scenes);
        if (!out) fail("cannot write " + o.report);
    }
    std::printf("%s: %d failure(s)\n", o.quick ? "quick run" : "full run", failures);
    return failures == 0 ? 0 : 1;
}
