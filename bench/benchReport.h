/* The benchmark program's report: a console reporter that also keeps every run's CPU time
   per iteration, and the Markdown section written from one run's figures. */
#ifndef BENCHREPORT_H
#define BENCHREPORT_H

#include <benchmark/benchmark.h>
#include <ostream>
#include <set>
#include <string>
#include <vector>
#include "benchCommon.h"
#include "instructionCounts.h"
#include "zorvBench.h"

namespace zorvbench {

/* Prints as the console reporter does and files each iteration run under
   "function/args" in Timings(); runs that failed are named in errors(). */
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    CapturingReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override;
    const std::set<std::string> &errors() const { return errors_; }

private:
    std::set<std::string> errors_;
};

struct RunFigures {
    EngineIdentity engine;
    HotPathAllocations allocations;
    InstructionCounts instructions; /* of the hot calls, kCountedCalls each */
    std::vector<GrowthFigures> growth;
    int repetitions = 0;
    double minTime = 0.0;
};

/* The goals on the module's own instructions, judged in every run, quick ones included
   (instruction counts do not depend on the load). */
struct InstructionGoal {
    std::string what;    /* the figure, as the report names it */
    std::string measure; /* what it is judged on */
    double before = -1.0, figure = -1.0, goal = -1.0;
    bool Met() const { return figure >= 0 && figure <= goal; }
};
std::vector<InstructionGoal> InstructionGoals(const InstructionCounts &counts);

void WriteReportSection(std::ostream &out, const RunFigures &figures);

} // namespace zorvbench

#endif
