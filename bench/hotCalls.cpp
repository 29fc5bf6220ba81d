/* The module's hot calls on the null engine: each timed against the engine calls it makes,
   made directly with the same arguments, and swept a million times for heap allocations. */
#include <benchmark/benchmark.h>
#include "kroZorvSound.h"
#include "xwMemLeakControl.h"
#include "xwSound.h"
#include "instructionCounts.h"
#include "zorvBench.h"

namespace zorvbench {

namespace {

/* One registered sound and one of its streams, as the module and the engine know them. */
struct HotState {
    int soundId = 0;
    SoundHandle sound = nullptr;
    void *stream = nullptr;
    const char *engineName = "ZorvSound001";
};
// The calls in hotPairs capture nothing and read this object when they run, so the table can be
// built before a sound exists.
HotState hot;

/* World-unit inputs of the module and the engine-unit values a host would hand the engine. */
const Vector3 worldPosition{120.0f, -12.0f, 6.0f};
// This is worldPosition divided by 12: 120, -12 and 6 become 10, -1 and 0.5. The two have to
// change together, or the sides no longer pass the engine the same values.
const Vector3 enginePosition{10.0f, -1.0f, 0.5f};
// Neither vector has unit length, so the module has normalising to do: forward, of length 5,
// becomes 0.6, 0, 0.8, and up, of length 2, becomes 0, 1, 0.
const Vector3 forward{3.0f, 0.0f, 4.0f};
const Vector3 up{0.0f, 2.0f, 0.0f};
const Vector3 unitForward{0.6f, 0.0f, 0.8f};
const Vector3 unitUp{0.0f, 1.0f, 0.0f};

// Called ahead of each timed run and count, because the registry may have been reset since, as
// CountHotPathAllocations does, leaving old handles behind.
void EnsureHotState() {
    EnsureRegistered(1);
    hot.soundId = 1;
    kroSound_FindSound(hot.engineName, &hot.sound);
    hot.stream = kroZorvSound_QueryStream(hot.soundId, 0);
}

StreamHandle Stream() { return static_cast<StreamHandle>(hot.stream); }

// Each call has a type of its own here, so the timed loop can have it inlined instead of going
// through a function pointer.
template <typename Call>
void Loop(benchmark::State &state, Call call) {
    EnsureHotState();
    // The error makes ReportRuns name the run in errors() instead of filing a time for calls on a
    // missing handle.
    if (hot.stream == nullptr || hot.sound == nullptr) {
        state.SkipWithError("no sound or stream from the engine");
        return;
    }
    for (auto _ : state) call();
}

struct HotPair {
    const char *name;
    void (*module)(benchmark::State &);
    void (*direct)(benchmark::State &);
    void (*moduleOnce)(); /* one call, for the instruction count */
    void (*directOnce)();
};

// Uses each expression twice, in a timed loop and as a single call, so that times and instruction
// counts are of the same code. A side made of several calls goes in parentheses: the macro then
// sees one argument, and the comma operator keeps the calls in order.
#define HOT_PAIR(label, moduleCall, directCall)                                  \
    HotPair {                                                                    \
        label, [](benchmark::State &s) { Loop(s, [] { moduleCall; }); },         \
            [](benchmark::State &s) { Loop(s, [] { directCall; }); },            \
            [] { moduleCall; }, [] { directCall; }                               \
    }

// The labels are keys as well: they name the benchmarks and the count regions, and the report
// looks for "Update" and "LoadSound" by name to judge their goals.
const HotPair hotPairs[] = {
    HOT_PAIR("PlaySound at a position", kroZorvSound_PlaySound(hot.soundId, &worldPosition),
             kroSound_PlaySound(hot.sound, &enginePosition, -1)),
    HOT_PAIR("PlaySound without position", kroZorvSound_PlaySound(hot.soundId, nullptr),
             (kroSound_Enable3DPlay(0), kroSound_PlaySound(hot.sound, nullptr, -1),
              kroSound_Enable3DPlay(1))),
    HOT_PAIR("PlayStream", kroZorvSound_PlayStream(hot.stream), kroSound_PlayStream(Stream())),
    HOT_PAIR("StopStream", kroZorvSound_StopStream(hot.stream), kroSound_StopStream(Stream())),
    HOT_PAIR("PauseStream", kroZorvSound_PauseStream(hot.stream), kroSound_PauseStream(Stream())),
    HOT_PAIR("ResumeStream", kroZorvSound_ResumeStream(hot.stream), kroSound_ResumeStream(Stream())),
    HOT_PAIR("SetStreamVolume", kroZorvSound_SetStreamVolume(hot.stream, 80),
             kroSound_SetStreamVolume2(Stream(), 80)),
    HOT_PAIR("SetStreamPosition", kroZorvSound_SetStreamPosition(hot.stream, &worldPosition),
             kroSound_SetStreamPosition(Stream(), &enginePosition)),
    HOT_PAIR("Update", kroZorvSound_Update(&worldPosition, &forward, &up),
             (kroSound_SetEarsPosition(&enginePosition, &unitForward, &unitUp), kroSound_Update())),
    HOT_PAIR("LoadSound", kroZorvSound_LoadSound(hot.soundId),
             (kroSound_LoginSound(hot.sound), kroSound_SetFrequency(hot.engineName, 100),
              kroSound_SetDistances(hot.engineName, 30.0f, 100.0f))),
};

} // namespace

std::vector<std::string> HotCallNames() {
    std::vector<std::string> names;
    for (const HotPair &p : hotPairs) names.push_back(p.name);
    return names;
}

/* Direct and module runs of one call alternate, so that each pair meets the same load of a
   shared machine; the report takes the median of each side. */
void RegisterHotCallBenchmarks() {
    const RunOptions &o = Options();
    for (const HotPair &p : hotPairs) {
        // Repetitions are separate registrations under one name: two of them are registered as
        // direct, module, direct, module, and ReportRuns gathers their times by that name.
        for (int r = 0; r < o.repetitions; ++r) {
            benchmark::RegisterBenchmark((std::string("Hot/") + p.name + "/direct").c_str(), p.direct)
                ->MinTime(o.minTime);
            benchmark::RegisterBenchmark((std::string("Hot/") + p.name + "/module").c_str(), p.module)
                ->MinTime(o.minTime);
        }
    }
}

int CountHotCalls(int calls) {
    EnsureHotState();
    if (hot.stream == nullptr || hot.sound == nullptr) return 1;
    for (const HotPair &p : hotPairs) {
        p.moduleOnce(); /* lazy bindings resolved before counting */
        p.directOnce();
        CountStart();
        // The count takes in this loop and the call through the pointer; the module's loop has the
        // same form, so the added instructions are hardly affected.
        for (int i = 0; i < calls; ++i) p.directOnce();
        CountEnd(std::string("direct ") + p.name);
        CountStart();
        for (int i = 0; i < calls; ++i) p.moduleOnce();
        CountEnd(std::string("module ") + p.name);
    }
    for (int n : {kScanSmall, kScanLarge}) {
        EnsureRegistered(n);
        const char *spec = LastSpec(n).c_str();
        // Checks that the spec belongs to the last of n sounds, so that the search passes over the
        // whole registry. Sound numbers start at 1 and records at 0, hence n against n - 1.
        if (kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS_3) != n ||
            kroZorvSound_GetSoundRec_byFileName(spec) != kroZorvSound_GetSoundRec(n - 1))
            return 1;
        CountStart();
        // A repeat of a live sound searches and raises its count but appends nothing, so the
        // registry stays at n sounds throughout.
        for (int i = 0; i < kScanCalls; ++i) kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS_3);
        CountEnd("search " + std::to_string(n));
        CountStart();
        for (int i = 0; i < kScanCalls; ++i) benchmark::DoNotOptimize(kroZorvSound_GetSoundRec_byFileName(spec));
        CountEnd("lookup " + std::to_string(n));
    }
    MarkModuleChanged(); /* the repeats raised the last sound's count */
    return 0;
}

HotPathAllocations CountHotPathAllocations(uint64_t rounds) {
    HotPathAllocations result;
    EnsureHotState();
    const int id = hot.soundId;
    kroMemLeak_ClearEvents();
    const AllocationCounts before = AllocationsSoFar();
    for (uint64_t i = 0; i < rounds; ++i) {
        kroZorvSound_PlaySound(id, &worldPosition);
        kroZorvSound_PlaySound(id, nullptr);
        // Each round takes a stream of its own, as the release below would otherwise take
        // hot.stream from later callers.
        void *stream = kroZorvSound_QueryStream(id, 0);
        kroZorvSound_PlayStream(stream);
        kroZorvSound_PauseStream(stream);
        kroZorvSound_ResumeStream(stream);
        kroZorvSound_SetStreamVolume(stream, 80);
        kroZorvSound_SetStreamPosition(stream, &worldPosition);
        kroZorvSound_StopStream(stream);
        kroZorvSound_ReleaseStream(stream);
        kroZorvSound_Update(&worldPosition, &forward, &up);
        kroZorvSound_LoadSound(id);
        kroZorvSound_SetSoundMinMaxDistances(id, 30.0f, 120.0f);
        kroZorvSound_UnloadSound(id);
    }
    const AllocationCounts after = AllocationsSoFar();
    result.rounds = rounds;
    // The loop body makes 14 module calls, PlaySound twice among them, so a million rounds are
    // 14,000,000 calls. A call added there changes this factor and the list in the report.
    result.callsMade = rounds * 14;
    result.counted.mallocCalls = after.mallocCalls - before.mallocCalls;
    result.counted.newCalls = after.newCalls - before.newCalls;
    // The tracker was cleared before the loop, so this is the sweep's own total; it has to be read
    // before the control below adds to it.
    result.trackerEvents = kroMemLeak_EventCount();

    /* The control: the same counters over one registration into an empty registry, which
       must allocate the four registry arrays. */
    ResetModule();
    const AllocationCounts controlBefore = AllocationsSoFar();
    kroZorvSound_RegisterSound(SoundSpec(0).c_str(), KROZORVSOUND_CLASS_3);
    const AllocationCounts controlAfter = AllocationsSoFar();
    result.control.mallocCalls = controlAfter.mallocCalls - controlBefore.mallocCalls;
    result.control.newCalls = controlAfter.newCalls - controlBefore.newCalls;
    result.controlTrackerEvents = kroMemLeak_EventCount();
    MarkModuleChanged();
    return result;
}

} // namespace zorvbench
