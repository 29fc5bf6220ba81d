/* Instruction counts: the region marks (callgrind's client requests, which do nothing outside
   Valgrind), running the program again under callgrind, and reading the dumps it writes. */
#include "instructionCounts.h"
#include "benchCommon.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace zorvbench {

// Instructions run before this call are dropped, so set-up stays out of a region. Regions cannot
// nest: an inner start would wipe what the outer one had counted so far.
void CountStart() { CALLGRIND_ZERO_STATS; }

// `name` comes back as the trigger text that ReadDump looks for, so it has to be non-empty and
// free of line breaks to be found again.
void CountEnd(const std::string &name) { CALLGRIND_DUMP_STATS_AT(name.c_str()); }

namespace {

// Reads the whole file and keeps its last `bytes` bytes, so the cut may fall in the middle of a
// line. A file that cannot be opened gives an empty string.
std::string Tail(const std::string &path, size_t bytes) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

/* Each dump holds "desc: Trigger: Client Request: <name>" and "totals: <instructions>". */
void ReadDump(const std::filesystem::path &file, InstructionCounts &counts) {
    static const std::string trigger = "desc: Trigger: Client Request: ", totals = "totals: ";
    std::ifstream in(file);
    std::string line, name;
    uint64_t instructions = 0;
    bool haveTotals = false;
    while (std::getline(in, line)) {
        // rfind with position 0 matches only at the start of the line. The line "desc: Trigger:
        // Client Request: mix" gives the name "mix".
        if (line.rfind(trigger, 0) == 0) name = line.substr(trigger.size());
        if (line.rfind(totals, 0) == 0) {
            instructions = std::strtoull(line.c_str() + totals.size(), nullptr, 10);
            haveTotals = true;
        }
    }
    // Counts add up: two dumps of 10 and 5 under one name give 15. A file without a trigger line
    // or without totals adds nothing.
    if (!name.empty() && haveTotals) counts.region[name] += instructions;
}

} // namespace

InstructionCounts CountInstructions(const std::vector<std::string> &args,
                                    const std::vector<std::string> &environment) {
    InstructionCounts counts;
    std::error_code ec;
    // The link leads to the running executable whatever argv[0] or the current directory says.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        counts.problem = "cannot find the program's own file";
        return counts;
    }
    const ScratchDir scratch("zorvcount");
    if (!scratch.Ok()) {
        counts.problem = "no scratch directory";
        return counts;
    }
    const std::string &dir = scratch.Path();
    const std::string log = dir + "/log";
    std::vector<std::string> argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + dir + "/cg.out",
                                     self, kCountArgument};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    // The pointers lead into the strings of `argv`, so the loop goes by reference and `argv` must
    // not change before the exec. The same holds for `env` and `cenv`; both pointer lists end with
    // a null, as execvpe requires.
    for (std::string &a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char *> cenv;
    for (std::string &e : env) cenv.push_back(&e[0]);
    cenv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    // Written out before the fork, so that the child does not inherit pending stdio output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        counts.problem = "cannot start valgrind";
        return counts;
    }
    if (pid == 0) {
        // Both output streams go to the log, which the parent quotes if the run fails.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // Returns only on failure. The child then leaves with _exit, which skips the parent's exit
        // handlers and buffers, and 127 tells the parent that the exec failed.
        execvpe("valgrind", cargv.data(), cenv.data());
        std::perror("valgrind");
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        counts.problem = WIFEXITED(status) && WEXITSTATUS(status) == 127
                             ? "valgrind cannot be run"
                             : "the counted run failed: " + Tail(log, 600);
    } else {
        // Only names that continue with a dot, such as cg.out.1, are read; a bare cg.out and the
        // log are passed over.
        for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.path().filename().string().rfind("cg.out.", 0) == 0) ReadDump(entry.path(), counts);
        // A zero exit status is not enough: a run that never reached CountEnd has nothing to
        // report.
        counts.ok = !counts.region.empty();
        if (!counts.ok) counts.problem = "the counted run marked no region";
    }
    return counts;
}

std::string Contradiction(double timeRatio, double instructionRatio, double margin) {
    // CountRatio gives -1 for a missing count, so a ratio that is not positive means there is
    // nothing to compare.
    if (timeRatio <= 0 || instructionRatio <= 0) return "";
    // With margin 0.03, a time ratio of 1.02 against 1.00 agrees (0.02), while 1.10 against 1.00
    // is flagged (0.10).
    if (std::fabs(timeRatio / instructionRatio - 1.0) <= margin) return "";
    char buf[160];
    std::snprintf(buf, sizeof buf, "**apart**: time %.3f×, instructions %.3f×", timeRatio, instructionRatio);
    return buf;
}

} // namespace zorvbench
