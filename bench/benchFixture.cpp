/* What the benchmarks stand on: run options, a temporary directory of sound files, the
   module's state (which registrations it holds) and the timings collected in one run. */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "kroZorvSound.h"
#include "xwMemLeakControl.h"
#include "benchCommon.h"
#include "zorvBench.h"

namespace zorvbench {

namespace {

constexpr int kSoundFiles = 10000;

RunOptions options;

/* The directory and its files live as long as the program. */
class SoundFiles {
public:
    SoundFiles() {
        // The process id keeps runs at the same time apart; a folder left by an earlier process
        // with the same id is emptied first.
        dir_ = std::filesystem::temp_directory_path() / ("zorvbench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        specs_.reserve(kSoundFiles);
        char name[32];
        for (int i = 0; i < kSoundFiles; ++i) {
            std::snprintf(name, sizeof name, "snd%05d.wav", i + 1);
            // Four bytes are all a file holds, so it exists under its name but carries no sound
            // data. The temporary stream closes it at the end of the statement, so open files do
            // not pile up.
            std::ofstream(dir_ / name) << "RIFF";
            specs_.push_back(dir_.string() + "/" + name);
        }
    }
    ~SoundFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Indexes run from 0 to kSoundFiles - 1; at() throws beyond that.
    const std::string &Spec(int index) const { return specs_.at(size_t(index)); }

private:
    std::filesystem::path dir_;
    std::vector<std::string> specs_;
};

SoundFiles &Files() {
    // Built on the first call, so a run that asks for no sound file writes none.
    static SoundFiles files;
    return files;
}

int registeredCount = -1; /* -1: the module holds something else */

} // namespace

const RunOptions &Options() { return options; }
void SetOptions(const RunOptions &o) { options = o; }

const std::string &SoundSpec(int index) { return Files().Spec(index); }

void ResetModule() {
    kroZorvSound_Finalize();
    kroMemLeak_Reset();
    if (kroZorvSound_Initialize(reinterpret_cast<HWND>(uintptr_t(0x1234))) != KROZORVSOUND_OK) {
        std::fprintf(stderr, "the module does not initialise\n");
        std::exit(2);
    }
    // Set only once initialising has succeeded; from here EnsureRegistered(0) has nothing to do.
    registeredCount = 0;
}

void EnsureRegistered(int count) {
    // Benchmarks that need the same count share one set of registrations. Any other count, even a
    // smaller one, starts from an empty module, because the ids must run from 1 to `count`, with
    // file index i under id i + 1.
    if (registeredCount == count) return;
    ResetModule();
    for (int i = 0; i < count; ++i) {
        if (kroZorvSound_RegisterSound(SoundSpec(i).c_str(), KROZORVSOUND_CLASS_3) != i + 1) {
            std::fprintf(stderr, "registration %d did not return sound id %d\n", i + 1, i + 1);
            std::exit(2);
        }
    }
    registeredCount = count;
}

// For code that registers or releases sounds itself: -1 matches no real count, so the next
// EnsureRegistered rebuilds.
void MarkModuleChanged() { registeredCount = -1; }
// Nothing is checked here: the caller vouches that exactly the first `count` files are registered,
// in order.
void MarkRegistered(int count) { registeredCount = count; }

std::map<std::string, std::vector<double>> &Timings() {
    static std::map<std::string, std::vector<double>> timings;
    return timings;
}

double MedianNs(const std::string &name) {
    // Uses find, as operator[] would add an empty entry for a name merely asked about. The -1 lets
    // main tell that a benchmark did not run.
    auto it = Timings().find(name);
    return it == Timings().end() ? -1.0 : Median(it->second);
}

} // namespace zorvbench
