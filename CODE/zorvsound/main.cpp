/* zorvsound, the host shell: starts the module on the reference engine (live or rendering
   offline into a WAV file) and runs commands from a script file or at an interactive prompt,
   or plays the sound files named on its command line. */
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include <climits>
#include <vector>

#include <fcntl.h>
#include <getopt.h>
#if !defined(_WIN32)
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#endif
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "kroZorvSound.h"
#include "xwSoundReference.h"
#include "zorvShell.h"

namespace {

const char kUsage[] =
    "usage: zorvsound [OPTIONS] [SCRIPT | - | SOUND...]\n"
    "Runs the commands of SCRIPT (or of standard input; a prompt when it is a terminal), or\n"
    "plays the sound files named, one after the other, and ends when they have ended. A file\n"
    "that libsndfile reads as sound is played; any other is a script.\n"
    "  --render FILE.wav   render offline into FILE.wav instead of playing on a sound device\n"
    "  --at X,Y,Z          play the SOUND files at this position (world units), not at the listener\n"
    "  --format F          the render's samples: float (32-bit, the default), pcm16 or pcm24\n"
    "  --rate HZ           output rate, 8000..192000 (offline 48000; live the device's own)\n"
    "  --seed N            seed of the generator that picks alternatives, 0..4294967295 (1)\n"
    "  --sounds DIR        folder that relative file specifications start from\n"
    "  --voices N          sources the engine may use, 2..256 (0 = as many as the device has)\n"
    "  --device NAME       play on this device (see --list-devices; case does not matter)\n"
    "  --list-devices      list the sound devices, the default one marked, with the HRTF\n"
    "                      profiles each offers and whether HRTF is on by itself, and end\n"
    "  --hrtf              render for headphones with OpenAL Soft's HRTF (live and offline)\n"
    "  --help, --version\n"
    "A script stops at its first error with a message SCRIPT:LINE: ... and exit status 1, and\n"
    "then renders nothing. A signal (Ctrl-C, SIGTERM) or the end of input ends the shell with a\n"
    "complete WAV of what was rendered. 'help' at the prompt lists the commands.\n"
    "Without a sound card, ALSOFT_DRIVERS=null gives a live device that plays nothing.\n";

struct Options {
    const char *render = nullptr;
    int rate = 48000;
    bool rateGiven = false;
    int bits = 0; /* of the render's samples; 0 = float */
    bool formatGiven = false;
    unsigned long seed = 1;
    int voices = 0;
    std::string sounds;
    const char *device = nullptr;
    bool listDevices = false;
    bool hrtf = false;
    const char *script = nullptr;
    std::vector<std::string> soundFiles; /* played instead of a script */
    bool at = false;
    Vector3 position = {0.0f, 0.0f, 0.0f};
};

/* Whether libsndfile reads `path` as sound; its length in seconds then. */
bool IsSoundFile(const char *path, double &seconds) {
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) return false;
    seconds = info.samplerate > 0 ? double(info.frames) / info.samplerate : 0.0;
    sf_close(file);
    return true;
}

/* "X,Y,Z": three decimal numbers. */
bool ParsePosition(const char *text, Vector3 &p) {
    float *axes[] = {&p.x, &p.y, &p.z};
    const char *at = text;
    for (int i = 0; i < 3; ++i) {
        char *end = nullptr;
        const bool plain = std::strchr("0123456789+-.", *at) != nullptr && *at != '\0';
        const double v = plain ? std::strtod(at, &end) : 0.0;
        if (!plain || end == at || !std::isfinite(v) || std::fabs(v) > 3.0e38 || *end != (i < 2 ? ',' : '\0'))
            return false;
        *axes[i] = float(v);
        at = end + 1;
    }
    return true;
}

bool Number(const char *option, const char *text, long long low, long long high, long long &value) {
    std::string error;
    if (ParseWhole(text, low, high, value, error)) return true;
    std::cerr << "zorvsound: " << option << ": " << error << "\n";
    return false;
}

/* 0 to go on, otherwise the exit status. */
int ParseOptions(int argc, char **argv, Options &o) {
    enum { kRender = 1, kFormat, kRate, kSeed, kSounds, kVoices, kDevice, kList, kHrtf, kAt, kHelp, kVersion };
    const option longOptions[] = {
        {"render", required_argument, nullptr, kRender}, {"rate", required_argument, nullptr, kRate},
        {"format", required_argument, nullptr, kFormat},
        {"seed", required_argument, nullptr, kSeed},     {"sounds", required_argument, nullptr, kSounds},
        {"voices", required_argument, nullptr, kVoices}, {"device", required_argument, nullptr, kDevice},
        {"list-devices", no_argument, nullptr, kList},   {"hrtf", no_argument, nullptr, kHrtf},
        {"at", required_argument, nullptr, kAt},
        {"help", no_argument, nullptr, kHelp},           {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0}};
    long long v = 0;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, "+h", longOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case kRender: o.render = optarg; break;
        case kFormat:
            o.formatGiven = true;
            if (std::strcmp(optarg, "float") == 0) o.bits = 0;
            else if (std::strcmp(optarg, "pcm16") == 0) o.bits = 16;
            else if (std::strcmp(optarg, "pcm24") == 0) o.bits = 24;
            else {
                std::cerr << "zorvsound: --format: '" << Printable(optarg, kShownLimit)
                          << "' is none of float, pcm16, pcm24\n";
                return 2;
            }
            break;
        case kRate:
            if (!Number("--rate", optarg, 8000, 192000, v)) return 2;
            o.rate = int(v);
            o.rateGiven = true;
            break;
        case kSeed:
            if (!Number("--seed", optarg, 0, 4294967295LL, v)) return 2;
            o.seed = (unsigned long)v;
            break;
        case kVoices:
            if (!Number("--voices", optarg, 0, 256, v)) return 2;
            if (v == 1) {
                std::cerr << "zorvsound: --voices: the engine needs at least 2 sources\n";
                return 2;
            }
            o.voices = int(v);
            break;
        case kSounds: o.sounds = optarg; break;
        case kDevice: o.device = optarg; break;
        case kList: o.listDevices = true; break;
        case kHrtf: o.hrtf = true; break;
        case kAt:
            if (!ParsePosition(optarg, o.position)) {
                std::cerr << "zorvsound: --at: '" << Printable(optarg, kShownLimit)
                          << "' is not a position X,Y,Z of three numbers\n";
                return 2;
            }
            o.at = true;
            break;
        case 'h':
        case kHelp: std::cout << kUsage; std::exit(0);
        case kVersion:
            std::cout << "zorvsound " ZORV_VERSION " (xwSound2 module on the reference engine)\n";
            std::exit(0);
        default:
            std::cerr << "zorvsound: unknown option or missing value: '" << argv[optind - 1] << "'\n"
                      << kUsage;
            return 2;
        }
    }
    /* Sound files, or one script. */
    for (int i = optind; i < argc; ++i) {
        double seconds = 0.0;
        if (std::strcmp(argv[i], "-") != 0 && IsSoundFile(argv[i], seconds)) {
            o.soundFiles.push_back(argv[i]);
        } else if (argc - optind > 1) {
            struct stat st;
            std::cerr << "zorvsound: " << Printable(argv[i], kShownLimit) << ": "
                      << (stat(argv[i], &st) != 0 ? std::strerror(errno)
                                                  : "not a sound file (a script is named alone)")
                      << "\n";
            return 2;
        } else {
            o.script = argv[i];
        }
    }
    if (o.at && o.soundFiles.empty()) {
        std::cerr << "zorvsound: --at places the sound files named on the command line; there is none\n";
        return 2;
    }
    if (o.formatGiven && o.render == nullptr) {
        std::cerr << "zorvsound: --format shapes the file of --render; it plays nothing live\n";
        return 2;
    }
    if (o.render != nullptr && o.device != nullptr) {
        std::cerr << "zorvsound: --device plays live; it does not go with --render\n";
        return 2;
    }
    return 0;
}

#if defined(_WIN32)
/* The absolute form of `path` (`full` holds PATH_MAX bytes). */
bool FullPath(const std::string &path, char *full) {
    return _fullpath(full, path.c_str(), PATH_MAX) != nullptr;
}

/* Gives `from` the name `to`, replacing a file of that name, as rename does on Linux. */
bool RenameOver(const std::string &from, const char *to) {
    if (MoveFileExA(from.c_str(), to, MOVEFILE_REPLACE_EXISTING)) return true;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EEXIST;
    return false;
}

/* Windows runs the handler of Ctrl-C (SIGINT) and Ctrl-Break (SIGBREAK) on a thread of its
   own and then puts the default handler back: the handler puts itself back. Ctrl-Break
   counts as Ctrl-C. */
void OnSignal(int number) {
    std::signal(number, OnSignal);
    shellSignal = number == SIGBREAK ? SIGINT : number;
}

void CatchSignals() {
    for (int s : {SIGINT, SIGTERM, SIGBREAK}) std::signal(s, OnSignal);
}
#else
bool FullPath(const std::string &path, char *full) { return realpath(path.c_str(), full) != nullptr; }

bool RenameOver(const std::string &from, const char *to) { return std::rename(from.c_str(), to) == 0; }

pthread_t shellThread;

/* The kernel may hand a signal for the process to any thread that does not hold it back, one
   of the sound libraries' too; the shell's own thread is the one that waits for input, so it
   is sent the signal as well, and is woken (or finds it pending when it next waits). */
void OnSignal(int number) {
    shellSignal = number;
    if (!pthread_equal(pthread_self(), shellThread)) pthread_kill(shellThread, number);
}

constexpr int kShellSignals[] = {SIGINT, SIGTERM, SIGHUP};

void CatchSignals() {
    shellThread = pthread_self();
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; /* no restart: a blocking read returns, and the shell sees the signal */
    for (int s : kShellSignals) sigaction(s, &action, nullptr);
}
#endif

/* Runs `call` with the process's standard error caught in a scratch file, and returns what
   was written there: OpenAL Soft and the sound libraries beneath it print to it while they
   look for devices. */
template <typename Call> std::string CatchingStderr(Call call) {
    std::fflush(stderr);
    FILE *scratch = std::tmpfile();
    const int saved = scratch != nullptr ? dup(STDERR_FILENO) : -1;
    if (saved >= 0) dup2(fileno(scratch), STDERR_FILENO);
    call();
    std::string text;
    if (saved >= 0) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::rewind(scratch);
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, scratch)) > 0) text.append(buffer, got);
    }
    if (scratch != nullptr) std::fclose(scratch);
    return text;
}

std::string Indented(const std::string &text) {
    std::string out = "  ";
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '\n' && i + 1 < text.size()) out += "  ";
    }
    return out;
}

/* The level of what the device plays, recorded from its monitor, as a bar and dBFS for each
   channel; "" where the device offers no monitor (the level is not guessed). */
std::string Meter() {
    float level[2] = {0.0f, 0.0f};
    if (!xwRef_OutputLevel(&level[0], &level[1])) return "";
    std::string text;
    for (int ch = 0; ch < 2; ++ch) {
        const double db = level[ch] > 0.0f ? 20.0 * std::log10(level[ch]) : -INFINITY;
        const int bars = db > -60.0 ? int(std::lround((std::min(db, 0.0) + 60.0) / 6.0)) : 0;
        char part[48];
        if (std::isfinite(db)) std::snprintf(part, sizeof part, "  %c [%-10s] %5.1f dB", ch == 0 ? 'L' : 'R',
                                             std::string(size_t(bars), '#').c_str(), db);
        else std::snprintf(part, sizeof part, "  %c [%-10s]  -inf dB", ch == 0 ? 'L' : 'R', "");
        text += part;
    }
    return text;
}

/* A live wait on a terminal: the time waited, on one line that is written over in place a
   few times a second and cleared when the wait is over. */
void ShowProgress(long waited, long wanted) {
    static std::chrono::steady_clock::time_point shownAt;
    const auto now = std::chrono::steady_clock::now();
    if (waited < 0) {
        std::cout << "\r\x1b[K" << std::flush;
        return;
    }
    if (now - shownAt < std::chrono::milliseconds(100) && waited != wanted) return;
    shownAt = now;
    char line[96];
    if (wanted < 0)
        std::snprintf(line, sizeof line, "\r  %.1f s (until the plays end, at most %.1f s)", waited / 1000.0,
                      -wanted / 1000.0);
    else
        std::snprintf(line, sizeof line, "\r  %.1f s of %.1f s", waited / 1000.0, wanted / 1000.0);
    std::cout << line << Meter() << "\x1b[K" << std::flush;
}

/* How a run of commands ended. */
struct Ending {
    int status = 0;         /* exit status */
    bool keepRender = true; /* false: a failed script renders nothing */
};

Ending SignalEnding() {
    Ending e;
    e.status = 128 + int(shellSignal);
    std::cerr << "zorvsound: stopped by signal " << int(shellSignal) << " ("
              << (shellSignal == SIGINT ? "interrupt" : shellSignal == SIGTERM ? "terminate" : "hang-up")
              << ")\n";
    return e;
}

/* Live: whether the device has gone, which the engine reports as soon as OpenAL Soft knows;
   the message then is in `error`. */
bool DeviceLost(Shell &shell, std::string &error) {
    if (shell.deviceLost || xwRef_DeviceConnected()) return shell.deviceLost;
    shell.deviceLost = true;
    error = "the sound device is lost (disconnected): nothing more can play";
    return true;
}

/* A script or piped input: every line, stopping at the first error. */
Ending RunScript(Shell &shell, std::istream &in, const std::string &where) {
    std::string line, error;
    for (int number = 1; !shell.quit; ++number) {
        if (shellSignal != 0) return SignalEnding();
        if (!std::getline(in, line)) break;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3); /* UTF-8 mark */
        error.clear();
        if (RunLine(shell, line, error) && !DeviceLost(shell, error)) continue;
        if (shellSignal != 0) return SignalEnding();
        std::cerr << where << number << ": " << Printable(error) << "\n";
        Ending e;
        e.status = 1;
        e.keepRender = false;
        return e;
    }
    if (shellSignal != 0) return SignalEnding();
    if (in.bad()) {
        std::cerr << where << ": the input cannot be read: " << std::strerror(errno) << "\n";
        return Ending{1, false};
    }
    return Ending{};
}

/* The prompt: an error is reported and the session goes on; Ctrl-C clears the line or ends
   a wait, a second Ctrl-C in a row ends the session, as do Ctrl-D and quit. */
Ending RunPrompt(Shell &shell) {
    const char *home = std::getenv("HOME");
    std::string line, error;
    /* While the prompt waits for a key, a device that goes ends the session at once. */
    PromptOpen(home != nullptr && *home != '\0' ? std::string(home) + "/.zorvsound_history" : "", shell,
               [&] { return !DeviceLost(shell, error); });
    int interrupts = 0;
    Ending ending;
    for (int number = 0; !shell.quit;) {
        const PromptRead read = PromptGetLine(line);
        if (read == PromptRead::End) {
            std::cout << "\n";
            break;
        }
        if (read == PromptRead::Stopped) {
            std::cerr << "\nzorvsound: " << error << "\n";
            ending.status = 1;
            break;
        }
        if (read == PromptRead::Interrupted) {
            if (shellSignal != SIGINT) {
                ending = SignalEnding();
                break;
            }
            shellSignal = 0;
            if (++interrupts == 2) {
                std::cout << "\n";
                break;
            }
            std::cout << "\n(Ctrl-C again, Ctrl-D or 'quit' ends zorvsound)\n";
            continue;
        }
        interrupts = 0;
        ++number;
        PromptRemember(line);
        error.clear();
        if (RunLine(shell, line, error) && !DeviceLost(shell, error)) continue;
        const bool interrupted = shellSignal == SIGINT;
        if (shellSignal != 0 && !interrupted) {
            ending = SignalEnding();
            break;
        }
        shellSignal = 0;
        std::cerr << "line " << number << ": " << Printable(error) << "\n";
        if (shell.deviceLost && !interrupted) {
            ending.status = 1;
            break;
        }
    }
    PromptClose();
    return ending;
}

/* A new file of this process's own beside `render` (a unique name in the same folder, made
   with O_EXCL, so that no file or link planted there is followed), with the permissions a
   new file gets; its descriptor, or -1 after saying why. */
int CreateScratch(const std::string &render, std::string &name) {
    struct stat st;
    if (stat(render.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::cerr << "zorvsound: --render " << Printable(render) << ": it is a folder, not a file\n";
        return -1;
    }
    std::string pattern = render + ".XXXXXX";
#if defined(_WIN32)
    const int descriptor = mkstemp(&pattern[0]); /* _O_CREAT | _O_EXCL: a new file, never a link's target */
#else
    const int descriptor = mkostemp(&pattern[0], O_CLOEXEC);
#endif
    if (descriptor < 0) {
        const size_t slash = render.rfind('/');
        std::cerr << "zorvsound: --render " << Printable(render) << ": cannot create a file in "
                  << Printable(slash == std::string::npos ? "the current folder" : render.substr(0, slash + 1))
                  << ": " << std::strerror(errno) << "\n";
        return -1;
    }
#if !defined(_WIN32)
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
#endif
    name = pattern;
    return descriptor;
}

/* The sound files of the command line, one after the other; the first that cannot be played
   ends the run as a failed script does. */
Ending PlayFiles(Shell &shell, const Options &o) {
    for (const std::string &name : o.soundFiles) {
        if (shellSignal != 0) return SignalEnding();
        std::string error;
        char full[PATH_MAX];
        double seconds = 0.0;
        IsSoundFile(name.c_str(), seconds);
        std::cout << "playing " << Printable(name) << " (" << seconds << " s)\n";
        /* Its length at the file's own rate, with room for the engine's start and fade. */
        const long most = long(std::min(3600000.0, seconds * 1000.0 + 1000.0));
        if (!FullPath(name, full)) error = std::string("cannot read it: ") + std::strerror(errno);
        else if (PlayFile(shell, full, o.at ? &o.position : nullptr, most, error) && !DeviceLost(shell, error)) continue;
        if (shellSignal != 0) return SignalEnding();
        std::cerr << "zorvsound: " << Printable(name) << ": " << Printable(error) << "\n";
        return Ending{1, false};
    }
    return Ending{};
}

#if !defined(_WIN32)
/* The script's input as a stream whose waits a signal ends, also one that comes just before
   a read (WaitForInput). A signal ends the stream as its end would; the caller tells them
   apart by the flag. */
class ScriptInput : public std::streambuf {
public:
    void Open(int descriptor) { fd = descriptor; }
    /* The script file; false with errno set when it cannot be opened. */
    bool Open(const char *path) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        return fd >= 0;
    }
    ~ScriptInput() override {
        if (fd > STDIN_FILENO) close(fd);
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (fd < 0 || WaitForInput(fd, -1) < 0) return traits_type::eof();
        ssize_t got = -1;
        do got = read(fd, data, sizeof data);
        while (got < 0 && errno == EINTR && shellSignal == 0);
        if (got < 0 && shellSignal == 0) {
            /* As the library's own file buffers do: the stream turns this into its bad state. */
            const int cause = errno;
            throw std::system_error(cause, std::generic_category());
        }
        if (got <= 0) return traits_type::eof();
        setg(data, data, data + got);
        return traits_type::to_int_type(*gptr());
    }

private:
    int fd = -1;
    char data[65536];
};
#else
/* On Windows the console's own reads serve (its signal handler runs on a thread of its own):
   a file buffer for the script file, and standard input's own buffer. */
struct ScriptInput : std::filebuf {
    bool Open(const char *path) { return open(path, std::ios::in | std::ios::binary) != nullptr; }
};
#endif

/* A script read from a file or from standard input through the buffer above. What the shell
   has written is flushed before each read, as standard input's own stream does, so that a
   program that feeds the shell line by line sees each answer before it sends the next line. */
struct ScriptStream {
    ScriptInput buffer;
    std::istream stream{&buffer};
    ScriptStream() { stream.tie(&std::cout); }
};

/* The script as a stream: standard input for none or "-", else a file that can be read. */
bool OpenScript(const Options &o, ScriptStream &script, std::string &where) {
    where = "line ";
    if (o.script == nullptr || std::strcmp(o.script, "-") == 0) {
#if !defined(_WIN32)
        script.buffer.Open(STDIN_FILENO);
#else
        script.stream.rdbuf(std::cin.rdbuf());
#endif
        return true;
    }
    struct stat st;
    const bool found = stat(o.script, &st) == 0;
    if (found && S_ISDIR(st.st_mode)) {
        std::cerr << "zorvsound: the script " << o.script << " is a folder, not a file\n";
        return false;
    }
    if (!found || !script.buffer.Open(o.script)) {
        std::cerr << "zorvsound: cannot read script " << o.script << ": " << std::strerror(errno) << "\n";
        return false;
    }
    where = std::string(o.script) + ":";
    return true;
}

/* Each device by name, the default one marked, and under it its HRTF profiles and whether
   HRTF is on when the device starts by itself. */
int ListDevices() {
    std::string list, fallback;
    std::vector<std::string> lines;
    const std::string said = CatchingStderr([&] {
        list = xwRef_DeviceList();
        fallback = xwRef_DefaultDevice();
        std::istringstream names(list);
        for (std::string name; std::getline(names, name);) {
            int on = 0;
            const char *profiles = xwRef_DeviceHrtf(name.c_str(), &on);
            std::string line = name + (name == fallback ? "  (default)" : "") + "\n  HRTF: ";
            if (profiles == nullptr) {
                line += "unknown (the device cannot be opened)";
            } else if (*profiles == '\0') {
                line += "none offered";
            } else {
                std::string joined = profiles;
                joined.pop_back();
                for (size_t at = joined.find('\n'); at != std::string::npos; at = joined.find('\n', at))
                    joined.replace(at, 1, ", ");
                line += std::string(on ? "on" : "off") + " by itself; profiles: " + joined;
            }
            lines.push_back(line + "\n");
        }
    });
    if (list.empty()) {
        std::cout << "no sound devices (render offline with --render FILE.wav, or use OpenAL Soft's null "
                     "backend with ALSOFT_DRIVERS=null)\n";
        return 0;
    }
    for (const std::string &line : lines) std::cout << line;
    return 0;
}

} // namespace

#if !defined(_WIN32)
int WaitForInput(int fd, int timeoutMs) {
    sigset_t held, old;
    sigemptyset(&held);
    for (int s : kShellSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &old);
    const timespec most = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    int ready = -1;
    do {
        pollfd input = {fd, POLLIN, 0};
        ready = shellSignal == 0 ? ppoll(&input, 1, timeoutMs < 0 ? nullptr : &most, &old) : -1;
    } while (ready < 0 && errno == EINTR && shellSignal == 0);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return shellSignal != 0 ? -1 : ready != 0 ? 1 : 0;
}
#endif

int main(int argc, char **argv) {
    Options o;
    if (const int status = ParseOptions(argc, argv, o)) return status;
    if (o.listDevices) return ListDevices();

    if (!o.sounds.empty()) {
        struct stat st;
        if (stat(o.sounds.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::cerr << "zorvsound: --sounds " << o.sounds << ": "
                      << (stat(o.sounds.c_str(), &st) != 0 ? "there is no such folder" : "not a folder") << "\n";
            return 2;
        }
    }
    ScriptStream script;
    std::string where;
    if (!OpenScript(o, script, where)) return 2;
    const bool prompt = o.script == nullptr && isatty(STDIN_FILENO);

    /* The render goes into a file beside the wanted one and takes its name only when the run
       ends well, so a failed script leaves nothing and an older file stays until then. */
    std::string partial;
    if (o.render != nullptr) {
        const int descriptor = CreateScratch(o.render, partial);
        if (descriptor < 0) return 2;
        xwRef_SetOfflineDescriptor(descriptor);
    }
    xwRef_SetOfflineOutput(o.render, o.rate);
    xwRef_SetOfflineSampleBits(o.bits);
    xwRef_SetVoiceLimit(o.voices);
    xwRef_SetSeed(uint32_t(o.seed));
    xwRef_SetDevice(o.device);
    xwRef_SetLiveRate(o.render == nullptr && o.rateGiven ? o.rate : 0);
    xwRef_SetHrtf(o.hrtf ? 1 : 0);
    CatchSignals();
    int32_t status = 0;
    /* The shell shows what the sound libraries say while the engine starts, so it asks the
       engine to let their device-probe messages through (a user's own setting stands; on
       Windows the engine holds none back). */
#if !defined(_WIN32)
    setenv("XWREF_PROBE_MESSAGES", "1", 0);
#endif
    const std::string said = CatchingStderr([&] { status = kroZorvSound_Initialize(nullptr); });
    if (status < 0) {
        std::cerr << "zorvsound: the sound engine does not start: " << xwRef_LastError() << "\n";
        if (o.render == nullptr)
            std::cerr << "  To render without a sound device, use --render FILE.wav; for a live device that\n"
                         "  plays nothing, set ALSOFT_DRIVERS=null; --list-devices shows the devices.\n";
        if (!said.empty()) std::cerr << "the sound libraries said:\n" << Indented(said);
        std::remove(partial.c_str());
        return 2;
    }
    std::cerr << said;
    if (o.rateGiven && xwRef_SampleRate() != o.rate)
        std::cerr << "zorvsound: note: the device runs at " << xwRef_SampleRate() << " Hz, not at the "
                  << o.rate << " Hz asked\n";
    if (prompt)
        std::cout << "zorvsound on " << xwRef_DeviceName() << ", " << xwRef_SampleRate() << " Hz"
                  << (xwRef_Hrtf() ? " with HRTF" : "") << "; 'help' lists the commands\n";

    Shell shell;
    shell.soundsDir = o.sounds;
    shell.out = &std::cout;
    if (o.render == nullptr && isatty(STDOUT_FILENO)) shell.progress = ShowProgress;
    const Ending ending = !o.soundFiles.empty() ? PlayFiles(shell, o)
                          : prompt                ? RunPrompt(shell)
                                                  : RunScript(shell, script.stream, where);

    const int64_t frames = xwRef_RenderedFrames();
    const double seconds = double(frames) / double(xwRef_SampleRate());
    kroZorvSound_Finalize();
    int result = ending.status;
    if (o.render != nullptr) {
        if (!ending.keepRender) {
            std::remove(partial.c_str());
            std::cout << "the script failed: nothing rendered into " << o.render << "\n";
        } else if (frames == 0) {
            std::remove(partial.c_str());
            std::cout << "nothing rendered (no time passed): no file written\n";
        } else if (!RenameOver(partial, o.render)) {
            std::cerr << "zorvsound: cannot name the render " << o.render << ": " << std::strerror(errno)
                      << " (it is in " << partial << ")\n";
            result = result != 0 ? result : 1;
        } else {
            std::cout << "rendered " << seconds << " s into " << o.render << "\n";
        }
    }
    return result;
}
