/* Shared by the benchmark program's files: run options, the counting allocator, the engine
   identity check, sound files and module states, and the figures that go into the report. */
#ifndef ZORVBENCH_H
#define ZORVBENCH_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zorvbench {

/* How long and how often each benchmark runs. */
struct RunOptions {
    bool quick = false;
    int repetitions = 5;   /* alternating module/direct pairs, medians taken */
    double minTime = 0.2;  /* seconds per hot-call run */
};
const RunOptions &Options();
void SetOptions(const RunOptions &options);

/* Counting allocator (allocationCounter.cpp): every call of the malloc family and of the
   global operator new made anywhere in the process since start. */
struct AllocationCounts {
    uint64_t mallocCalls = 0; /* malloc, calloc, realloc, the aligned forms */
    uint64_t newCalls = 0;    /* global operator new, all forms */
};
AllocationCounts AllocationsSoFar();

/* Which xwSound the module runs on (engineIdentity.cpp). */
struct EngineIdentity {
    bool isExpected = false;    /* the module binds to the expected engine's functions */
    int xwSoundFilesMapped = 0; /* distinct libxwSound.so files in the process */
    bool recorderLoaded = false;
    std::string engineFile; /* relative to the benchmark program's directory */
    std::string problem;    /* why isExpected is false */
};
/* The engine the module's functions resolve to, expected to be the one library that exports
   `markerSymbol` (a function only that engine has); `engineLabel` names it in the problem. */
EngineIdentity IdentifyEngine(const char *markerSymbol, const char *engineLabel);

/* Sound files and module states (benchFixture.cpp). Specs are "dir/sndNNNNN.wav", one file
   each on disk, created once; the directory goes when the program ends. */
const std::string &SoundSpec(int index);
/* Finalises and initialises the module afresh, with an empty tracker. */
void ResetModule();
/* A module holding exactly `count` registrations of SoundSpec(0..count-1), made now only
   when the module holds some other set. MarkModuleChanged says it does. */
void EnsureRegistered(int count);
void MarkModuleChanged();
/* Says that the module now holds exactly SoundSpec(0..count-1), registered in order. */
void MarkRegistered(int count);
/* The registration made last by EnsureRegistered(count). */
inline const std::string &LastSpec(int count) { return SoundSpec(count - 1); }

/* Hot calls (hotCalls.cpp). */
void RegisterHotCallBenchmarks();
std::vector<std::string> HotCallNames(); /* benchmarks "Hot/<name>/direct" and "/module" */
struct HotPathAllocations {
    uint64_t rounds = 0;
    uint64_t callsMade = 0;
    AllocationCounts counted;     /* during the rounds */
    int32_t trackerEvents = 0;    /* tracker journal entries during the rounds */
    AllocationCounts control;     /* one registration into an empty registry */
    int32_t controlTrackerEvents = 0;
};
HotPathAllocations CountHotPathAllocations(uint64_t rounds);
/* The run under callgrind: `calls` of each hot call, direct and through the module, each
   side a region named "direct <call>" or "module <call>". */
int CountHotCalls(int calls);
constexpr int kCountedCalls = 100000;
/* The searches in the same run: a repeat registration ("search N") and a lookup by file name
   ("lookup N") of the last of N registered sounds, kScanCalls each, at both sizes; what one
   record passed over costs is the difference between the sizes over the records between. */
constexpr int kScanSmall = 100, kScanLarge = 1100, kScanCalls = 200;

/* Registration at scale (registrationScale.cpp). */
extern const int kScaleSizes[3];
void RegisterRegistrationBenchmarks();
struct GrowthFigures {
    int sounds = 0;
    int growthBlocks = 0;        /* tracked blocks allocated after the first four */
    uint64_t bytesCopied = 0;    /* old blocks copied into their successors */
    uint64_t liveBytes = 0;      /* tracked bytes held after the last registration */
    uint64_t peakBytes = 0;      /* most tracked bytes held at one moment */
    /* Wall time of the registrations that grew the arrays, and of all the others. */
    int growingRegistrations = 0;
    double growingSeconds = 0.0;
    double otherSeconds = 0.0;
};
GrowthFigures MeasureGrowth(int sounds);

/* Figures of one run, by benchmark name: CPU nanoseconds per iteration of each repetition. */
std::map<std::string, std::vector<double>> &Timings();
double MedianNs(const std::string &name); /* < 0 when the benchmark did not run */

} // namespace zorvbench

#endif
