/* Writes the benchmark program's Markdown section: call overhead as module/direct ratios,
   the allocation sweep, registration at scale as growth ratios, and the registry's memory. */
#include <algorithm>
#include <cstdio>
#include <string>
#include "benchReport.h"

namespace zorvbench {

// Files the figures first, then hands the whole batch to the console reporter, so runs left out of
// Timings() are still printed. Times are appended in the order the runs are reported, which
// FirstNs and LaterMedianNs need to tell a first run from the later ones.
void CapturingReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        // Aggregates such as a mean or median over repetitions would otherwise be counted as extra
        // samples.
        if (run.run_type != Run::RT_Iteration) continue;
        // The key takes the function name and arguments alone. The full benchmark name also
        // carries settings such as the minimum time, and a lookup of "Hot/Update/direct" would
        // miss.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // A run without iterations would divide by zero below, so it counts as failed too. The set
        // keeps one entry when repeated runs fail with the same message.
        if (run.error_occurred || run.iterations == 0) {
            errors_.insert(name + ": " + run.error_message);
            continue;
        }
        // The accumulated time is in seconds over the whole run: 0.05 s over 1,000,000 iterations
        // is filed as 50 ns.
        Timings()[name].push_back(run.cpu_accumulated_time * 1e9 / double(run.iterations));
    }
    benchmark::ConsoleReporter::ReportRuns(runs);
}

namespace {

/* The goal of LoadSound: instructions per call through the module before the whole-field
   name copy, counted as the report counts. */
constexpr double kLoadSoundBefore = 115.0;

/* Update's floor, counted by hand for x86-64 with SSE2: the engine calls as the direct side
   makes them (that side's count), plus the least the module adds to them: the three pointer
   tests (6), a stack frame (2), the position's loads, products and stores (6), the two
   orientation vectors' components loaded into paired lanes and widened (10), the squared
   lengths with the copies two-operand arithmetic needs (8), the guard against zero and
   non-finite lengths (8), square root and reciprocal (3), the products, their narrowing
   (6) and the stores of both results (6): 55 instructions. */
constexpr double kUpdateOwnFloor = 55.0;
constexpr double kUpdateGoal = 1.2;  /* × the floor */
constexpr double kUpdateBefore = 93.0; /* per call, before the floats were read into the lanes */
/* Instructions per record passed over: the goals, and the figures before the searches were
   tested tail first (measured with the same regions on the module as it was). */
constexpr double kSearchGoal = 10.0, kSearchBefore = 38.0;
constexpr double kLookupGoal = 40.0, kLookupBefore = 447.0;

// Takes the cost of one record from two registry sizes: what a call costs regardless of size is in
// both counts and drops out of the difference. If the sizes were 100 and 1,100 with 10 calls
// counted, 80,000 more instructions would be 8 per record. The region names must match those
// CountHotCalls closes.
double PerRecord(const InstructionCounts &c, const std::string &region) {
    const uint64_t small = c.Of(region + " " + std::to_string(kScanSmall));
    const uint64_t large = c.Of(region + " " + std::to_string(kScanLarge));
    // The counts are unsigned, so a larger size that counted less would wrap to a huge figure. A
    // zero count is taken as not measured; both give -1, which InstructionGoal::Met() rejects.
    if (small == 0 || large == 0 || large < small) return -1.0;
    return double(large - small) / double(kScanLarge - kScanSmall) / kScanCalls;
}

std::string Scaled(const std::string &name, int n) { return name + "/" + std::to_string(n); }

/* The first run of a benchmark, and the median of the runs after it (-1 when none). */
double FirstNs(const std::string &name) {
    auto it = Timings().find(name);
    return it == Timings().end() || it->second.empty() ? -1.0 : it->second.front();
}
double LaterMedianNs(const std::string &name) {
    auto it = Timings().find(name);
    // The first run is left out, so a single run gives no figure here although FirstNs has one.
    // Runs of 9, 5, 7 and 6 ns give the median of the last three, 6.
    if (it == Timings().end() || it->second.size() < 2) return -1.0;
    return Median(std::vector<double>(it->second.begin() + 1, it->second.end()));
}

/* Entries a doubling array starting at 10 would copy while growing to `count`. */
uint64_t DoublingCopies(int count) {
    uint64_t copied = 0;
    // For 100 entries the capacities 10, 20, 40 and 80 are outgrown and copied, 150 entries in
    // all. The comparison is strict because an array that is exactly full has not been copied yet:
    // 10 entries cost nothing, 20 cost 10.
    for (uint64_t capacity = 10; capacity < uint64_t(count); capacity *= 2) copied += capacity;
    return copied;
}

} // namespace

// Builds the goals in the order the report lists them. A figure that could not be measured is -1
// and so counts as missed instead of passing unnoticed.
std::vector<InstructionGoal> InstructionGoals(const InstructionCounts &c) {
    std::vector<InstructionGoal> goals(3);
    goals[0].what = "registration's search, per record passed over";
    goals[0].measure = "instructions of a repeat registration at " + std::to_string(kScanLarge) +
                       " sounds less at " + std::to_string(kScanSmall) + ", over the records between";
    goals[0].before = kSearchBefore;
    goals[0].figure = PerRecord(c, "search");
    goals[0].goal = kSearchGoal;
    goals[1].what = "lookup by file name, per record passed over";
    goals[1].measure = "the same for `kroZorvSound_GetSoundRec_byFileName`";
    goals[1].before = kLookupBefore;
    goals[1].figure = PerRecord(c, "lookup");
    goals[1].goal = kLookupGoal;
    // The count is a total over the counted calls, hence the division. The floor moves with it: if
    // the direct side took 45 instructions per call, the floor would be 45 + 55 = 100 and the
    // module would meet the goal up to 120.
    const double direct = double(c.Of("direct Update")) / kCountedCalls;
    const double floor = direct > 0 ? direct + kUpdateOwnFloor : -1.0;
    goals[2].what = "`kroZorvSound_Update` against its floor";
    goals[2].measure = "instructions per call through the module / (the direct side's " +
                       Fixed(direct, 1) + " + " + Fixed(kUpdateOwnFloor, 0) +
                       " counted by hand for the module's own work)";
    // The earlier count is set against the same floor as the present one, so that the two ratios
    // compare: 93 against a floor of 100 would read 0.93.
    goals[2].before = floor > 0 ? kUpdateBefore / floor : -1.0;
    goals[2].figure = floor > 0 && c.Of("module Update") > 0
                          ? double(c.Of("module Update")) / kCountedCalls / floor
                          : -1.0;
    goals[2].goal = kUpdateGoal;
    return goals;
}

// Draws on f and on the times in Timings(), so the benchmarks must have run through
// CapturingReporter before the call. f.growth needs at least one entry and kScaleSizes three,
// since the closing notes take the last growth run and the second and third sizes.
void WriteReportSection(std::ostream &out, const RunFigures &f) {
    out << "## The module on the null engine\n\n";
    out << "Program `zorv_bench`. The module runs on the null engine, an `xwSound` whose functions "
           "do nothing: the engine's functions the module binds to resolve to `"
        << f.engine.engineFile << "` (relative to the program), " << f.engine.xwSoundFilesMapped
        << " `libxwSound.so` is mapped and the recording engine is "
        << (f.engine.recorderLoaded ? "loaded" : "not loaded") << ". Times are CPU time per call, "
        << "the median of " << f.repetitions << " runs of at least " << Fixed(f.minTime, 3)
        << " s each.\n\n";

    out << "### Goals on the module's instructions\n\n";
    out << "Judged on instructions counted under Valgrind's callgrind (the run described below), "
           "which do not depend on the load; the quick run of the program fails when one is "
           "missed.\n\n";
    out << "| figure | before | now | goal | | judged on |\n|---|---:|---:|---:|---|---|\n";
    for (const InstructionGoal &g : InstructionGoals(f.instructions)) {
        // The unit is read off the goal's size: below 2 it is a ratio, printed with × and one
        // decimal (1.2 becomes "≤ 1.2×"), otherwise a count of instructions (10 becomes "≤ 10"). A
        // count with a goal below 2 would be printed as a ratio.
        const bool ratio = g.goal < 2.0;
        out << "| " << g.what << " | " << Fixed(g.before, 2) << (ratio ? "×" : "") << " | "
            << Fixed(g.figure, 2) << (ratio ? "×" : "") << " | ≤ " << Fixed(g.goal, ratio ? 1 : 0)
            << (ratio ? "×" : "") << " | " << (g.Met() ? "met" : "**missed**") << " | " << g.measure << " |\n";
    }
    out << "\n";

    out << "### Call overhead\n\n";
    out << "Each exported call against the engine calls it makes, made directly by the program "
           "with the values the module would pass (positions already in engine units, "
           "orientation already of unit length). The runs of a pair alternate, so both sides "
           "meet the same load.\n\n";
    out << "Instructions per call are counted in a separate run of the program under Valgrind's "
           "callgrind, "
        << Count(uint64_t(kCountedCalls))
        << " calls of each side (deterministic: the same on a loaded machine; the run took "
        << Fixed(f.instructions.seconds, 0)
        << " s). A time ratio more than 3 % from its instruction ratio is flagged **apart**: "
           "for calls this short the time of a call follows its memory accesses and branches "
           "more than its instruction count. The goals: every call allocates nothing (next table); `Update` "
           "gives the bits of the plain one-vector normalisation for every class of value and "
           "`LoadSound` the name a copy up to the NUL gives (the module's tests check both), "
           "each at fewer instructions than the forms they replace (*before*: instructions per "
           "call through the module with those forms, counted as here).\n\n";
    // Header, alignment row and the loop's rows have twelve cells each; a column added to one has
    // to be added to the others.
    out << "| call | direct (ns) | through the module (ns) | module / direct | added (ns) | direct "
           "instructions | module instructions | module / direct, instructions | added "
           "instructions | goal, module instructions | | time against instructions |\n";
    out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|---|\n";
    for (const std::string &call : HotCallNames()) {
        const double direct = MedianNs("Hot/" + call + "/direct");
        const double module = MedianNs("Hot/" + call + "/module");
        const double directIr = double(f.instructions.Of("direct " + call)) / kCountedCalls;
        const double moduleIr = double(f.instructions.Of("module " + call)) / kCountedCalls;
        // A count missing on either side gives -1, which turns the columns that need both into
        // "n/a".
        const double irRatio = directIr > 0 && moduleIr > 0 ? moduleIr / directIr : -1.0;
        // An empty answer means there is nothing to flag; the last cell then says "agree",
        // provided there is an instruction ratio.
        const std::string flag = Contradiction(direct > 0 ? module / direct : -1.0, irRatio);
        out << "| " << call << " | " << Fixed(direct, 2) << " | " << Fixed(module, 2) << " | "
            << Ratio(module, direct) << " | "
            << (direct < 0 || module < 0 ? "n/a" : Signed(module - direct, 2)) << " | "
            << Fixed(directIr > 0 ? directIr : -1.0, 1) << " | " << Fixed(moduleIr > 0 ? moduleIr : -1.0, 1)
            << " | " << (irRatio > 0 ? Fixed(irRatio, 3) + "×" : "n/a") << " | "
            << (irRatio > 0 ? Signed(moduleIr - directIr, 1) : "n/a") << " | ";
        // Each branch writes two cells, the goal and whether it is met, and leaves the closing bar
        // to the line after. LoadSound has to come in strictly below its earlier count, while
        // Update may equal its limit. That limit is the goal of InstructionGoals written as a
        // count: 45 direct instructions would give (45 + 55) × 1.2 = 120.
        if (call == "LoadSound")
            out << "< " << Fixed(kLoadSoundBefore, 1) << " (before) | "
                << (moduleIr > 0 && moduleIr < kLoadSoundBefore ? "met" : "**missed**");
        else if (call == "Update")
            out << "≤ " << Fixed(kUpdateGoal, 1) << "× floor, " << Fixed((directIr + kUpdateOwnFloor) * kUpdateGoal, 1)
                << " | " << (moduleIr > 0 && moduleIr <= (directIr + kUpdateOwnFloor) * kUpdateGoal ? "met" : "**missed**");
        else
            out << "none set | ";
        out << " | " << (flag.empty() ? (irRatio > 0 ? "agree" : "n/a") : flag) << " |\n";
    }

    const HotPathAllocations &a = f.allocations;
    out << "\n### Heap allocations on hot paths\n\n";
    out << "Counted by the program's own malloc family and operator new, which every library of "
           "the process goes through, and by the allocation tracker's journal. One round is one "
           "call each of PlaySound at a position and without, QueryStream, PlayStream, "
           "PauseStream, ResumeStream, SetStreamVolume, SetStreamPosition, StopStream, "
           "ReleaseStream, Update, LoadSound, SetSoundMinMaxDistances and UnloadSound.\n\n";
    out << "| rounds | calls | malloc family | operator new | tracker entries |\n";
    out << "|---:|---:|---:|---:|---:|\n";
    out << "| " << Count(a.rounds) << " | " << Count(a.callsMade) << " | " << Count(a.counted.mallocCalls)
        << " | " << Count(a.counted.newCalls) << " | " << a.trackerEvents << " |\n\n";
    // Zeros in the table above mean something only if the counters work; a registration that has
    // to allocate shows them moving.
    out << "The same counters over one registration into an empty registry (the control, which "
           "must allocate the four registry arrays): malloc family "
        << a.control.mallocCalls << ", operator new " << a.control.newCalls << ", tracker entries "
        << a.controlTrackerEvents << ".\n";

    out << "\n### Registration at scale\n\n";
    out << "Sounds `dir/sndNNNNN.wav`, one existing file each, class 3. *New* registers that many "
           "distinct sounds into an empty registry (mean per call); *repeat* registers the last "
           "one again (a live sound: search only); *re-creation* releases the last one to a "
           "count of zero and registers it again (search, file query, engine sound made anew); "
           "*lookup* is `kroZorvSound_GetSoundRec_byFileName` of the last one. The ratios are "
           "against the same figure at 100 sounds. *New / re-creation* sets a new registration, "
           "which searches half the final registry on average and appends, against a "
           "re-creation, which searches the whole registry and appends nothing. A new "
           "registration is shown twice: its first run, and the median of the later runs; the "
           "global-memory stand-in keeps released large blocks only while some block is live, "
           "so each run starts with fresh pages for its first blocks.\n\n";
    out << "| sounds | new, first run, per call (µs) | new, later runs, per call (µs) | × | repeat (ns) | × | re-creation (ns) | × | lookup (ns) | × "
           "| new / re-creation |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // The first size is the base of the × columns. The text above calls it 100 sounds in words, so
    // a change of kScaleSizes[0] has to be made there too.
    const int base = kScaleSizes[0];
    // One run of this benchmark registers the full number of sounds, so its time is divided by
    // that number; the repeat, re-creation and lookup times are per call already.
    const double baseNew = LaterMedianNs(Scaled("Registration/distinct", base)) / base;
    const double baseRepeat = MedianNs(Scaled("Registration/repeat at end", base));
    const double baseRecreate = MedianNs(Scaled("Registration/re-creation at end", base));
    const double baseLookup = MedianNs(Scaled("Lookup/by file name at end", base));
    for (int n : kScaleSizes) {
        const double first = FirstNs(Scaled("Registration/distinct", n));
        const double later = LaterMedianNs(Scaled("Registration/distinct", n));
        const double perFirst = first < 0 ? -1.0 : first / n;
        const double perNew = later < 0 ? -1.0 : later / n;
        const double repeat = MedianNs(Scaled("Registration/repeat at end", n));
        const double recreate = MedianNs(Scaled("Registration/re-creation at end", n));
        const double lookup = MedianNs(Scaled("Lookup/by file name at end", n));
        // Nanoseconds become microseconds, 1,500 ns printing as 1.50, while the -1 of a missing
        // time skips the division. The last column needs no conversion, as both its times are
        // still in nanoseconds.
        out << "| " << Count(uint64_t(n)) << " | " << Fixed(perFirst < 0 ? -1 : perFirst / 1000.0, 2)
            << " | " << Fixed(perNew < 0 ? -1 : perNew / 1000.0, 2) << " | " << Ratio(perNew, baseNew) << " | " << Fixed(repeat, 0) << " | "
            << Ratio(repeat, baseRepeat) << " | " << Fixed(recreate, 0) << " | "
            << Ratio(recreate, baseRecreate) << " | " << Fixed(lookup, 0) << " | "
            << Ratio(lookup, baseLookup) << " | " << Ratio(perNew, recreate) << " |\n";
    }
    // Whole call times are divided by the number of sounds, so the fixed cost of a call is spread
    // in, unlike in PerRecord, where the difference removes it. kScaleSizes[2] is taken to be the
    // largest size.
    out << "\nPer record passed over at the largest size: repeat "
        << Fixed(MedianNs(Scaled("Registration/repeat at end", kScaleSizes[2])) / kScaleSizes[2], 2)
        << " ns, lookup "
        << Fixed(MedianNs(Scaled("Lookup/by file name at end", kScaleSizes[2])) / kScaleSizes[2], 2)
        << " ns.\n";

    out << "\n### Growth copies and memory of the registry\n\n";
    out << "Measured from the allocation tracker's journal while registering: every block's size "
           "is read while it is live, and each block released during registration is the full old "
           "block of a growth, copied whole into its successor. *Copied / held* relates the bytes "
           "copied to the bytes the registry holds at the end. *Doubling* is computed, not "
           "measured: the entries an array that doubled from 10 would copy on the way, against "
           "what the step of 10 copied.\n\n";
    out << "| sounds | growth blocks | bytes copied | copied per registration | copied / held | "
           "tracked bytes held | per sound | peak held | step 10 / doubling |\n";
    out << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const GrowthFigures &g : f.growth) {
        const double perSound = double(g.liveBytes) / g.sounds;
        // DoublingCopies counts entries, and the bytes held per sound turn them into bytes. For
        // 100 sounds, steps of 10 copy 10 + 20 + ... + 90 = 450 entries where doubling copies 150,
        // so the last column would be near 3.
        const double doubling = double(DoublingCopies(g.sounds)) * perSound;
        out << "| " << Count(uint64_t(g.sounds)) << " | " << g.growthBlocks << " | "
            << Count(g.bytesCopied) << " | " << Count(g.bytesCopied / uint64_t(g.sounds)) << " | "
            << Ratio(double(g.bytesCopied), double(g.liveBytes)) << " | " << Count(g.liveBytes)
            << " | " << Fixed(perSound, 1) << " | " << Count(g.peakBytes) << " | "
            << Ratio(double(g.bytesCopied), doubling) << " |\n";
    }
    out << "\nWall time of the same registrations, split into those that grew the arrays (every "
           "tenth, the first included) and all the others:\n\n";
    out << "| sounds | growing registrations | their time (ms) | others' time (ms) | share of time "
           "in growing ones | mean growing / mean other |\n";
    out << "|---:|---:|---:|---:|---:|---:|\n";
    for (const GrowthFigures &g : f.growth) {
        // With one registration in ten growing the arrays, 100 sounds give 10 growing and 90
        // others. The groups differ so much in size that the last column compares their means, not
        // their totals.
        const int others = g.sounds - g.growingRegistrations;
        const double total = g.growingSeconds + g.otherSeconds;
        out << "| " << Count(uint64_t(g.sounds)) << " | " << g.growingRegistrations << " | "
            << Fixed(g.growingSeconds * 1e3, 1) << " | " << Fixed(g.otherSeconds * 1e3, 1) << " | "
            << (total > 0 ? Fixed(100.0 * g.growingSeconds / total, 1) + " %" : "n/a") << " | "
            << (others > 0 && g.growingRegistrations > 0
                    ? Ratio(g.growingSeconds / g.growingRegistrations, g.otherSeconds / others)
                    : "n/a")
            << " |\n";
    }

    /* Closing notes: where the figures show a cost, which of it the registry's contract asks for. */
    const GrowthFigures &last = f.growth.back();
    const double lastTotal = last.growingSeconds + last.otherSeconds;
    const int top = kScaleSizes[2], mid = kScaleSizes[1];
    // A linear search makes a call longer with size but by itself leaves the time per record
    // level. If 1,000 records took 4,000 ns and 10,000 took 60,000 ns, that would be 4 and 6 ns, a
    // ratio of 1.5: each record became dearer to pass.
    const double lookupTop = MedianNs(Scaled("Lookup/by file name at end", top)) / top;
    const double lookupMid = MedianNs(Scaled("Lookup/by file name at end", mid)) / mid;
    const double repeatTop = MedianNs(Scaled("Registration/repeat at end", top)) / top;
    const double repeatMid = MedianNs(Scaled("Registration/repeat at end", mid)) / mid;
    out << "\n### Notes\n\n";
    // The zero-filling is stated, not measured, so a change in how the arrays are allocated or
    // grown means changing this sentence as well.
    out << "- Growth by a fixed step of 10 is how the registry grows, by contract; at " << Count(uint64_t(last.sounds))
        << " sounds it copied " << Count(last.bytesCopied) << " bytes, "
        << Ratio(double(last.bytesCopied), double(last.liveBytes)) << " what the registry holds, "
        << "and the registrations that grew the arrays took "
        << (lastTotal > 0 ? Fixed(100.0 * last.growingSeconds / lastTotal, 1) : std::string("n/a"))
        << " % of the registering time. Each growth block is also zero-filled before the old "
           "entries are copied over it (the global memory blocks are asked for zero-filled).\n";
    // The distance between records is written out as a number, not taken from the record type, so
    // it has to be changed by hand along with the record.
    out << "- Searches pass over records held by value, " << 2056
        << " bytes apart: per record passed over, a repeat registration took " << Fixed(repeatMid, 2)
        << " ns at " << Count(uint64_t(mid)) << " sounds and " << Fixed(repeatTop, 2) << " ns at "
        << Count(uint64_t(top)) << " (" << Ratio(repeatTop, repeatMid) << "), a lookup by file name "
        << Fixed(lookupMid, 2) << " and " << Fixed(lookupTop, 2) << " ns (" << Ratio(lookupTop, lookupMid)
        << "); the linear search itself is the contract's.\n";
    out << "- None of these figures was acted on in the module: they are reported for a decision.\n\n";
}

} // namespace zorvbench
