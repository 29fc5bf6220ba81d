/* The benchmark program: checks that it runs on the null engine, runs the hot-call and
   registration benchmarks, sweeps the hot paths for allocations and writes the report. */
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>
#include "benchReport.h"
#include "instructionCounts.h"
#include "kroZorvSound.h"
#include "zorvBench.h"

using namespace zorvbench;

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: zorv_bench [--quick] [--report=FILE] [--repetitions=N] [benchmark flags]\n"
                 "  --quick   each benchmark briefly, checks only that all ran and that the\n"
                 "            hot paths allocate nothing\n");
}

/* Every benchmark the program registers, as the reporter names them. */
std::vector<std::string> ExpectedBenchmarks() {
    std::vector<std::string> names;
    // These names must match the keys of the timings letter for letter, since main looks each one
    // up with MedianNs and counts a missing one as a failure. A size of 100, for example, would
    // give "Registration/distinct/100".
    for (const std::string &call : HotCallNames()) {
        names.push_back("Hot/" + call + "/direct");
        names.push_back("Hot/" + call + "/module");
    }
    for (int n : kScaleSizes)
        for (const char *b : {"Registration/distinct", "Registration/re-creation at end",
                              "Registration/repeat at end", "Lookup/by file name at end"})
            names.push_back(std::string(b) + "/" + std::to_string(n));
    return names;
}

} // namespace

int main(int argc, char **argv) {
    RunOptions options;
    std::string reportFile;
    // Starts with the program name, as an argv must; arguments not recognised below are added for
    // the benchmark library to judge.
    std::vector<char *> benchmarkArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.quick = true;
        } else if (const char *file = OptionValue(arg, "--report=")) {
            reportFile = file;
        } else if (const char *n = OptionValue(arg, "--repetitions=")) {
            // "--repetitions=0" is raised to 1, and a value that is no whole number leaves the
            // default as it was.
            options.repetitions = IntOption(n, 1, options.repetitions);
        } else if (arg == kCountArgument) {
            // Counting mode returns from inside the loop, before the benchmark library is set up,
            // so only options that stand ahead of this argument take effect.
            SetOptions(options);
            return CountHotCalls(kCountedCalls);
        } else if (arg == "--help") {
            Usage();
            return 0;
        } else {
            benchmarkArgs.push_back(argv[i]);
        }
    }
    // Applied after the loop, so --quick wins wherever it stands: "--repetitions=5 --quick" still
    // runs each benchmark once.
    if (options.quick) {
        options.repetitions = 1;
        options.minTime = 0.005;
    }
    // The fixture keeps its own copy, which Options() hands out, so this must come after the last
    // change and before the benchmarks are registered.
    SetOptions(options);

    int benchmarkArgc = int(benchmarkArgs.size());
    benchmark::Initialize(&benchmarkArgc, benchmarkArgs.data());
    // Initialize takes out the flags it knows and lowers the count; anything left beyond the
    // program name is known to neither side.
    if (benchmarkArgc > 1) {
        std::fprintf(stderr, "unknown argument: %s\n", benchmarkArgs[1]);
        Usage();
        return 2;
    }

    RunFigures figures;
    figures.repetitions = options.repetitions;
    figures.minTime = options.minTime;
    figures.engine = IdentifyEngine("xwNull_EngineName", "null engine");
    // Settled before anything is timed, because figures from another engine would not be
    // comparable.
    if (!figures.engine.isExpected) {
        std::fprintf(stderr, "not running on the null engine: %s\n", figures.engine.problem.c_str());
        return 1;
    }
    std::printf("engine: %s\n", figures.engine.engineFile.c_str());

    RegisterHotCallBenchmarks();
    RegisterRegistrationBenchmarks();
    CapturingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The allocation sweep and the instruction counts come after the timed runs, so their work
    // does not fall into the timings.
    figures.allocations = CountHotPathAllocations(1000000);
    std::printf("counting instructions of the hot calls under callgrind...\n");
    figures.instructions = CountInstructions({});
    // Only reported here, so that the remaining checks and the report still get their turn; it is
    // added to the failures further down.
    if (!figures.instructions.ok) {
        std::fprintf(stderr, "FAIL: instruction counts: %s\n", figures.instructions.problem.c_str());
    }
    for (int n : kScaleSizes) figures.growth.push_back(MeasureGrowth(n));
    // The last measurement that needs the module is done; what follows only judges and prints the
    // collected figures.
    kroZorvSound_Finalize();

    int failures = 0;
    for (const std::string &name : ExpectedBenchmarks()) {
        // A median is negative only when no timing was stored under the name.
        if (MedianNs(name) < 0) {
            std::fprintf(stderr, "FAIL: benchmark did not run: %s\n", name.c_str());
            ++failures;
        }
    }
    if (!figures.instructions.ok) ++failures;
    // The blank at the end of each side is part of the key, as in "direct " + call. The check is
    // skipped when the counting as a whole failed, so that one cause is not reported again for
    // every call.
    for (const std::string &call : HotCallNames())
        for (const char *side : {"direct ", "module "})
            if (figures.instructions.ok && figures.instructions.Of(side + call) == 0) {
                std::fprintf(stderr, "FAIL: no instruction count for %s%s\n", side, call.c_str());
                ++failures;
            }
    for (const std::string &e : reporter.errors()) {
        std::fprintf(stderr, "FAIL: %s\n", e.c_str());
        ++failures;
    }
    for (const InstructionGoal &g : InstructionGoals(figures.instructions)) {
        std::printf("goal: %s: %.2f (goal %.2f, before %.2f): %s\n", g.what.c_str(), g.figure, g.goal,
                    g.before, g.Met() ? "met" : "MISSED");
        // Each goal is printed in any case, but a miss counts as a failure only when the
        // instruction counts behind it are valid.
        if (figures.instructions.ok && !g.Met()) {
            std::fprintf(stderr, "FAIL: goal missed: %s\n", g.what.c_str());
            ++failures;
        }
    }
    const HotPathAllocations &a = figures.allocations;
    std::printf("hot paths: %llu calls, %llu malloc-family calls, %llu operator new, %d tracker entries\n",
                (unsigned long long)a.callsMade, (unsigned long long)a.counted.mallocCalls,
                (unsigned long long)a.counted.newCalls, a.trackerEvents);
    std::printf("control (one registration): %llu malloc-family calls, %d tracker entries\n",
                (unsigned long long)a.control.mallocCalls, a.controlTrackerEvents);
    // One allocation in the whole sweep is enough to fail, whichever of the three counters saw it.
    if (a.counted.mallocCalls != 0 || a.counted.newCalls != 0 || a.trackerEvents != 0) {
        std::fprintf(stderr, "FAIL: the hot paths allocate\n");
        ++failures;
    }
    // The control makes one registration, which is expected to allocate. If its counters stay at 0
    // the counting itself does not work, and the zeros of the hot paths would prove nothing.
    if (a.control.mallocCalls == 0 || a.controlTrackerEvents == 0) {
        std::fprintf(stderr, "FAIL: the counters did not see the control's allocations\n");
        ++failures;
    }

    if (!reportFile.empty()) {
        std::ofstream out(reportFile);
        WriteReportSection(out, figures);
        // Tested after writing, which also catches a file that could not be opened: output to a
        // failed stream is dropped and the stream stays failed.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", reportFile.c_str());
            ++failures;
        }
    }
    std::printf("%s: %d failure(s)\n", options.quick ? "quick run" : "full run", failures);
    // The exit status is 0 for a clean run and 1 for any failure, however many; 2 is kept for
    // wrong arguments and for a fixture that cannot be set up.
    return failures == 0 ? 0 : 1;
}
