/* The rendering benchmark program: checks that the module runs on the reference engine,
   renders each scene through it and plainly in turns, checks that they agree, counts the
   instructions of each render in a run under callgrind, reports. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchCommon.h"
#include "instructionCounts.h"
#include "renderBench.h"
#include "zorvBench.h"

using namespace renderbench;
using zorvbench::Contradiction;
using zorvbench::CountRatio;
using zorvbench::Fixed;
using zorvbench::Median;
using zorvbench::Spread;
using zorvbench::SpreadOf;

namespace {

// Each count gives two scenes, one still and one moving, so three counts make six. Goals are
// looked up by these exact numbers: a count with no entry in kMovingBaseline has no goal when
// moving, and the still goal applies to 224 alone.
const int kVoiceCounts[] = {8, 64, 224};
/* Samples of the two renders may differ by rounding (voices summed in another order), not
   by a sound: a hundred-thousandth of the peak is far below one voice's level. */
constexpr double kAgreement = 1e-5;
/* The goals, as instructions through the module against the plain path in whole frames: at
   most 1 % more with a still listener at the largest scene; with a moving listener no more
   than the engine needed before it skipped unchanged listeners and polled only voices that
   can end, measured with that engine in a counted run of 4 s scenes (per voice count). */
/* A time ratio this far from its instruction ratio (relative) is flagged and named in the notes. */
constexpr double kApart = zorvbench::kAgreementMargin;
constexpr double kStillGoal = 1.01;
/* The goals on the engine's walks over its voices, at every scene, in whole frames. */
constexpr double kWalkInstructionGoal = 1.005, kWalkCpuGoal = 1.01;
// Has to be one of kVoiceCounts; otherwise Goal() returns -1 for every still scene and the still
// goal silently drops out of the report.
constexpr int kStillGoalVoices = 224;
// Instruction ratio, module over plain in whole frames, that serves as the upper limit for a
// moving scene. It is matched on the number of voices asked for, not on the number that played.
struct MovingBaseline {
    int voices;
    double ratio;
};
const MovingBaseline kMovingBaseline[] = {{8, 1.0152}, {64, 1.0145}, {224, 1.0235}};

struct Options {
    bool quick = false;
    bool counted = false; /* this is the run under callgrind */
    // Also the length of the time vectors in PathFigures. With 30 rounds and three paths taking
    // turns, each path runs ten times in each position of a round.
    int repetitions = 30; /* interleaved renders of each path */
    // Length of a timed scene. In the run under callgrind this field holds the counted length
    // instead, because the parent passes its countedSeconds on as --seconds.
    double seconds = 10.0;
    // Read by the parent alone, once to start the counted run and once to turn instruction totals
    // into figures per second of audio.
    double countedSeconds = 4.0;
    std::string report;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: zorv_render_bench [--quick] [--report=FILE] [--repetitions=N]\n"
                 "                         [--seconds=S] [--counted-seconds=S]\n"
                 "  --quick   one short render of each scene each way, checking only that all\n"
                 "            ran, played the voices expected, agree and were counted\n"
                 "  --counted-seconds   length of each scene in the run under callgrind\n");
}

/* The three ways a scene is rendered: through the module, and plainly in host frames or in
   the engine's 1 ms blocks. */
enum Path { kModule, kPlain, kPlainSmallBlocks, kPaths };
const char *const kPathLabels[kPaths] = {"through the module", "plainly",
                                         "plainly in 1 ms blocks"};
// First word of a region name. The counted run marks regions with it and the parent looks counts
// up by it, so a name must be unique to its path.
const char *const kPathRegions[kPaths] = {"module", "plain", "plain1ms"};

// What one scene gave on one path. The three vectors grow together, one entry per round, so index
// r means the same round on every path; PairRatios depends on that.
struct PathFigures {
    std::vector<double> wall, cpu, setup; /* seconds, one per render */
    // Filled in the first round for the two plain paths; the module's own entry keeps its default,
    // being the reference.
    Difference difference;                /* of the first render against the module's */
    uint64_t instructions = 0;            /* of the scene in the counted run */
};

// All results of one scene. Voices is the number asked for and the key for goals and region names;
// played is the number the module really played, which the tables show and the per-voice slope
// divides by.
struct SceneFigures {
    int voices = 0;
    bool moving = false;
    int played = 0;
    int sourceLimit = 0;
    double seconds = 0.0;
    PathFigures path[kPaths];
    // Uses the median render, so one disturbed round hardly moves it. A 10 s scene with a median
    // of 0.05 s of CPU time gives a factor of 200.
    double Rtf(Path p, bool cpu) const {
        return seconds / Median(cpu ? path[p].cpu : path[p].wall);
    }
    /* Time through the module against time on path p, render by render: the renders of one
       round follow one another, so each pair meets nearly the same load. */
    std::vector<double> PairRatios(Path p, bool cpu) const {
        const std::vector<double> &m = cpu ? path[kModule].cpu : path[kModule].wall;
        const std::vector<double> &q = cpu ? path[p].cpu : path[p].wall;
        std::vector<double> out;
        // Stops at the shorter list and leaves out a pair whose divisor is zero, since a very
        // short render may measure as no time at all. The result can therefore hold fewer ratios
        // than there were rounds, or none.
        for (size_t r = 0; r < m.size() && r < q.size(); ++r)
            if (q[r] > 0) out.push_back(m[r] / q[r]);
        return out;
    }
    Spread PairSpread(Path p, bool cpu) const { return SpreadOf(PairRatios(p, cpu)); }
    /* The median pair's ratio. */
    double TimeRatio(Path p, bool cpu) const { return Median(PairRatios(p, cpu)); }
    // Module over path p, so above 1 means the module path executed more. It needs no pairing or
    // median, as each path has a single count.
    double InstructionRatio(Path p) const {
        return CountRatio(path[kModule].instructions, path[p].instructions);
    }
};

// Builds names such as "module 224 moving". CountedRun and main must build them from the voices
// asked for: with the number played, the lookup in main would miss whenever the engine kept fewer.
std::string Region(Path p, int voices, bool moving) {
    return std::string(kPathRegions[p]) + " " + std::to_string(voices) + (moving ? " moving" : " still");
}

/* "1.012× (0.95–1.08×)": the median pair and the range of the pairs. */
std::string SpreadText(const Spread &sp) {
    // A negative median stands for a ratio that could not be formed; the same sign convention is
    // used by the goal and verdict columns.
    if (sp.median < 0) return "n/a";
    return Fixed(sp.median, 3) + "× (" + Fixed(sp.min, 2) + "–" + Fixed(sp.max, 2) + "×)";
}

std::string Relative(const Difference &d) {
    char buf[32];
    // Scales the largest difference by the peak, so it reads directly against kAgreement: 0.000002
    // at a peak of 0.2 prints as 1.0e-05. A zero peak prints zero instead of dividing by it.
    std::snprintf(buf, sizeof buf, "%.1e", d.peak > 0 ? d.largest / d.peak : 0.0);
    return buf;
}

/* The goal of a scene's instruction ratio (module / plain in whole frames), -1 when none. */
double Goal(const SceneFigures &s) {
    // A still scene has a goal at one size only; 8 and 64 voices return -1, which callers read as
    // no goal.
    if (!s.moving) return s.voices == kStillGoalVoices ? kStillGoal : -1.0;
    for (const MovingBaseline &b : kMovingBaseline)
        if (b.voices == s.voices) return b.ratio;
    return -1.0;
}

// The limit is shown with three decimals, while the verdict compares the unrounded value. For 8
// moving voices the text shows about 1.015, yet a ratio of 1.0151 is still met because the limit
// is 1.0152.
std::string GoalText(const SceneFigures &s) {
    const double goal = Goal(s);
    if (goal < 0) return "none set";
    return "≤ " + Fixed(goal, 3) + "×" + (s.moving ? " (before)" : "");
}

// Returns an empty cell when the scene has no goal or no instruction ratio. The verdict goes into
// the report only; a missed goal does not raise the failure count or change the exit status.
std::string GoalVerdict(const SceneFigures &s) {
    const double goal = Goal(s), ratio = s.InstructionRatio(kPlain);
    if (goal < 0 || ratio < 0) return "";
    return ratio <= goal ? "met" : "**missed**";
}

// Holds the CPU and the wall ratio in turn against the same instruction ratio and joins what it
// finds, CPU first, as "CPU ...; wall ...". An empty answer from Contradiction counts as
// agreement.
std::string Checks(const SceneFigures &s, Path against) {
    std::string out;
    for (bool cpu : {true, false}) {
        const std::string c = Contradiction(s.TimeRatio(against, cpu), s.InstructionRatio(against));
        if (!c.empty()) out += std::string(out.empty() ? "" : "; ") + (cpu ? "CPU " : "wall ") + c;
    }
    return out.empty() ? "agree" : out;
}

// Writes the whole section as Markdown. It expects a full set of scenes, which main makes sure of,
// and does not look at the stream's state; the caller tests that afterwards.
void WriteReport(std::ostream &out, const Options &o, const zorvbench::EngineIdentity &engine,
                 const std::vector<SceneFigures> &scenes, double countedSeconds, double countRunSeconds) {
    out << "## Rendering\n\n";
    out << "Program `zorv_render_bench`. The module runs on the reference engine, rendering "
           "offline on OpenAL Soft's loopback device: the engine's functions the module binds "
           "to resolve to `"
        << engine.engineFile << "` (relative to the program), " << engine.xwSoundFilesMapped
        << " `libxwSound.so` is mapped and the recording engine is "
        << (engine.recorderLoaded ? "loaded" : "not loaded")
        << ". The plain paths are the same process calling OpenAL Soft and libsndfile "
           "directly, with no module and no engine of ours.\n\n";
    // The frame length, sample rate and update delay come from constants, but the tone, the
    // distances, the circle and the twenty voices a sound are written out as text. Changing those
    // in the scene code means changing this paragraph too. For the rounding up, 64 voices need
    // four files.
    out << "The scene: one tone (440 Hz, 1 s, mono 16-bit at " << kRate
        << " Hz), looped, as positional voices spread round the listener from 5 to 95 "
           "engine units away; class 12 (twenty voices a sound), so a scene of *n* voices "
           "registers and loads ⌈*n*/20⌉ files of the same samples, and the plain paths make "
           "one buffer of each. All voices start together, then "
        << Fixed(scenes.empty() ? 0.0 : scenes[0].seconds, 2) << " s of output are rendered in "
        << kFrameMs
        << " ms host frames, stereo 32-bit float, into a WAV file without a peak chunk on "
           "every path. Through the module a frame is `kroZorvSound_Update` then `xwRef_Wait("
        << kFrameMs
        << ")`; plainly it is `alcRenderSamplesSOFT` and `sf_writef_float` of the frame, or of "
           "each of its 1 ms blocks, as the engine renders while a fade runs. A *still* listener "
           "stays at the origin; a *moving* one walks a circle of 20 engine units and turns "
           "with it, a new place each frame: the engine applies it every "
        << kUpdateDelayMs
        << " ms of its update delay (every third frame), and the plain paths set the same "
           "listener at the same frames and render the millisecond after it in a block of its "
           "own, as the engine does. Every device has HRTF and the output limiter off, the "
           "clamped inverse-distance model and distances 30 / 100.\n\n";
    out << "Real-time factor (RTF): seconds of audio rendered per second of the process's CPU "
           "time or of wall time, over the plays and every frame. "
        << (o.repetitions == 1 ? std::string("One render each way")
                               : "Medians of " + std::to_string(o.repetitions) +
                                     " renders each way, the ways taking turns render by render")
        << ". *Module / plain* is the time of a render through the module over the time of the "
           "plain render next to it, one ratio per round: the median of the rounds, and in "
           "brackets the smallest and the largest, which show how far the load moved single "
           "pairs. Instructions are counted in one separate run of the same "
           "program under Valgrind's callgrind (deterministic: the same on a loaded machine), "
           "every scene rendered once each way for "
        << Fixed(countedSeconds, 1) << " s of audio (the counted run took "
        << Fixed(countRunSeconds, 0)
        << " s), shown per second of audio, over the same plays and frames as the times. A "
           "median time ratio more than "
        << Fixed(kApart * 100.0, 0)
        << " % (relative) from its instruction ratio is flagged **apart**: on either side, "
           "such a gap is either load the pairs did not cancel or a cost that instructions do "
           "not show (cache misses, system time).\n\n";

    out << "### Through the module against plain OpenAL in whole frames\n\n";
    out << "The goal is on the instruction ratio: at most " << Fixed(kStillGoal, 2) << "× at "
        << kStillGoalVoices
        << " voices with a still listener, and with a moving one no more than before the "
           "engine skipped unchanged listeners and polled only voices that can end "
           "(*before*: measured with that engine, in a counted run as here).\n\n";
    out << "| voices | listener | plain RTF (CPU) | module RTF (CPU) | module / plain, CPU | "
           "module / plain, wall | plain instructions (M/s of audio) | module instructions "
           "(M/s) | module / plain, instructions | goal | | time against instructions |\n";
    out << "|---:|---|---:|---:|---:|---:|---:|---:|---:|---|---|---|\n";
    for (const SceneFigures &s : scenes) {
        // Instruction totals cover the counted scene, not the timed one, so they are divided by
        // the counted length: 2,000,000,000 instructions over 4 s show as 500.0 million per
        // second.
        const double perSecond = countedSeconds;
        // The first column shows the voices that played, while the goal is still chosen by the
        // voices asked for. The two differ when the engine kept fewer.
        out << "| " << s.played << " | " << (s.moving ? "moving" : "still") << " | "
            << Fixed(s.Rtf(kPlain, true), 1) << " | " << Fixed(s.Rtf(kModule, true), 1) << " | "
            << SpreadText(s.PairSpread(kPlain, true)) << " | " << SpreadText(s.PairSpread(kPlain, false))
            << " | " << Fixed(double(s.path[kPlain].instructions) / perSecond / 1e6, 1) << " | "
            << Fixed(double(s.path[kModule].instructions) / perSecond / 1e6, 1) << " | "
            << Fixed(s.InstructionRatio(kPlain), 4) << "× | " << GoalText(s) << " | "
            << GoalVerdict(s) << " | " << Checks(s, kPlain) << " |\n";
    }
    out << "\n### The engine's walks over its voices\n\n";
    out << "The goal on the whole frame, every scene: through the module at most "
        << Fixed(kWalkInstructionGoal, 3) << "× the plain path's instructions and at most "
        << Fixed(kWalkCpuGoal, 2)
        << "× its CPU time (the median pair above). Each frame the engine steps fades, asks "
           "which voices ended and reclaims them, walking every voice for each.\n\n";
    out << "| voices | listener | module / plain, instructions | goal | | module / plain, CPU, "
           "median pair | goal | |\n";
    out << "|---:|---|---:|---|---|---:|---|---|\n";
    for (const SceneFigures &s : scenes) {
        // Both ratios are against plain rendering in whole frames. The CPU one is the median of
        // the pairs, so it can miss its goal through load although the instruction ratio meets its
        // own.
        const double ir = s.InstructionRatio(kPlain), cpu = s.TimeRatio(kPlain, true);
        out << "| " << s.played << " | " << (s.moving ? "moving" : "still") << " | " << Fixed(ir, 4)
            << "× | ≤ " << Fixed(kWalkInstructionGoal, 3) << "× | "
            << (ir < 0 ? "n/a" : ir <= kWalkInstructionGoal ? "met" : "**missed**") << " | "
            << Fixed(cpu, 3) << "× | ≤ " << Fixed(kWalkCpuGoal, 2) << "× | "
            << (cpu < 0 ? "n/a" : cpu <= kWalkCpuGoal ? "met" : "**missed**") << " |\n";
    }

    out << "\n### Against plain OpenAL in 1 ms blocks\n\n";
    out << "No goal is set against this path: it renders every millisecond on its own, as the "
           "engine does only while something changes.\n\n";
    out << "| voices | listener | plain in 1 ms blocks RTF (CPU) | module / plain in 1 ms blocks, "
           "CPU | wall | plain in 1 ms blocks instructions (M/s) | module / plain in 1 ms "
           "blocks, instructions | time against instructions |\n";
    out << "|---:|---|---:|---:|---:|---:|---:|---|\n";
    for (const SceneFigures &s : scenes)
        out << "| " << s.played << " | " << (s.moving ? "moving" : "still") << " | "
            << Fixed(s.Rtf(kPlainSmallBlocks, true), 1) << " | "
            << SpreadText(s.PairSpread(kPlainSmallBlocks, true)) << " | "
            << SpreadText(s.PairSpread(kPlainSmallBlocks, false)) << " | "
            << Fixed(double(s.path[kPlainSmallBlocks].instructions) / countedSeconds / 1e6, 1)
            << " | " << Fixed(s.InstructionRatio(kPlainSmallBlocks), 4) << "× | "
            << Checks(s, kPlainSmallBlocks) << " |\n";

    /* Per voice: the slope between the smallest and the largest scene of one listener. */
    out << "\n### Mixing cost per voice\n\n";
    out << "The difference between the largest and the smallest scene of each listener, per "
           "voice added and per second of audio: what one more looped positional voice costs "
           "to mix.\n\n";
    out << "| listener | voices | plain CPU (µs) | module CPU (µs) | plain instructions | module "
           "instructions | module / plain, instructions |\n";
    out << "|---|---|---:|---:|---:|---:|---:|\n";
    for (bool moving : {false, true}) {
        // These point into the scenes vector, which is not changed here. Strict comparisons keep
        // the first scene on a tie, so if all scenes of a listener played equally many voices both
        // pointers end on the same one.
        const SceneFigures *small = nullptr, *large = nullptr;
        for (const SceneFigures &s : scenes) {
            if (s.moving != moving) continue;
            if (small == nullptr || s.played < small->played) small = &s;
            if (large == nullptr || s.played > large->played) large = &s;
        }
        // Besides a listener with fewer than two scenes, this drops the case of equal voice
        // counts, so the number of added voices below is never zero.
        if (small == nullptr || large == nullptr || small == large) continue;
        // For example 224 - 8 = 216 when all voices played. Taking the difference of two scenes
        // cancels the cost that does not grow with the voices.
        const double added = double(large->played - small->played);
        // Each median is first divided by its own scene's length. With 10 s scenes taking 0.1 s at
        // 8 voices and 2.26 s at 224, that is (0.226 - 0.01) / 216, or 1000 µs per voice and
        // second of audio.
        auto cpu = [&](Path p) {
            return (Median(large->path[p].cpu) / large->seconds - Median(small->path[p].cpu) / small->seconds) /
                   added * 1e6;
        };
        // The counts are turned into doubles before the subtraction: they are unsigned, and a
        // larger scene with the smaller count, such as a missing count of zero, would otherwise
        // wrap round to a huge number.
        auto instructions = [&](Path p) {
            return (double(large->path[p].instructions) - double(small->path[p].instructions)) /
                   countedSeconds / added;
        };
        // The last column divides the two slopes, and falls back to -1 when the plain slope is not
        // positive and a quotient would mean nothing.
        out << "| " << (moving ? "moving" : "still") << " | " << small->played << " → " << large->played
            << " | " << Fixed(cpu(kPlain), 2) << " | " << Fixed(cpu(kModule), 2) << " | "
            << Fixed(instructions(kPlain), 0) << " | " << Fixed(instructions(kModule), 0) << " | "
            << Fixed(instructions(kPlain) > 0 ? instructions(kModule) / instructions(kPlain) : -1.0, 4)
            << "× |\n";
    }

    out << "\n### Setup and agreement\n\n";
    out << "Setup is the wall time before the first play: device, sources, registration or "
           "buffers, decoding, the output file. The differences compare each plain render with "
           "the module's after the first frame, as the largest sample difference relative to "
           "the peak; the program fails above "
        << kAgreement << ", and when the files differ in size (another WAV variant).\n\n";
    out << "| voices | listener | setup plain (ms) | setup module (ms) | difference plain | "
           "difference plain in 1 ms blocks |\n";
    out << "|---:|---|---:|---:|---:|---:|\n";
    for (const SceneFigures &s : scenes)
        out << "| " << s.played << " | " << (s.moving ? "moving" : "still") << " | "
            << Fixed(Median(s.path[kPlain].setup) * 1e3, 1) << " | "
            << Fixed(Median(s.path[kModule].setup) * 1e3, 1) << " | "
            << Relative(s.path[kPlain].difference) << " | "
            << Relative(s.path[kPlainSmallBlocks].difference) << " |\n";

    out << "\n### Notes\n\n";
    for (const SceneFigures &s : scenes) {
        // Nothing is noted for a scene whose voices all played, so with every voice kept this loop
        // adds no line.
        if (s.played == s.voices) continue;
        out << "- Of " << s.voices << " voices asked, " << s.played << " played (the engine holds "
            << s.sourceLimit << " sources); the plain paths play the " << s.played
            << " voices the engine kept.\n";
    }
    // Every scene adds four ratios, two plain paths by two clocks, so six scenes make 24. The CPU
    // and wall ratios of one pair of paths are counted separately.
    int contradicted = 0, ratios = 0;
    for (const SceneFigures &s : scenes)
        for (Path p : {kPlain, kPlainSmallBlocks})
            for (bool cpu : {true, false}) {
                ++ratios;
                if (!Contradiction(s.TimeRatio(p, cpu), s.InstructionRatio(p)).empty()) ++contradicted;
            }
    out << "- " << contradicted << " of " << ratios << " median time ratios lie more than "
        << Fixed(kApart * 100.0, 0) << " % from their instruction ratio.\n";
    // Names the scenes behind the flags, from CPU time alone; a gap seen only in wall time is in
    // the count above but not in this list.
    std::string apart;
    for (const SceneFigures &s : scenes)
        for (Path p : {kPlain, kPlainSmallBlocks}) {
            const double t = s.TimeRatio(p, true), i = s.InstructionRatio(p);
            // The gap is relative to the instruction ratio: a time ratio of 1.20 against 1.00 is
            // 0.2 apart, and so is 0.80. Both must be positive, which keeps missing figures out
            // and the division valid.
            if (t > 0 && i > 0 && std::fabs(t / i - 1.0) > kApart)
                apart += std::string(apart.empty() ? "" : "; ") + std::to_string(s.played) +
                         (s.moving ? " moving" : " still") + " against " + kPathLabels[p] + ": " +
                         Fixed(t, 3) + "× against " + Fixed(i, 4) + "×";
        }
    out << "- CPU time and instruction ratios more than " << Fixed(kApart * 100.0, 0)
        << " % apart: " << (apart.empty() ? std::string("none") : apart) << ".\n";
    for (const SceneFigures &s : scenes) {
        const double goal = Goal(s);
        // With the present goals this leaves four lines: the still scene of 224 voices and the
        // three moving ones.
        if (goal < 0) continue;
        out << "- " << s.played << " voices, " << (s.moving ? "moving" : "still")
            << " listener: the module path executed " << Fixed(s.InstructionRatio(kPlain), 4)
            << "× the plain path's instructions (goal ≤ " << Fixed(goal, 3) << "×: "
            << (s.InstructionRatio(kPlain) <= goal ? "met" : "missed") << "); its CPU time was "
            << Fixed(s.TimeRatio(kPlain, true), 3) << "× the plain path's.\n";
    }
    // Asks for exact equality, not agreement within the bound: one sample that differs in one
    // render of one scene is enough to switch the sentence.
    bool identical = true;
    for (const SceneFigures &s : scenes)
        for (Path p : {kPlain, kPlainSmallBlocks})
            identical = identical && s.path[p].difference.largest == 0.0;
    out << "- The plain renders " << (identical ? "gave the same samples as the module's"
                                                 : "gave samples within the bound above")
        << " after the first frame.\n\n";
}

/* One render of each scene each way, marked as regions: the run under callgrind. */
int CountedRun(const Options &o, const std::string &dir) {
    // Goes through the same listeners and voice counts as main, so that every region main looks up
    // later has been rendered.
    for (bool moving : {false, true})
        for (int voices : kVoiceCounts) {
            // Here o.seconds is the counted length, handed over by the parent on the command line.
            const Scene scene = MakeScene(dir, voices, o.seconds, moving);
            // The module has to go first, because the plain renders need to know how many voices
            // it played. The region name marks the part to be counted; timed renders pass an empty
            // one.
            const RenderTiming m = RenderThroughModule(scene, dir + "/module.wav", Region(kModule, voices, moving));
            if (!m.ok) return 1;
            for (Path p : {kPlain, kPlainSmallBlocks}) {
                // The second argument is the number of voices the module did not play, zero if it
                // kept all. Both plain paths may write the same file, since nothing is compared in
                // this run.
                const RenderTiming t = RenderPlain(scene, voices - m.played, p == kPlain ? kFrameMs : 1,
                                                   dir + "/plain.wav", Region(p, voices, moving));
                // One failed render ends the whole run with status 1 instead of going on with an
                // incomplete set of counts.
                if (!t.ok) return 1;
            }
        }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    // These remember which values were given by hand, so that the quick defaults do not replace
    // them whatever the order of the arguments: "--quick --seconds=2" and "--seconds=2 --quick"
    // both render 2 s once.
    bool repetitionsGiven = false, secondsGiven = false, countedGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            o.quick = true;
        } else if (arg == zorvbench::kCountArgument) {
            // Set on the program's own second run under callgrind; the usage text does not list
            // this argument.
            o.counted = true;
        } else if (const char *file = zorvbench::OptionValue(arg, "--report=")) {
            o.report = file;
        } else if (const char *n = zorvbench::OptionValue(arg, "--repetitions=")) {
            o.repetitions = zorvbench::IntOption(n, 1, o.repetitions);
            repetitionsGiven = true;
        } else if (const char *v = zorvbench::OptionValue(arg, "--seconds=")) {
            o.seconds = zorvbench::DoubleOption(v, 0.1, o.seconds);
            secondsGiven = true;
        } else if (const char *v = zorvbench::OptionValue(arg, "--counted-seconds=")) {
            o.countedSeconds = zorvbench::DoubleOption(v, 0.1, o.countedSeconds);
            countedGiven = true;
        } else if (arg == "--help") {
            // Help ends the program at once with status 0, before the engine is looked at. A wrong
            // argument gives 2, which keeps it apart from the 1 of a failed benchmark.
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            Usage();
            return 2;
        }
    }
    // Applied after all arguments are read, and only to values not given. The counted scenes
    // shrink too, to 0.1 s.
    if (o.quick) {
        if (!repetitionsGiven) o.repetitions = 1;
        if (!secondsGiven) o.seconds = 0.5;
        if (!countedGiven) o.countedSeconds = 0.1;
    }

    // Comes before anything is rendered and before the counted run branches off, so both runs
    // refuse to measure a different engine.
    const zorvbench::EngineIdentity engine =
        zorvbench::IdentifyEngine("xwRef_SetOfflineOutput", "reference engine");
    if (!engine.isExpected) {
        std::fprintf(stderr, "not running on the reference engine: %s\n", engine.problem.c_str());
        return 1;
    }
    const zorvbench::ScratchDir scratch("zorvrender");
    if (!scratch.Ok()) {
        std::fprintf(stderr, "no scratch directory\n");
        return 1;
    }
    // A reference into scratch, which must therefore stay alive as long as paths are built from
    // it, here to the end of main.
    const std::string &dir = scratch.Path();
    // Must stay ahead of the timed part and of CountInstructions below: the run under callgrind
    // ends here, and so never starts another counted run of its own.
    if (o.counted) return CountedRun(o, dir);
    std::printf("engine: %s\n", engine.engineFile.c_str());

    int failures = 0;
    // Reports and counts a failure but does not stop, so one run can show every problem. Callers
    // decide whether to leave the scene or go on.
    auto fail = [&failures](const std::string &why) {
        std::fprintf(stderr, "FAIL: %s\n", why.c_str());
        ++failures;
    };
    std::vector<SceneFigures> scenes;
    for (bool moving : {false, true})
        for (int voices : kVoiceCounts) {
            Scene scene;
            const std::string name =
                std::to_string(voices) + " voices, " + (moving ? "moving" : "still") + " listener";
            try {
                // Throws when a tone file cannot be written. The scene is then left out and the
                // next one tried, though without it no report is written.
                scene = MakeScene(dir, voices, o.seconds, moving);
            } catch (const std::exception &e) {
                fail(name + ": " + e.what());
                continue;
            }
            SceneFigures s;
            s.voices = voices;
            s.moving = moving;
            // Taken from the scene and not from the option, because MakeScene rounds the length to
            // whole frames and makes at least one. The real-time factor needs the length really
            // rendered.
            s.seconds = scene.Seconds();
            // Each path has its own file here, unlike in the counted run, so the module's render
            // is still there when the plain ones are compared with it.
            const std::string wavs[kPaths] = {dir + "/module.wav", dir + "/plain.wav",
                                              dir + "/plainSmallBlocks.wav"};
            bool ok = true;
            /* The ways take turns; the module goes first in the first round, since the plain
               paths play the voices it kept. */
            for (int r = 0; r < o.repetitions && ok; ++r) {
                for (int k = 0; k < kPaths && ok; ++k) {
                    // Shifts the starting path by one each round: module, plain, small blocks,
                    // then plain, small blocks, module, then small blocks, module, plain. No path
                    // always gets the same place after another, and k + r is 0 in the first step,
                    // which puts the module first.
                    const Path p = Path((k + r) % kPaths);
                    // By the time a plain path runs, s.played holds the count from the module's
                    // first render, so all rounds leave out the same number of voices.
                    const RenderTiming t =
                        p == kModule ? RenderThroughModule(scene, wavs[p], "")
                                     : RenderPlain(scene, voices - s.played,
                                                   p == kPlain ? kFrameMs : 1, wavs[p], "");
                    const std::string label = name + " " + kPathLabels[p];
                    if (!t.ok) {
                        fail(label + ": " + t.problem);
                        ok = false;
                        break;
                    }
                    // The first module render sets the number of voices for the whole scene. Every
                    // later render, the module's own included, must play exactly as many, or the
                    // times would compare unequal work.
                    if (p == kModule && r == 0) {
                        s.played = t.played;
                        s.sourceLimit = t.sourceLimit;
                        if (t.played <= 0) fail(label + ": no voice played");
                    } else if (t.played != s.played) {
                        fail(label + ": " + std::to_string(t.played) + " voices played, not " +
                             std::to_string(s.played));
                    }
                    // Stored even when the voice count was wrong, so the lists of the three paths
                    // stay equally long and their rounds stay paired.
                    s.path[p].wall.push_back(t.sceneWallSeconds);
                    s.path[p].cpu.push_back(t.sceneCpuSeconds);
                    s.path[p].setup.push_back(t.setupWallSeconds);
                    // Compared in the first round only, when the module's file has just been
                    // written. Reading the files happens after the render has returned its times,
                    // so it is not part of them.
                    if (r == 0 && p != kModule) {
                        const Difference d = CompareRenders(wavs[kModule], wavs[p]);
                        s.path[p].difference = d;
                        // The order matters: sizes and samples mean something only for files that
                        // could be compared, and silence is ruled out before the bound, since two
                        // silent files would differ by nothing and pass. At a peak of 0.5 the
                        // largest difference allowed is 0.000005.
                        if (!d.comparable)
                            fail(label + ": cannot be compared with the module's render");
                        else if (!d.sameFileSize)
                            fail(label + ": its file differs in size from the module's (another WAV variant): " +
                                 std::to_string(std::filesystem::file_size(wavs[p])) + " bytes against " +
                                 std::to_string(std::filesystem::file_size(wavs[kModule])));
                        else if (!(d.peak > 0.0))
                            fail(label + ": the module's render is silent");
                        else if (d.largest > kAgreement * d.peak)
                            fail(label + ": differs from the module's render by " +
                                 std::to_string(d.largest) + " at a peak of " + std::to_string(d.peak));
                    }
                }
            }
            // A scene is dropped only when a render failed. One that merely disagreed or played
            // the wrong number of voices is kept and reported, but still makes the program fail.
            if (!ok) continue;
            std::printf("%s, %d played, %.2f s: RTF (CPU) plain %.1f, in 1 ms blocks %.1f, "
                        "module %.1f; module / plain %.3f, / plain in 1 ms blocks %.3f\n",
                        name.c_str(), s.played, s.seconds, s.Rtf(kPlain, true),
                        s.Rtf(kPlainSmallBlocks, true), s.Rtf(kModule, true),
                        s.TimeRatio(kPlain, true), s.TimeRatio(kPlainSmallBlocks, true));
            scenes.push_back(s);
        }

    /* The instruction counts: every scene once each way, in a run under callgrind. */
    std::printf("counting instructions under callgrind (%.1f s scenes)...\n", o.countedSeconds);
    // Only the length is passed on: the counted run renders each scene once whatever the
    // repetitions, and takes its voice counts from the same table.
    const zorvbench::InstructionCounts counts = zorvbench::CountInstructions(
        {"--seconds=" + std::to_string(o.countedSeconds)});
    // The program goes on after a failed count, so the times measured so far are still printed and
    // can be reported.
    if (!counts.ok) fail("instruction counts: " + counts.problem);
    for (SceneFigures &s : scenes)
        for (int p = 0; p < kPaths; ++p) {
            s.path[p].instructions = counts.Of(Region(Path(p), s.voices, s.moving));
            // A zero is reported only if the counted run itself succeeded; otherwise the single
            // failure above would be followed by one for each of the 18 regions.
            if (counts.ok && s.path[p].instructions == 0)
                fail("no instruction count for " + Region(Path(p), s.voices, s.moving));
        }
    for (const SceneFigures &s : scenes)
        std::printf("%3d voices %s: instructions module / plain %.4f, / plain in 1 ms blocks %.4f\n",
                    s.played, s.moving ? "moving" : "still ", s.InstructionRatio(kPlain),
                    s.InstructionRatio(kPlainSmallBlocks));

    // Written only when all six scenes are there, so a render failure leaves an earlier report
    // file as it was. Disagreeing samples or missing counts do not hold it back.
    if (!o.report.empty() && scenes.size() == 2 * std::size(kVoiceCounts)) {
        std::ofstream out(o.report);
        WriteReport(out, o, engine, scenes, o.countedSeconds, counts.seconds);
        // One test after writing also covers a file that could not be opened: the stream is then
        // in a failed state and ignores everything written to it.
        if (!out) fail("cannot write " + o.report);
    }
    std::printf("%s: %d failure(s)\n", o.quick ? "quick run" : "full run", failures);
    // The status reflects renders, agreement, counts and the report file. Missed goals and ratios
    // flagged as apart leave it at 0.
    return failures == 0 ? 0 : 1;
}
