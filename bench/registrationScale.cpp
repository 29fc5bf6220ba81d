/* Registration at scale on the null engine: registering many distinct sounds, a repeat
   registration, a re-creation and a lookup by file name at the end of the registry, and the
   growth copies and memory that the registry's fixed growth step costs. */
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <unordered_map>
#include "kroZorvSound.h"
#include "xwMemLeakControl.h"
#include "xwWinMem.h"
#include "zorvBench.h"

namespace zorvbench {

const int kScaleSizes[3] = {100, 1000, 10000};

namespace {

void RegisterDistinct(benchmark::State &state) {
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) SoundSpec(i); /* files exist before any timing */
    for (auto _ : state) {
        state.PauseTiming();
        ResetModule();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            if (kroZorvSound_RegisterSound(SoundSpec(i).c_str(), KROZORVSOUND_CLASS_3) != i + 1) {
                MarkModuleChanged();
                state.SkipWithError("a registration did not return the next sound id");
                return;
            }
        }
    }
    MarkRegistered(count);
}

void RepeatAtEnd(benchmark::State &state) {
    const int count = int(state.range(0));
    EnsureRegistered(count);
    const char *spec = LastSpec(count).c_str();
    for (auto _ : state) {
        if (kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS_3) != count) {
            state.SkipWithError("the repeat registration did not return the last sound id");
            return;
        }
    }
}

/* Each iteration releases the last sound to a count of zero and registers it again, which
   searches to the end and makes the engine sound anew under its old name. */
void RecreateAtEnd(benchmark::State &state) {
    const int count = int(state.range(0));
    EnsureRegistered(count);
    const char *spec = LastSpec(count).c_str();
    for (auto _ : state) {
        kroZorvSound_UnregisterSound(count);
        if (kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS_3) != count) {
            state.SkipWithError("the re-creation did not return the last sound id");
            return;
        }
    }
}

void LookupAtEnd(benchmark::State &state) {
    const int count = int(state.range(0));
    EnsureRegistered(count);
    const char *spec = LastSpec(count).c_str();
    const SoundRec_Struct *want = kroZorvSound_GetSoundRec(count - 1);
    for (auto _ : state) {
        const SoundRec_Struct *found = kroZorvSound_GetSoundRec_byFileName(spec);
        benchmark::DoNotOptimize(found);
        if (found != want) {
            state.SkipWithError("the lookup did not find the last record");
            return;
        }
    }
}

} // namespace

/* Grouped by registry size, so each size is built once for the three operations on it. */
void RegisterRegistrationBenchmarks() {
    const RunOptions &o = Options();
    const double minTime = o.quick ? 0.002 : 0.5;
    const int distinctRepetitions = o.quick ? 1 : 3;
    for (int n : kScaleSizes) {
        benchmark::RegisterBenchmark("Registration/distinct", RegisterDistinct)
            ->Arg(n)->MinTime(minTime)->Repetitions(distinctRepetitions);
        benchmark::RegisterBenchmark("Registration/re-creation at end", RecreateAtEnd)
            ->Arg(n)->MinTime(minTime)->Repetitions(o.repetitions);
        benchmark::RegisterBenchmark("Registration/repeat at end", RepeatAtEnd)
            ->Arg(n)->MinTime(minTime)->Repetitions(o.repetitions);
        benchmark::RegisterBenchmark("Lookup/by file name at end", LookupAtEnd)
            ->Arg(n)->MinTime(minTime)->Repetitions(o.repetitions);
    }
}

/* Replays the tracker's journal after every registration: a block's size is read while it is
   live, and every release during registration is the full old block of a growth. */
GrowthFigures MeasureGrowth(int sounds) {
    GrowthFigures g;
    g.sounds = sounds;
    ResetModule();
    std::unordered_map<void *, uint64_t> sizes;
    int32_t seen = 0;
    int allocations = 0;
    uint64_t live = 0;
    for (int i = 0; i < sounds; ++i) {
        const char *spec = SoundSpec(i).c_str();
        const auto start = std::chrono::steady_clock::now();
        kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS_3);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int32_t before = seen;
        for (const int32_t n = kroMemLeak_EventCount(); seen < n; ++seen) {
            kroMemLeak_Event e;
            kroMemLeak_GetEvent(seen, &e);
            if (e.kind == KROMEMLEAK_EVENT_ALLOC) {
                const uint64_t bytes = GlobalSize(GlobalHandle(e.address));
                sizes[e.address] = bytes;
                live += bytes;
                g.peakBytes = std::max(g.peakBytes, live);
                ++allocations;
            } else if (e.kind == KROMEMLEAK_EVENT_FREE) {
                const uint64_t bytes = sizes[e.address];
                sizes.erase(e.address);
                live -= bytes;
                g.bytesCopied += bytes;
            }
        }
        if (kroMemLeak_EventCount() > before) {
            ++g.growingRegistrations;
            g.growingSeconds += seconds;
        } else {
            g.otherSeconds += seconds;
        }
    }
    g.growthBlocks = std::max(0, allocations - 4);
    g.liveBytes = live;
    MarkRegistered(sounds);
    return g;
}

} // namespace zorvbench
