/* Registration at scale: the program runs itself once per engine and size, the null or the
   reference engine first on the library path, and reports time, page faults, instructions,
   the cost of growth against a plain loop doing its copies, and how the cost grows. */
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchCommon.h"
#include "instructionCounts.h"
#include "kroZorvSound.h"
#include "zorvBench.h"

using namespace zorvbench;

namespace {

// Array position is the engine's identity everywhere else: it indexes SizeFigures::runs,
// SizeFigures::instructions and the counting seconds. `dir` becomes the child's LD_LIBRARY_PATH,
// and `marker` goes along as --engine so that the child can refuse to run on the wrong library.
struct EngineRun {
    const char *label;
    const char *dir;    /* put first on the library path */
    const char *marker; /* a function only that engine exports */
};
// Index 0 has to stay the null engine and index 1 the reference engine. Ratio() divides 1 by 0,
// and the growth goals and scale runs read index 0 alone.
const EngineRun kEngines[2] = {{"null", ZORV_NULL_ENGINE_DIR, "xwNull_EngineName"},
                               {"reference", ZORV_REFERENCE_ENGINE_DIR, "xwRef_SetOfflineOutput"}};
/* The goals: on the reference engine within this factor of the null engine at the largest
   size; at kGrowthGoalSize sounds on the null engine, minor page faults at most kFaultGoal
   times the pages the registry holds at the end, and CPU time within kGrowthCpuGoal times a
   plain loop in the same process that makes the same zero-fills and copies. */
constexpr double kGoal = 1.3;
// This size has to be among RegistrationOptions::sizes. Without it GoalsAt finds nothing, the
// fault goal counts as missed and the run fails.
constexpr int kGrowthGoalSize = 10000;
constexpr double kFaultGoal = 4.0, kGrowthCpuGoal = 1.5;
/* The figures before large blocks were kept for reuse, 10,000 sounds on the null engine
   (two children of the same program on the stand-in as it was). */
constexpr double kFaultsBefore = 2515194, kCpuBefore = 8.93;
/* Entries' bytes in the four registry arrays: record, count, handle, slot name. */
constexpr size_t kEntryBytes[4] = {2056, 4, sizeof(void *), 260};

// One set of options serves both roles: `child` at 0 means the parent, which plans and reports,
// and a positive value means a child that registers that many sounds and exits.
struct RegistrationOptions {
    bool quick = false;
    bool counted = false;
    int child = 0; /* sounds to register, in a child run */
    int repetitions = 5;
    // Keep the sizes ascending, and below those in scaleSizes. The report sets its engine goal on
    // the last entry, and the exponent between neighbouring rows needs the later size to be the
    // larger.
    std::vector<int> sizes = {1000, 10000};        /* both engines, with instruction counts */
    std::vector<int> scaleSizes = {30000, 100000}; /* the null engine alone, once each */
    std::string dir; /* the sound files, made by the parent */
    std::string report;
};

/* Bytes the registry's four arrays hold for `count` sounds. */
uint64_t RegistryBytes(int count) {
    // Rounds up to the growth step of 10, so 1,001 sounds need room for 1,010. With 8-byte
    // pointers an entry takes 2,328 bytes over the four arrays; 10,000 sounds then hold 23,280,000
    // bytes, about 5,684 pages of 4,096.
    const uint64_t capacity = (uint64_t(count) + 9) / 10 * 10;
    uint64_t bytes = 0;
    for (size_t e : kEntryBytes) bytes += capacity * e;
    return bytes;
}

/* The physical cost of the registry's growth on its own: the zero-fills and copies the four
   arrays make while `count` sounds are registered, in two buffers per array whose pages were
   all touched before, so that no page is faulted in. CPU seconds. */
double PlainGrowthSeconds(int count) {
    const size_t capacity = (size_t(count) + 9) / 10 * 10;
    std::vector<std::vector<unsigned char>> buffers;
    // Array a owns buffers 2a and 2a + 1, the old and the new block of a growth. Filling them with
    // ones writes to every page, which keeps first-touch faults out of the timed loop.
    for (size_t e : kEntryBytes)
        for (int k = 0; k < 2; ++k) buffers.emplace_back(capacity * e, 1);
    const double start = CpuSeconds();
    // Each pass is one growth from n to n + 10 entries. For 25 sounds the passes start at 0, 10
    // and 20, and the last one fills exactly the rounded capacity of 30.
    for (size_t n = 0; n < size_t(count); n += 10) {
        for (size_t a = 0; a < 4; ++a) {
            unsigned char *from = buffers[2 * a].data(), *to = buffers[2 * a + 1].data();
            // The whole new block is zeroed before the old entries are copied over it, so the
            // first n entries are written twice. Zeroing only the tail would make the loop cheaper
            // than the growth it stands for.
            std::memset(to, 0, (n + 10) * kEntryBytes[a]);
            std::memcpy(to, from, n * kEntryBytes[a]);
            // Tells the compiler that the memory may be read here. Without it the fills and
            // copies, whose results nothing uses, could be optimised away and the loop would time
            // nothing.
            asm volatile("" : : "r"(to) : "memory");
            // Exchanges the two vectors' storage without copying any bytes, so the block just
            // written is the source of the next growth.
            std::swap(buffers[2 * a], buffers[2 * a + 1]);
        }
    }
    return CpuSeconds() - start;
}

// Turns a zero-based index into a one-based file name: 0 gives /snd00001.wav. Five digits is a
// minimum width, so index 99,999 gives /snd100000.wav. The parent creates the files and the
// children register them through this one function, which keeps the names in step.
std::string Spec(const std::string &dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/snd%05d.wav", i + 1);
    return dir + name;
}

/* A child: the module started on whichever engine the library path gave it (the reference
   one rendering offline, so no sound card is needed), `count` distinct sounds registered.
   Each size has a process of its own, so no child meets a heap shaped by an earlier run. */
int ChildRun(const RegistrationOptions &o, int count) {
    using SetOffline = int32_t (*)(const char *, int);
    // All the paths are built before the clocks start, so that string formatting and allocation do
    // not count as registration time.
    std::vector<std::string> specs;
    for (int i = 0; i < count; ++i) specs.push_back(Spec(o.dir, i));
    {
        // The symbol is looked up at run time because the null engine does not export it; there
        // the result is null and the step is skipped. It comes before the module is initialised so
        // that the engine starts with the offline output already set.
        if (auto setOffline = reinterpret_cast<SetOffline>(dlsym(RTLD_DEFAULT, "xwRef_SetOfflineOutput")))
            setOffline((o.dir + "/out.wav").c_str(), 48000);
        if (kroZorvSound_Initialize(reinterpret_cast<HWND>(uintptr_t(0x1234))) != KROZORVSOUND_OK) {
            // Messages go to stderr because the parent parses this process's stdout, where the
            // line of figures has to be the first thing it reads.
            std::fprintf(stderr, "the module does not initialise\n");
            return 1;
        }
        // The counted region opens before the clocks are read and closes after they are read
        // again, so the measurements nest around the registration loop alone.
        CountStart();
        const ResourceUse before = ResourcesUsed();
        const double cpu = CpuSeconds();
        const double wall = WallSeconds();
        // In an empty registry, distinct files must get the ids 1, 2, 3 and so on. Any other id
        // means that a sound failed or was taken for a repeat, and the figures would then describe
        // fewer than `count` sounds. The nonzero exit makes the parent drop the run.
        for (int i = 0; i < count; ++i)
            if (kroZorvSound_RegisterSound(specs[size_t(i)].c_str(), KROZORVSOUND_CLASS_3) != i + 1) {
                std::fprintf(stderr, "registration %d did not return sound id %d\n", i + 1, i + 1);
                return 1;
            }
        const double cpuSeconds = CpuSeconds() - cpu;
        const double wallSeconds = WallSeconds() - wall;
        const ResourceUse used = ResourcesUsed() - before;
        // The label is a key: main asks for the count under the same text, such as "register
        // 1000". Change both together.
        CountEnd("register " + std::to_string(count));
        kroZorvSound_Finalize();
        // Runs after the module has been finalised and outside the measured span, so it cannot add
        // to the registration figures. A counted child skips it and prints 0 in its place.
        const double plain = o.counted ? 0.0 : PlainGrowthSeconds(count);
        // Seven fields, in the order in which RunChild scans them. A field added or moved here has
        // to change there too.
        std::printf("%d %.9f %.9f %.6f %.6f %lld %.9f\n", count, cpuSeconds, wallSeconds, used.user,
                    used.system, (long long)used.minorFaults, plain);
    }
    return 0;
}

// One child's figures, times in seconds. main stores a Timing only when `ok` is true, so the
// medians do not take in the zeros of a failed child.
struct Timing {
    bool ok = false;
    double cpu = 0.0, wall = 0.0, user = 0.0, system = 0.0, plain = 0.0;
    long long faults = 0;
};

/* Runs the program as a child on `engine`, registering `count` sounds once. */
Timing RunChild(const EngineRun &engine, const RegistrationOptions &o, int count) {
    Timing t;
    // The link gives the real path of the running program, so the child is the same binary
    // whatever argv[0] or the working directory says.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The shell applies the assignment to this one command, leaving the parent's own environment
    // alone. It replaces an inherited library path rather than extending it. The quotes keep paths
    // with spaces in one piece.
    const std::string command = "LD_LIBRARY_PATH='" + std::string(engine.dir) + "' '" + self +
                                "' --child=" + std::to_string(count) + " --engine=" + engine.marker +
                                " '--dir=" + o.dir + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return t;
    int n = 0;
    // A run counts only if all seven fields parse and the child repeats the count it was asked
    // for, which catches truncated output and stray text.
    t.ok = std::fscanf(pipe, "%d %lf %lf %lf %lf %lld %lf", &n, &t.cpu, &t.wall, &t.user, &t.system,
                       &t.faults, &t.plain) == 7 &&
           n == count;
    // pclose stands on the left of && so that it runs even after a failed parse; otherwise the
    // child would not be waited for and the pipe would stay open. It also brings in the exit
    // status: a child that printed good figures but ended badly is rejected.
    t.ok = pclose(pipe) == 0 && t.ok;
    return t;
}

// Everything measured at one registry size. The scale sizes fill only runs[0], so there runs[1]
// stays empty and both instruction counts stay 0.
struct SizeFigures {
    int sounds = 0;
    std::vector<Timing> runs[2]; /* per engine */
    uint64_t instructions[2] = {0, 0};
    // The pointer to member picks the figure, so one function serves every field of type double.
    // The fault count is a long long and needs MedianFaults instead.
    std::vector<double> Of(int engine, double Timing::*figure) const {
        std::vector<double> v;
        for (const Timing &t : runs[engine]) v.push_back(t.*figure);
        return v;
    }
    double MedianOf(int engine, double Timing::*figure) const { return Median(Of(engine, figure)); }
    double MedianFaults(int engine) const {
        std::vector<double> v;
        for (const Timing &t : runs[engine]) v.push_back(double(t.faults));
        return Median(v);
    }
    // Takes each engine's median first and divides afterwards: 2.0 s on the null engine and 2.2 s
    // on the reference engine give 1.1. The result is -1 when either median is not positive, so
    // callers must not read it as a ratio unchecked.
    double Ratio(bool useCpu) const {
        const double n = MedianOf(0, useCpu ? &Timing::cpu : &Timing::wall);
        const double r = MedianOf(1, useCpu ? &Timing::cpu : &Timing::wall);
        return n > 0 && r > 0 ? r / n : -1.0;
    }
    /* Registration's CPU time over the plain loop's in the same child, the median child. */
    double GrowthRatio() const {
        // Divides within each child before taking the median, because load on the machine tends to
        // slow both figures of one child together. With CPU over plain of 6/5, 9/6 and 8/4 the
        // answer is 1.5, where dividing the medians, 8 by 5, would give 1.6.
        std::vector<double> v;
        for (const Timing &t : runs[0])
            if (t.plain > 0) v.push_back(t.cpu / t.plain);
        return Median(v);
    }
};

/* The exponent k of time ∝ sounds^k between two sizes, and fitted by least squares over all. */
double Exponent(double n1, double t1, double n2, double t2) {
    // With 0.1 s at 1,000 sounds and 10 s at 10,000, log 100 over log 10 gives 2. Sizes out of
    // order or times that are not positive give -1.
    return n1 > 0 && n2 > n1 && t1 > 0 && t2 > 0 ? std::log(t2 / t1) / std::log(n2 / n1) : -1.0;
}
// Fits a straight line through the logarithms of size and time; its slope is the exponent.
double FittedExponent(const std::vector<std::pair<double, double>> &points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (const auto &p : points) {
        // A logarithm needs a positive argument, so a size without a usable time is left out of
        // the fit.
        if (p.first <= 0 || p.second <= 0) continue;
        const double x = std::log(p.first), y = std::log(p.second);
        sx += x, sy += y, sxx += x * x, sxy += x * y, ++n;
    }
    // One point fixes no slope: with n = 1 the divisor below is x² - x², which is zero.
    if (n < 2) return -1.0;
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

struct GrowthGoals {
    // -1 means not measured. Both checks below then return false, so a goal that was never run
    // cannot pass as met.
    double faults = -1, pages = -1, cpu = -1, plain = -1, ratio = -1;
    bool FaultsMet() const { return faults >= 0 && pages > 0 && faults <= kFaultGoal * pages; }
    bool CpuMet() const { return ratio > 0 && ratio <= kGrowthCpuGoal; }
};

// Gathers the null engine's figures at the goal size. If that size is absent or all its
// null-engine children failed, the result keeps its -1 values.
GrowthGoals GoalsAt(const std::vector<SizeFigures> &sizes) {
    GrowthGoals g;
    for (const SizeFigures &s : sizes) {
        if (s.sounds != kGrowthGoalSize || s.runs[0].empty()) continue;
        g.faults = s.MedianFaults(0);
        g.pages = double(RegistryBytes(s.sounds)) / 4096.0;
        g.cpu = s.MedianOf(0, &Timing::cpu);
        g.plain = s.MedianOf(0, &Timing::plain);
        g.ratio = s.GrowthRatio();
    }
    return g;
}

// Only formats what main has gathered. The verdict on kGoal is given here and nowhere else, so a
// missed engine ratio shows in the table but does not change the exit status.
void WriteReport(std::ostream &out, const RegistrationOptions &o, const std::vector<SizeFigures> &sizes,
                 const std::vector<SizeFigures> &scale, const double countSeconds[2]) {
    out << "## Registration on both engines\n\n";
    out << "Program `zorv_registration_bench`. Each figure is one child process of the program "
           "with the null or the reference engine put first on its library path (each child "
           "checks that the module's engine functions resolve to that engine; the reference "
           "engine renders offline). A child starts the module and registers that many distinct "
           "sounds (`dir/sndNNNNN.wav`, one existing file each, class 3) into an empty "
           "registry: the times, the system time and the minor page faults (`getrusage`) cover "
           "the registrations alone, medians of "
        << o.repetitions
        << " children per engine and size, the engines taking turns. The instructions are "
           "counted in one more child per engine and size, under Valgrind's callgrind "
           "(deterministic; those children took "
        << Fixed(countSeconds[0], 0) << " s on the null engine and " << Fixed(countSeconds[1], 0)
        << " s on the reference engine). The goal: at the largest size, the reference engine within " << Fixed(kGoal, 1)
        << "× the null engine, since the module's own work is the same on both; it is judged on "
           "the instruction ratio, which the load of the machine does not move.\n\n";
    out << "| sounds | null engine, CPU (s) | reference engine, CPU (s) | reference / null, CPU | "
           "wall | null instructions (M) | reference instructions (M) | reference / null, "
           "instructions | goal | | time against instructions |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---|---|---|\n";
    for (const SizeFigures &s : sizes) {
        // A quick run sets no engine goal, because it does not count instructions at its largest
        // size and the goal is judged on those.
        const bool goalHere = s.sounds == sizes.back().sounds && !o.quick;
        const double ir = CountRatio(s.instructions[1], s.instructions[0]);
        std::string check;
        // Sets both time ratios, CPU and then wall, against the instruction ratio. An empty answer
        // adds nothing; two remarks are joined by a semicolon, and none at all prints as "agree".
        for (bool cpu : {true, false}) {
            const std::string c = Contradiction(s.Ratio(cpu), ir);
            if (!c.empty()) check += std::string(check.empty() ? "" : "; ") + (cpu ? "CPU " : "wall ") + c;
        }
        out << "| " << Count(uint64_t(s.sounds)) << " | " << Fixed(s.MedianOf(0, &Timing::cpu), 3) << " | "
            << Fixed(s.MedianOf(1, &Timing::cpu), 3) << " | " << Fixed(s.Ratio(true), 3) << "× | "
            << Fixed(s.Ratio(false), 3) << "× | " << Fixed(double(s.instructions[0]) / 1e6, 1) << " | "
            << Fixed(double(s.instructions[1]) / 1e6, 1) << " | " << Fixed(ir, 4) << "× | "
            << (goalHere ? "≤ " + Fixed(kGoal, 2) + "×" : "none set") << " | "
            << (goalHere && ir > 0 ? (ir <= kGoal ? "met" : "**missed**") : "") << " | "
            << (check.empty() ? "agree" : check) << " |\n";
    }
    out << "\nWhere the two engines' time and instruction ratios lie apart, the instructions "
           "mislead more than the time: callgrind counts one instruction for each byte a string "
           "instruction moves, and the growth copies are made of them.\n";

    const GrowthGoals g = GoalsAt(sizes);
    out << "\n### Growth of the registry against its physical cost\n\n";
    out << "On the null engine. *Plain growth* is a loop in the same child, after the "
           "registrations, that makes the zero-fills and copies of the four arrays' growth "
           "(the records, counts, handles and slot names, step 10) in buffers whose pages it "
           "touched before: the cost of the growth itself, with no page to fault in. The goals, "
           "at "
        << Count(kGrowthGoalSize) << " sounds: minor page faults at most " << Fixed(kFaultGoal, 0)
        << "× the pages of the final registry, and CPU time within " << Fixed(kGrowthCpuGoal, 1)
        << "× the plain growth (the median child's ratio). *Before*: the global-memory "
           "stand-in as it was, which gave each growth block fresh pages.\n\n";
    out << "| sounds | CPU (s) | user (s) | system (s) | minor faults | registry pages | faults / "
           "page | plain growth, CPU (s) | CPU / plain growth |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const SizeFigures &s : sizes) {
        const double pages = double(RegistryBytes(s.sounds)) / 4096.0;
        out << "| " << Count(uint64_t(s.sounds)) << " | " << Fixed(s.MedianOf(0, &Timing::cpu), 3) << " | "
            << Fixed(s.MedianOf(0, &Timing::user), 3) << " | " << Fixed(s.MedianOf(0, &Timing::system), 3)
            << " | " << Count(uint64_t(s.MedianFaults(0))) << " | " << Count(uint64_t(pages)) << " | "
            << Fixed(s.MedianFaults(0) / pages, 2) << " | " << Fixed(s.MedianOf(0, &Timing::plain), 3)
            << " | " << Fixed(s.GrowthRatio(), 2) << "× |\n";
    }
    out << "\n| goal at " << Count(kGrowthGoalSize) << " sounds | before | now | goal | | judged on |\n";
    out << "|---|---:|---:|---:|---|---|\n";
    // The clamps to zero matter when the goal size was not run: the figures are then -1, and
    // converting a negative double to an unsigned integer is undefined. The verdict column still
    // says "not run", since it tests the unclamped value.
    out << "| minor page faults | " << Count(uint64_t(kFaultsBefore)) << " | " << Count(uint64_t(std::max(0.0, g.faults)))
        << " | ≤ " << Count(uint64_t(kFaultGoal * std::max(0.0, g.pages))) << " | "
        << (g.faults < 0 ? "not run" : g.FaultsMet() ? "met" : "**missed**")
        << " | `getrusage` minor faults over the registrations, median child |\n";
    out << "| CPU time | " << Fixed(kCpuBefore, 2) << " s | " << Fixed(g.cpu, 2) << " s | ≤ "
        << Fixed(kGrowthCpuGoal, 1) << "× plain growth (" << Fixed(g.plain, 2) << " s) | "
        << (g.ratio < 0 ? "not run" : g.CpuMet() ? "met" : "**missed**") << " (" << Fixed(g.ratio, 2)
        << "×) | CPU time of the registrations over the plain loop's in the same child, median child |\n";

    out << "\n### How registration's cost grows\n\n";
    // The formula sums the copies of 0, 10, 20 and so on up to n - 10 records, which is close to
    // n² / 20. For 10,000 sounds that makes 4,995,000 records, or about 10.3 GB copied.
    out << "The registry grows by a fixed step of 10 entries, and each growth copies every "
           "record, so registering *n* sounds copies about 2,056 × *n*² / 20 bytes of records; "
           "each new registration also searches every record. On the null engine, CPU time of "
           "the registrations in one child; the larger sizes "
        << (o.quick ? "are not run in the quick mode" : "run once each, after the sizes above")
        << ". The exponent is that of time ∝ *n*^k between a size and the one before it; the "
           "fit is by least squares over every size.\n\n";
    out << "| sounds | CPU (s) | system (s) | minor faults | per registration (µs) | exponent from the size before |\n";
    out << "|---:|---:|---:|---:|---:|---:|\n";
    std::vector<std::pair<double, double>> points;
    // A negative lastN marks the first row, which has no smaller size to compare with and leaves
    // its exponent cell blank.
    double lastN = -1, lastT = -1;
    // Joins both lists without copying the runs. The sizes come first and the scale sizes after
    // them, which keeps the rows ascending as Exponent requires.
    std::vector<const SizeFigures *> all;
    for (const SizeFigures &s : sizes) all.push_back(&s);
    for (const SizeFigures &s : scale) all.push_back(&s);
    for (const SizeFigures *s : all) {
        const double t = s->MedianOf(0, &Timing::cpu);
        points.emplace_back(double(s->sounds), t);
        out << "| " << Count(uint64_t(s->sounds)) << " | " << Fixed(t, 3) << " | "
            << Fixed(s->MedianOf(0, &Timing::system), 3) << " | " << Count(uint64_t(std::max(0.0, s->MedianFaults(0))))
            << " | " << Fixed(t > 0 ? t / s->sounds * 1e6 : -1, 1) << " | "
            << (lastN > 0 ? Fixed(Exponent(lastN, lastT, double(s->sounds), t), 2) : std::string("")) << " |\n";
        lastN = double(s->sounds);
        lastT = t;
    }
    out << "\nFitted exponent over " << points.size() << " sizes: " << Fixed(FittedExponent(points), 2)
        << ". An exponent near 2 is the design's growth step at work; the search alone would "
           "also be quadratic in new registrations.\n\n";
}

} // namespace

// The same program is parent and child. With --child it checks its engine, measures once and
// exits. Otherwise it creates the sound files, times both engines, times the larger sizes on the
// null engine, judges the growth goals, counts instructions and writes the report. Failures are
// added up instead of ending the run, so one bad child does not lose the other figures.
int main(int argc, char **argv) {
    RegistrationOptions o;
    std::string engineMarker;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            o.quick = true;
        } else if (arg == kCountArgument) {
            o.counted = true;
        } else if (const char *file = OptionValue(arg, "--report=")) {
            o.report = file;
        } else if (const char *n = OptionValue(arg, "--repetitions=")) {
            o.repetitions = IntOption(n, 1, o.repetitions);
        } else if (const char *n = OptionValue(arg, "--child=")) {
            o.child = IntOption(n, 1, 1);
        } else if (const char *marker = OptionValue(arg, "--engine=")) {
            engineMarker = marker;
        } else if (const char *dir = OptionValue(arg, "--dir=")) {
            o.dir = dir;
        } else {
            std::fprintf(stderr,
                         "usage: zorv_registration_bench [--quick] [--report=FILE] [--repetitions=N]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    // Applied after all the arguments are read, so --quick overrides --repetitions in whichever
    // order they come. The goal size stays in the list because the fault goal is judged in quick
    // runs too.
    if (o.quick) {
        o.repetitions = 1;
        o.sizes = {1000, kGrowthGoalSize};
        o.scaleSizes = {};
    }
    // A child leaves before the scratch directory is made, since it works on the parent's files,
    // named by --dir.
    if (o.child > 0) {
        // Checked before anything is measured: if the library path did not take effect, the
        // figures would be filed under the wrong engine.
        const EngineIdentity id = IdentifyEngine(engineMarker.c_str(), engineMarker.c_str());
        if (!id.isExpected) {
            std::fprintf(stderr, "not on the engine asked for: %s\n", id.problem.c_str());
            return 1;
        }
        return ChildRun(o, o.child);
    }

    /* The sound files, for every child. */
    const ScratchDir scratch("zorvregister");
    if (!scratch.Ok()) {
        std::fprintf(stderr, "no scratch directory\n");
        return 1;
    }
    o.dir = scratch.Path();
    // One set of files serves every size, since a child with n sounds uses the first n. The full
    // run needs 100,000 files and the quick run 10,000. Dereferencing the maximum relies on
    // o.sizes not being empty.
    int most = *std::max_element(o.sizes.begin(), o.sizes.end());
    for (int n : o.scaleSizes) most = std::max(most, n);
    // Each file holds just these four bytes, enough to exist but no audio. The temporary stream
    // closes at the end of the statement, so one file is open at a time and all are complete
    // before a child starts.
    for (int i = 0; i < most; ++i) std::ofstream(Spec(o.dir, i)) << "RIFF";

    int failures = 0;
    std::vector<SizeFigures> sizes;
    for (int n : o.sizes) {
        SizeFigures s;
        s.sounds = n;
        for (int r = 0; r < o.repetitions; ++r)
            for (int k = 0; k < 2; ++k) {
                // Swaps the order on each repetition: null then reference, next reference then
                // null. A drift in the machine's speed or a warm cache thus does not favour the
                // same engine every time.
                const int e = (k + r) % 2;
                const Timing t = RunChild(kEngines[e], o, n);
                if (!t.ok) {
                    std::fprintf(stderr, "FAIL: %d sounds on the %s engine did not run\n", n, kEngines[e].label);
                    ++failures;
                    continue;
                }
                s.runs[e].push_back(t);
            }
        std::printf("%6d sounds: CPU null %.3f s (system %.3f s, %.0f faults, plain growth %.3f s), "
                    "reference %.3f s, reference / null %.3f\n",
                    n, s.MedianOf(0, &Timing::cpu), s.MedianOf(0, &Timing::system), s.MedianFaults(0),
                    s.MedianOf(0, &Timing::plain), s.MedianOf(1, &Timing::cpu), s.Ratio(true));
        // Stored even if some children failed, so the size is still counted and reported with the
        // runs that remain. The scale loop below differs: it leaves a failed size out altogether.
        sizes.push_back(s);
    }
    std::vector<SizeFigures> scale;
    for (int n : o.scaleSizes) {
        SizeFigures s;
        s.sounds = n;
        const Timing t = RunChild(kEngines[0], o, n);
        if (!t.ok) {
            std::fprintf(stderr, "FAIL: %d sounds on the null engine did not run\n", n);
            ++failures;
            continue;
        }
        s.runs[0].push_back(t);
        std::printf("%6d sounds: CPU null %.3f s (system %.3f s, %lld faults)\n", n, t.cpu, t.system, t.faults);
        scale.push_back(s);
    }
    const GrowthGoals g = GoalsAt(sizes);
    std::printf("goal: minor faults at %d sounds %.0f (at most %.0f): %s\n", kGrowthGoalSize, g.faults,
                kFaultGoal * g.pages, g.FaultsMet() ? "met" : "MISSED");
    std::printf("goal: CPU at %d sounds %.3f s against plain growth %.3f s, %.2f× (at most %.1f×): %s\n",
                kGrowthGoalSize, g.cpu, g.plain, g.ratio, kGrowthCpuGoal, g.CpuMet() ? "met" : "MISSED");
    /* Faults do not depend on the load: a miss fails every run. CPU time does. */
    if (!g.FaultsMet()) {
        // This also triggers when the goal size produced no runs on the null engine, because
        // FaultsMet is false for the -1 values.
        std::fprintf(stderr, "FAIL: goal missed: minor page faults at %d sounds\n", kGrowthGoalSize);
        ++failures;
    }

    double countSeconds[2] = {0.0, 0.0};
    /* A quick run counts the smaller size only: callgrind is slow on the growth copies. */
    for (SizeFigures &s : sizes)
        for (int e = 0; e < 2 && !(o.quick && s.sounds > 1000); ++e) {
            std::printf("counting %d registrations on the %s engine under callgrind...\n", s.sounds,
                        kEngines[e].label);
            const InstructionCounts c = CountInstructions(
                {"--child=" + std::to_string(s.sounds), "--engine=" + std::string(kEngines[e].marker),
                 "--dir=" + o.dir},
                {"LD_LIBRARY_PATH=" + std::string(kEngines[e].dir)});
            countSeconds[e] += c.seconds;
            // A label that is not found is caught by the zero test below, which treats a count of
            // 0 as a failure even if callgrind itself ran well.
            s.instructions[e] = c.Of("register " + std::to_string(s.sounds));
            if (!c.ok || s.instructions[e] == 0) {
                std::fprintf(stderr, "FAIL: instruction counts of %d sounds on the %s engine: %s\n",
                             s.sounds, kEngines[e].label, c.ok ? "no region" : c.problem.c_str());
                ++failures;
            }
        }
    for (const SizeFigures &s : sizes)
        std::printf("%6d sounds: instructions null %.1f M, reference %.1f M, reference / null %.4f\n", s.sounds,
                    double(s.instructions[0]) / 1e6, double(s.instructions[1]) / 1e6,
                    CountRatio(s.instructions[1], s.instructions[0]));

    if (!o.report.empty()) {
        std::ofstream out(o.report);
        WriteReport(out, o, sizes, scale, countSeconds);
        // A report file that could not be opened leaves the stream in a failed state, so the
        // missing report shows in the exit status.
        if (!out) ++failures;
    }
    std::printf("%s: %d failure(s)\n", o.quick ? "quick run" : "full run", failures);
    return failures == 0 ? 0 : 1;
}
