/* zorvsound, the host shell: starts the module on the reference engine (live or rendering
   offline into a WAV file) and runs commands from a script file or at an interactive prompt. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include "kroZorvSound.h"
#include "xwSoundReference.h"
#include "zorvShell.h"

namespace {

const char kUsage[] =
    "usage: zorvsound [--render FILE.wav] [--rate HZ] [--seed N] [--sounds DIR] [--voices N]\n"
    "                 [SCRIPT | -]\n"
    "Runs the commands of SCRIPT (or of standard input; a prompt when it is a terminal).\n"
    "--render renders offline into FILE.wav instead of playing on the sound device; a script\n"
    "stops at its first error with exit status 1. 'help' at the prompt lists the commands.\n";

struct Options {
    const char *render = nullptr;
    int rate = 48000;
    unsigned long seed = 1;
    int voices = 0;
    std::string sounds;
    const char *script = nullptr;
};

bool ParseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--render" && hasValue) {
            o.render = argv[++i];
        } else if (arg == "--rate" && hasValue) {
            o.rate = std::atoi(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            o.seed = std::strtoul(argv[++i], nullptr, 0);
        } else if (arg == "--voices" && hasValue) {
            o.voices = std::atoi(argv[++i]);
        } else if (arg == "--sounds" && hasValue) {
            o.sounds = argv[++i];
        } else if ((arg.empty() || arg[0] != '-' || arg == "-") && o.script == nullptr) {
            o.script = argv[i];
        } else {
            std::cerr << "zorvsound: unknown or incomplete option '" << arg << "'\n" << kUsage;
            return false;
        }
    }
    return true;
}

/* Runs every line of `in`. A script stops at its first error; the prompt goes on. */
int RunInput(Shell &shell, std::istream &in, const std::string &where, bool prompt) {
    std::string line, error;
    int number = 0, failures = 0;
    while (!shell.quit) {
        if (prompt) std::cout << "zorvsound> " << std::flush;
        if (!std::getline(in, line)) break;
        ++number;
        error.clear();
        if (RunLine(shell, line, error)) continue;
        ++failures;
        std::cerr << where << number << ": " << error << "\n";
        if (!prompt) return 1;
    }
    if (prompt) std::cout << "\n";
    return prompt || failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) return 2;

    std::ifstream file;
    std::istream *in = &std::cin;
    std::string where = "line ";
    if (o.script != nullptr && std::strcmp(o.script, "-") != 0) {
        file.open(o.script);
        if (!file) {
            std::cerr << "zorvsound: cannot read script " << o.script << "\n";
            return 2;
        }
        in = &file;
        where = std::string(o.script) + ":";
    }
    const bool prompt = o.script == nullptr && isatty(STDIN_FILENO);

    if (xwRef_SetOfflineOutput(o.render, o.rate) != KROSOUND_OK) {
        std::cerr << "zorvsound: the rate " << o.rate << " is out of range 8000..192000\n";
        return 2;
    }
    xwRef_SetVoiceLimit(o.voices);
    xwRef_SetSeed(uint32_t(o.seed));
    const int32_t status = kroZorvSound_Initialize(nullptr);
    if (status < 0) {
        std::cerr << "zorvsound: the sound engine does not start (" << status << "): "
                  << xwRef_LastError() << "\n";
        return 2;
    }
    if (prompt)
        std::cout << "zorvsound on " << xwRef_DeviceName() << ", " << xwRef_SampleRate()
                  << " Hz; 'help' lists the commands\n";

    Shell shell;
    shell.soundsDir = o.sounds;
    shell.out = &std::cout;
    const int result = RunInput(shell, *in, where, prompt);

    const double seconds = double(xwRef_RenderedFrames()) / double(xwRef_SampleRate());
    kroZorvSound_Finalize();
    if (o.render != nullptr) std::cout << "rendered " << seconds << " s into " << o.render << "\n";
    return result;
}
