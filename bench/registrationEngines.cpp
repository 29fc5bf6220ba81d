/* Registration at scale on both engines in one run: the program runs itself once per engine
   and size, the null or the reference engine put first on the library path, times the
   registrations of distinct sounds, counts their instructions under callgrind, reports. */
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

#include "instructionCounts.h"
#include "kroZorvSound.h"
#include "zorvBench.h"

using namespace zorvbench;

namespace {

struct EngineRun {
    const char *label;
    const char *dir;    /* put first on the library path */
    const char *marker; /* a function only that engine exports */
};
const EngineRun kEngines[2] = {{"null", ZORV_NULL_ENGINE_DIR, "xwNull_EngineName"},
                               {"reference", ZORV_REFERENCE_ENGINE_DIR, "xwRef_SetOfflineOutput"}};
/* The goal: on the reference engine within this factor of the null engine at the largest size. */
constexpr double kGoal = 1.3;

struct RegistrationOptions {
    bool quick = false;
    bool counted = false;
    int child = 0; /* sounds to register, in a child run */
    int repetitions = 3;
    std::vector<int> sizes = {1000, 10000};
    std::string dir; /* the sound files, made by the parent */
    std::string report;
};

double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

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
    std::vector<std::string> specs;
    for (int i = 0; i < count; ++i) specs.push_back(Spec(o.dir, i));
    {
        if (auto setOffline = reinterpret_cast<SetOffline>(dlsym(RTLD_DEFAULT, "xwRef_SetOfflineOutput")))
            setOffline((o.dir + "/out.wav").c_str(), 48000);
        if (kroZorvSound_Initialize(reinterpret_cast<HWND>(uintptr_t(0x1234))) != KROZORVSOUND_OK) {
            std::fprintf(stderr, "the module does not initialise\n");
            return 1;
        }
        CountStart();
        const double cpu = CpuSeconds();
        const auto wall = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            if (kroZorvSound_RegisterSound(specs[size_t(i)].c_str(), KROZORVSOUND_CLASS_3) != i + 1) {
                std::fprintf(stderr, "registration %d did not return sound id %d\n", i + 1, i + 1);
                return 1;
            }
        const double cpuSeconds = CpuSeconds() - cpu;
        const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        CountEnd("register " + std::to_string(count));
        kroZorvSound_Finalize();
        std::printf("%d %.9f %.9f\n", count, cpuSeconds, wallSeconds);
    }
    return 0;
}

struct Timing {
    bool ok = false;
    double cpu = 0.0, wall = 0.0;
};

/* Runs the program as a child on `engine`, registering `count` sounds once. */
Timing RunChild(const EngineRun &engine, const RegistrationOptions &o, int count) {
    Timing t;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "LD_LIBRARY_PATH='" + std::string(engine.dir) + "' '" + self +
                                "' --child=" + std::to_string(count) + " --engine=" + engine.marker +
                                " '--dir=" + o.dir + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return t;
    int n = 0;
    t.ok = std::fscanf(pipe, "%d %lf %lf", &n, &t.cpu, &t.wall) == 3 && n == count;
    t.ok = pclose(pipe) == 0 && t.ok;
    return t;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string Fixed(double value, int decimals) {
    if (value < 0) return "n/a";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

struct SizeFigures {
    int sounds = 0;
    std::vector<double> cpu[2], wall[2];
    uint64_t instructions[2] = {0, 0};
    double Ratio(bool useCpu) const {
        const double n = Median(useCpu ? cpu[0] : wall[0]), r = Median(useCpu ? cpu[1] : wall[1]);
        return n > 0 && r > 0 ? r / n : -1.0;
    }
};

void WriteReport(std::ostream &out, const RegistrationOptions &o, const std::vector<SizeFigures> &sizes,
                 const double countSeconds[2]) {
    out << "## Registration on both engines\n\n";
    out << "Program `zorv_registration_bench`. Each figure is one child process of the program "
           "with the null or the reference engine put first on its library path (each child "
           "checks that the module's engine functions resolve to that engine; the reference "
           "engine renders offline). A child starts the module and registers that many distinct "
           "sounds (`dir/sndNNNNN.wav`, one existing file each, class 3) into an empty "
           "registry: the times cover the registrations alone, medians of "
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
        const bool goalHere = s.sounds == sizes.back().sounds && !o.quick;
        const double ir = CountRatio(s.instructions[1], s.instructions[0]);
        std::string check;
        for (bool cpu : {true, false}) {
            const std::string c = Contradiction(s.Ratio(cpu), ir);
            if (!c.empty()) check += std::string(check.empty() ? "" : "; ") + (cpu ? "CPU " : "wall ") + c;
        }
        out << "| " << s.sounds << " | " << Fixed(Median(s.cpu[0]), 3) << " | " << Fixed(Median(s.cpu[1]), 3)
            << " | " << Fixed(s.Ratio(true), 3) << "× | " << Fixed(s.Ratio(false), 3) << "× | "
            << Fixed(double(s.instructions[0]) / 1e6, 1) << " | " << Fixed(double(s.instructions[1]) / 1e6, 1)
            << " | " << Fixed(ir, 4) << "× | " << (goalHere ? "≤ " + Fixed(kGoal, 2) + "×" : "none set") << " | "
            << (goalHere && ir > 0 ? (ir <= kGoal ? "met" : "**missed**") : "") << " | "
            << (check.empty() ? "agree" : check) << " |\n";
    }
    std::string apart;
    for (const SizeFigures &s : sizes) {
        const double t = s.Ratio(true), i = CountRatio(s.instructions[1], s.instructions[0]);
        if (t > 0 && i > 0 && std::fabs(t / i - 1.0) > 0.05)
            apart += std::string(apart.empty() ? "" : "; ") + std::to_string(s.sounds) + " sounds: " +
                     Fixed(t, 3) + "× against " + Fixed(i, 4) + "×";
    }
    out << "\nCPU time and instruction ratios more than 5 % apart: " << (apart.empty() ? "none" : apart)
        << ".\n";
    out << "\nPer registration at each size (CPU µs, the median child): ";
    for (size_t i = 0; i < sizes.size(); ++i)
        out << (i ? "; " : "") << sizes[i].sounds << " sounds: null " << Fixed(Median(sizes[i].cpu[0]) / sizes[i].sounds * 1e6, 1)
            << ", reference " << Fixed(Median(sizes[i].cpu[1]) / sizes[i].sounds * 1e6, 1);
    out << ".\n\n";
}

} // namespace

int main(int argc, char **argv) {
    RegistrationOptions o;
    std::string engineMarker;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            o.quick = true;
        } else if (arg == kCountArgument) {
            o.counted = true;
        } else if (arg.rfind("--report=", 0) == 0) {
            o.report = arg.substr(9);
        } else if (arg.rfind("--repetitions=", 0) == 0) {
            o.repetitions = std::max(1, std::atoi(arg.c_str() + 14));
        } else if (arg.rfind("--child=", 0) == 0) {
            o.child = std::max(1, std::atoi(arg.c_str() + 8));
        } else if (arg.rfind("--engine=", 0) == 0) {
            engineMarker = arg.substr(9);
        } else if (arg.rfind("--dir=", 0) == 0) {
            o.dir = arg.substr(6);
        } else {
            std::fprintf(stderr,
                         "usage: zorv_registration_bench [--quick] [--report=FILE] [--repetitions=N]\n");
            return arg == "--help" ? 0 : 2;
        }
    }
    if (o.quick) {
        o.repetitions = 1;
        o.sizes = {100, 1000};
    }
    if (o.child > 0) {
        const EngineIdentity id = IdentifyEngine(engineMarker.c_str(), engineMarker.c_str());
        if (!id.isExpected) {
            std::fprintf(stderr, "not on the engine asked for: %s\n", id.problem.c_str());
            return 1;
        }
        return ChildRun(o, o.child);
    }

    /* The sound files, for every child. */
    o.dir = (std::filesystem::temp_directory_path() / ("zorvregister-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(o.dir);
    std::filesystem::create_directories(o.dir);
    const int most = *std::max_element(o.sizes.begin(), o.sizes.end());
    for (int i = 0; i < most; ++i) std::ofstream(Spec(o.dir, i)) << "RIFF";

    int failures = 0;
    std::vector<SizeFigures> sizes;
    for (int n : o.sizes) {
        SizeFigures s;
        s.sounds = n;
        for (int r = 0; r < o.repetitions; ++r)
            for (int k = 0; k < 2; ++k) {
                const int e = (k + r) % 2;
                const Timing t = RunChild(kEngines[e], o, n);
                if (!t.ok) {
                    std::fprintf(stderr, "FAIL: %d sounds on the %s engine did not run\n", n, kEngines[e].label);
                    ++failures;
                    continue;
                }
                s.cpu[e].push_back(t.cpu);
                s.wall[e].push_back(t.wall);
            }
        std::printf("%5d sounds: CPU null %.3f s, reference %.3f s, reference / null %.3f\n", n,
                    Median(s.cpu[0]), Median(s.cpu[1]), s.Ratio(true));
        sizes.push_back(s);
    }
    double countSeconds[2] = {0.0, 0.0};
    for (SizeFigures &s : sizes)
        for (int e = 0; e < 2; ++e) {
            std::printf("counting %d registrations on the %s engine under callgrind...\n", s.sounds,
                        kEngines[e].label);
            const InstructionCounts c = CountInstructions(
                {"--child=" + std::to_string(s.sounds), "--engine=" + std::string(kEngines[e].marker),
                 "--dir=" + o.dir},
                {"LD_LIBRARY_PATH=" + std::string(kEngines[e].dir)});
            countSeconds[e] += c.seconds;
            s.instructions[e] = c.Of("register " + std::to_string(s.sounds));
            if (!c.ok || s.instructions[e] == 0) {
                std::fprintf(stderr, "FAIL: instruction counts of %d sounds on the %s engine: %s\n",
                             s.sounds, kEngines[e].label, c.ok ? "no region" : c.problem.c_str());
                ++failures;
            }
        }
    for (const SizeFigures &s : sizes)
        std::printf("%5d sounds: instructions null %.1f M, reference %.1f M, reference / null %.4f\n", s.sounds,
                    double(s.instructions[0]) / 1e6, double(s.instructions[1]) / 1e6,
                    CountRatio(s.instructions[1], s.instructions[0]));
    std::error_code ec;
    std::filesystem::remove_all(o.dir, ec);

    if (!o.report.empty()) {
        std::ofstream out(o.report);
        WriteReport(out, o, sizes, countSeconds);
        if (!out) ++failures;
    }
    std::printf("%s: %d failure(s)\n", o.quick ? "quick run" : "full run", failures);
    return failures == 0 ? 0 : 1;
}
