/* Instruction counts from one deterministic run: a benchmark program runs itself again under
   Valgrind's callgrind, marks each measured region, and reads back each region's count. */
#ifndef INSTRUCTIONCOUNTS_H
#define INSTRUCTIONCOUNTS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zorvbench {

/* The argument that tells a program it is the counted run. */
constexpr const char *kCountArgument = "--count-instructions";

/* Under callgrind, the count restarts at CountStart and is written under `name` at
   CountEnd; in any other run both do nothing. */
void CountStart();
void CountEnd(const std::string &name);

struct InstructionCounts {
    bool ok = false;
    std::string problem;                    /* why ok is false */
    std::map<std::string, uint64_t> region; /* instructions executed, by region name */
    double seconds = 0.0;                   /* wall time of the counted run */
    uint64_t Of(const std::string &name) const {
        auto it = region.find(name);
        return it == region.end() ? 0 : it->second;
    }
};

/* Runs this program again under callgrind with kCountArgument and `args`, and `environment`
   ("NAME=value") added to its own. Every thread's instructions count. */
InstructionCounts CountInstructions(const std::vector<std::string> &args,
                                    const std::vector<std::string> &environment = {});

/* a / b of two counts, or -1 when either is missing. */
inline double CountRatio(uint64_t a, uint64_t b) { return a == 0 || b == 0 ? -1.0 : double(a) / double(b); }

/* How a time ratio and the instruction ratio of the same two sides relate: empty when they
   agree, otherwise a flag naming both. They disagree when the time ratio lies more than
   `margin` (relative) from the instruction ratio, on either side. */
constexpr double kAgreementMargin = 0.03;
std::string Contradiction(double timeRatio, double instructionRatio, double margin = kAgreementMargin);

} // namespace zorvbench

#endif
