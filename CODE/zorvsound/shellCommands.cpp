/* The shell's commands: parsing a line into words and numbers, and each command's call of
   the module, the console or the reference engine, with its report. */
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include <sys/stat.h>

#include "kroZorvSound.h"
#include "xwKernel.h"
#include "xwSoundReference.h"
#include "zorvShell.h"
#include "zorvState.h" /* the class presets, compiled into the shell from the module's table */

volatile std::sig_atomic_t shellSignal = 0;

bool ParseWhole(const std::string &text, long long low, long long high, long long &value,
                std::string &error) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    bool ok = i < text.size();
    unsigned long long magnitude = 0;
    bool tooLarge = false;
    for (; ok && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            ok = false;
            break;
        }
        if (magnitude > 100000000000000000ULL) tooLarge = true; /* 10^17: far past every range */
        else magnitude = magnitude * 10 + unsigned(text[i] - '0');
    }
    std::string shown;
    for (char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    if (!ok) {
        error = "'" + shown + "' is not a whole number";
        return false;
    }
    const long long signedValue = negative ? -(long long)magnitude : (long long)magnitude;
    if (tooLarge || signedValue < low || signedValue > high) {
        error = "'" + shown + "' is out of range " + std::to_string(low) + ".." + std::to_string(high);
        return false;
    }
    value = signedValue;
    return true;
}

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kOrbitStepMs = 20;

/* Words split at blanks; a word in double quotes may hold blanks; "#" starts a comment. */
bool SplitWords(const std::string &line, std::vector<std::string> &words, std::string &error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                error = "a quoted word is not closed";
                return false;
            }
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
                   line[end] != '\n')
                ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

struct Args {
    const std::vector<std::string> &words;
    std::string &error;

    bool Count(size_t least, size_t most, const char *usage) {
        const size_t n = words.size() - 1;
        if (n >= least && n <= most) return true;
        error = std::string("usage: ") + usage;
        return false;
    }
    bool Int(size_t i, long &value, long low = -2147483647L - 1, long high = 2147483647L) {
        long long v = 0;
        if (!ParseWhole(words[i], low, high, v, error)) return false;
        value = long(v);
        return true;
    }
    /* A decimal number: digits with an optional sign, point and exponent (no hexadecimal,
       no infinity or NaN), finite. */
    bool Float(size_t i, float &value) {
        const std::string &text = words[i];
        const bool plain = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
        char *end = nullptr;
        const double v = plain ? std::strtod(text.c_str(), &end) : 0.0;
        if (!plain || end != text.c_str() + text.size() || !std::isfinite(v) ||
            std::fabs(v) > 3.0e38) {
            error = "'" + text + "' is not a number";
            return false;
        }
        value = float(v);
        return true;
    }
    bool Vec(size_t i, Vector3 &v) { return Float(i, v.x) && Float(i + 1, v.y) && Float(i + 2, v.z); }
};

/* The engine sound of a sound id as the module's records name it, "" when there is none. */
std::string SoundName(int id) {
    for (int i = 0;; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        if (rec == nullptr) return "";
        if (rec->slotIndex == id - 1) return std::string(rec->soundName, strnlen(rec->soundName, 1024));
    }
}

int SoundClass(int id) {
    for (int i = 0;; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        if (rec == nullptr) return -1;
        if (rec->slotIndex == id - 1) return rec->soundClass;
    }
}

SoundHandle EngineSound(int id) {
    SoundHandle h = nullptr;
    const std::string name = SoundName(id);
    if (name.empty() || kroSound_FindSound(name.c_str(), &h) != KROSOUND_OK) return nullptr;
    return h;
}

/* A sound id that the module handed out and that is registered now. */
bool Registered(Shell &shell, Args &a, size_t i, long &id) {
    if (!a.Int(i, id)) return false;
    if (id < 1 || id > kroZorvSound_GetNumSounds()) {
        a.error = "there is no sound " + a.words[i] + " (" + std::to_string(kroZorvSound_GetNumSounds()) +
                  " sound id(s) handed out)";
        return false;
    }
    if (size_t(id) > shell.sounds.size() || shell.sounds[size_t(id - 1)].holders == 0) {
        a.error = "sound " + a.words[i] + " is released (unregistered): register it again first";
        return false;
    }
    return true;
}

/* After a load or play that reached the engine: whether sound `id` has nothing the engine
   can play. The module passes no status back, so the shell asks the engine: the call has
   logged the sound in, and a login of a sound that is logged in decodes nothing again, it
   only tells whether any file decoded. The reason is the failure the engine recorded since
   `before`, or the one kept from the sound's last failed load. A failure that left the sound
   playable (one alternative of several unreadable) is reported as a note. */
bool EngineRefused(Shell &shell, int id, uint64_t before, const std::string &what, std::string &error) {
    ShellSound &sound = shell.sounds[size_t(id - 1)];
    const bool failed = xwRef_FailureCount() != before;
    if (failed) sound.failure = xwRef_LastError();
    SoundHandle h = EngineSound(id);
    if (h == nullptr || kroSound_LoginSound(h) != KROSOUND_OK) {
        error = what + ": " + (sound.failure.empty() ? std::string("none of its files can be decoded") : sound.failure);
        return true;
    }
    if (failed) *shell.out << "note: " << sound.failure << " (sound " << id << " plays its other files)\n";
    return false;
}

bool ModuleOff(Shell &shell) {
    if (kroZorvSound_GetModuleEnabled() != 0) return false;
    *shell.out << "note: the module is switched off (zorvsound:enablemodule 0): nothing reaches the engine\n";
    return true;
}

bool Stream(Shell &shell, Args &a, size_t i, void *&stream, long *number = nullptr) {
    long n = 0;
    if (!a.Int(i, n)) return false;
    if (n < 1 || size_t(n) > shell.streams.size()) {
        a.error = "there is no stream " + a.words[i];
        return false;
    }
    const ShellStream &s = shell.streams[size_t(n - 1)];
    if (s.released) {
        a.error = "stream " + a.words[i] + " is released";
        return false;
    }
    const int id = s.soundId;
    if (size_t(id) <= shell.sounds.size() && shell.sounds[size_t(id - 1)].holders == 0)
        *shell.out << "note: stream " << n << "'s sound " << id
                   << " is released: the stream plays nothing until released\n";
    stream = s.handle;
    if (number != nullptr) *number = n;
    return true;
}

void Update(Shell &shell) { kroZorvSound_Update(&shell.ears, &shell.forward, &shell.up); }

/* Lets time pass, with the module's update once per frame as a host's loop would call it.
   Without frames, time passes in steps of a second offline (whole seconds are whole frames
   at every rate, so the file has the frames of one long wait) and of 50 ms live, so that a
   signal ends the wait soon. */
bool Wait(Shell &shell, long ms, std::string &error) {
    using Clock = std::chrono::steady_clock;
    const long total = ms;
    const bool live = !xwRef_IsOffline();
    const long plainStep = live ? 50 : 1000;
    /* Live, time is kept against the clock: each step ends when the script's time says, so
       the time commands take between waits does not add up over a scene. After a pause (a
       person at the prompt) the clock starts again from now. */
    const Clock::time_point now = Clock::now();
    if (live && (!shell.liveClockSet || now - shell.liveDue > std::chrono::milliseconds(200))) {
        shell.liveDue = now;
        shell.liveClockSet = true;
    }
    while (ms > 0) {
        if (shellSignal != 0) {
            error = "interrupted after " + std::to_string(total - ms) + " of " + std::to_string(total) + " ms";
            return false;
        }
        const long step = std::min<long>(ms, shell.frameMs > 0 ? shell.frameMs : plainStep);
        long sleep = step;
        if (live) {
            shell.liveDue += std::chrono::milliseconds(step);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(shell.liveDue - Clock::now());
            sleep = std::max<long>(1, long(left.count()));
        }
        if (xwRef_Wait(int(sleep)) != KROSOUND_OK) {
            error = std::string("the engine cannot go on: ") + xwRef_LastError();
            shell.deviceLost = true;
            return false;
        }
        if (shell.frameMs > 0) Update(shell);
        ms -= step;
    }
    return true;
}

std::string Number(float f) {
    std::ostringstream s;
    s << f;
    return s.str();
}

bool RunStream(Shell &shell, Args &a) {
    std::ostream &out = *shell.out;
    if (a.words.size() < 2) {
        a.error = "usage: stream query|play|stop|pause|resume|volume|position|release ...";
        return false;
    }
    const std::string &op = a.words[1];
    void *stream = nullptr;
    if (op == "query") {
        long id = 0, flags = 0;
        if (a.words.size() < 3 || a.words.size() > 4) {
            a.error = "usage: stream query ID [FLAGS]";
            return false;
        }
        if (!Registered(shell, a, 2, id) || (a.words.size() == 4 && !a.Int(3, flags, 0, 0xFFFFFFFFL)))
            return false;
        const uint64_t before = xwRef_FailureCount();
        void *s = kroZorvSound_QueryStream(int(id), uint32_t(flags));
        if (s == nullptr) {
            a.error = "the engine gives no stream of sound " + a.words[2] +
                      (xwRef_FailureCount() != before ? std::string(": ") + xwRef_LastError() : std::string());
            return false;
        }
        shell.streams.push_back(ShellStream{s, int(id), false});
        out << "stream " << shell.streams.size() << "\n";
        return true;
    }
    if (op == "play" || op == "stop" || op == "pause" || op == "resume" || op == "release") {
        if (a.words.size() != 3) {
            a.error = "usage: stream " + op + " N";
            return false;
        }
        long n = 0;
        if (!Stream(shell, a, 2, stream, &n)) return false;
        if (op == "release") {
            kroZorvSound_ReleaseStream(stream);
            shell.streams[size_t(n - 1)].released = true;
            return true;
        }
        if (ModuleOff(shell)) return true;
        const uint64_t before = xwRef_FailureCount();
        if (op == "play") kroZorvSound_PlayStream(stream);
        if (op == "stop") kroZorvSound_StopStream(stream);
        if (op == "pause") kroZorvSound_PauseStream(stream);
        if (op == "resume") kroZorvSound_ResumeStream(stream);
        const int id = shell.streams[size_t(n - 1)].soundId;
        if (op == "play" && shell.sounds[size_t(id - 1)].holders > 0 &&
            EngineRefused(shell, id, before, "stream " + a.words[2] + " does not play", a.error))
            return false;
        return true;
    }
    if (op == "volume") {
        long volume = 0;
        if (a.words.size() != 4) {
            a.error = "usage: stream volume N PERCENT";
            return false;
        }
        if (!Stream(shell, a, 2, stream) || !a.Int(3, volume, 0, 100)) return false;
        kroZorvSound_SetStreamVolume(stream, int(volume));
        return true;
    }
    if (op == "position") {
        Vector3 p;
        if (a.words.size() != 6) {
            a.error = "usage: stream position N X Y Z";
            return false;
        }
        if (!Stream(shell, a, 2, stream) || !a.Vec(3, p)) return false;
        kroZorvSound_SetStreamPosition(stream, &p);
        return true;
    }
    a.error = "unknown stream operation '" + op + "' (try 'help')";
    return false;
}

/* Moves a stream once around the listener in the horizontal plane, starting in front of it
   and turning towards its right, in steps of 20 ms. */
bool Orbit(Shell &shell, Args &a) {
    void *stream = nullptr;
    float radius = 0.0f;
    long ms = 0;
    if (!a.Count(3, 3, "orbit N RADIUS MS") || !Stream(shell, a, 1, stream) || !a.Float(2, radius) ||
        !a.Int(3, ms, kOrbitStepMs, 3600000))
        return false;
    const long steps = ms / kOrbitStepMs;
    const Vector3 center = shell.ears;
    /* The listener's own axes: forward, and right = forward x up. */
    const Vector3 f = shell.forward, u = shell.up;
    Vector3 r = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    const float rl = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (!(fl > 0.0f) || !(rl > 0.0f)) {
        a.error = "the listener's orientation has no right-hand side";
        return false;
    }
    for (long i = 0; i < steps; ++i) {
        const float angle = 2.0f * kPi * float(i) / float(steps);
        const float along = std::cos(angle) * radius, across = std::sin(angle) * radius;
        const Vector3 p = {center.x + along * f.x / fl + across * r.x / rl,
                           center.y + along * f.y / fl + across * r.y / rl,
                           center.z + along * f.z / fl + across * r.z / rl};
        kroZorvSound_SetStreamPosition(stream, &p);
        if (!Wait(shell, kOrbitStepMs, a.error)) return false;
    }
    return true;
}

void Records(Shell &shell) {
    std::ostream &out = *shell.out;
    out << "index  slot  class  holders  engine sound  local  sound name        file specification\n";
    for (int i = 0;; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        if (rec == nullptr) break;
        const int id = rec->slotIndex + 1;
        const int holders = size_t(id) >= 1 && size_t(id) <= shell.sounds.size() ? shell.sounds[size_t(id - 1)].holders : 0;
        out << std::setw(5) << i << "  " << std::setw(4) << rec->slotIndex << "  " << std::setw(5)
            << rec->soundClass << "  " << std::setw(7) << holders << "  " << std::setw(12)
            << (EngineSound(id) != nullptr ? "yes" : "no (released)") << "  " << std::setw(5)
            << kroZorvSound_IsSoundLocal(id) << "  " << std::left << std::setw(16) << rec->soundName
            << "  " << rec->fileName << std::right << "\n";
    }
    out << kroZorvSound_GetNumSounds() << " sound id(s) handed out\n";
}

void Classes(Shell &shell) {
    std::ostream &out = *shell.out;
    out << "class  positional  looped  streams  distances (engine units)  frequency  alternatives\n";
    for (int c = 0; c < SOUND_CLASS_COUNT; ++c) {
        const SoundClass_Struct &p = soundClassTable[c];
        std::ostringstream d;
        if (p.is3D) d << p.minDistance << " .. " << p.maxDistance;
        else d << "-";
        out << std::setw(5) << c << "  " << std::setw(10) << (p.is3D ? "yes" : "no") << "  " << std::setw(6)
            << (p.looped ? "yes" : "no") << "  " << std::setw(7) << p.numStreams << "  " << std::setw(24)
            << d.str() << "  " << std::setw(8) << p.frequency << " %  "
            << (p.playMode == SOUND_PLAYMODE_RANDOM ? "random" : p.playMode == SOUND_PLAYMODE_SEQUENTIAL ? "in turn" : "first")
            << "\n";
    }
    out << "A world unit is 1/12 engine unit. Loading a sound applies its class's distances and frequency;\n"
           "until then a positional sound has the engine's distances 1 .. 1000, so it sounds quieter\n"
           "(full level only within 12 world units). Looped classes play until unloaded or released.\n";
}

std::string ConsoleFailure(int32_t status) {
    if (status == KROCONSOLE_E_UNKNOWN) return "the console knows no such command";
    if (status == KROCONSOLE_E_SYNTAX) return "the console refuses the line (syntax or argument)";
    return "the console answers " + std::to_string(status);
}

bool IsAbsolute(const std::string &path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

/* Why a registration returned 0: the files the module looked for (a directory, then names
   split at ";"), or the form it refuses. */
std::string NothingRegistered(const std::string &spec) {
    std::string work = spec;
    std::replace(work.begin(), work.end(), '\\', '/');
    const size_t slash = work.rfind('/');
    if (slash == std::string::npos)
        return "nothing registered: the specification needs a directory before the file names "
               "(\"dir/a.wav;b.wav\")";
    const std::string directory = work.substr(0, slash);
    std::string tried;
    bool anyExists = false;
    for (size_t start = slash + 1;;) {
        const size_t end = work.find(';', start);
        const std::string path = directory + "/" + work.substr(start, end - start);
        struct stat st;
        anyExists = anyExists || stat(path.c_str(), &st) == 0;
        tried += (tried.empty() ? "" : ", ") + path;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (anyExists)
        return "nothing registered: the module refuses the specification (at most 255 characters, "
               "16 alternatives of at most 63 characters each)";
    return "nothing registered: none of the files exists (tried " + tried + ")";
}

const std::vector<std::string> kCommands = {
    "register", "unregister", "load", "unload", "play", "distances", "stream", "orbit", "listener",
    "update", "wait", "frame", "seed", "records", "classes", "engine", "console", "echo", "help",
    "quit", "exit", "zorvsound:enablemodule", "kroSound:UpdateDelay"};

} // namespace

const std::vector<std::string> &ShellCommandNames() { return kCommands; }

const char *ShellHelp() {
    return "commands (IDs are sound ids, N stream numbers, positions world units; numbers in base 10):\n"
           "  register FILES CLASS       register \"dir/a.wav;b.wav\" with class 0..15; prints the sound id\n"
           "  unregister ID              release one registration (the last one deletes the engine sound)\n"
           "  load ID | unload ID        decode the files and apply the class's distances and frequency,\n"
           "                             or free them (stops the sound's plays)\n"
           "  play ID [X Y Z]            play at a position or at the listener; once, or looped until\n"
           "                             unload/unregister when the class loops (12, 14, 15: 'classes');\n"
           "                             before 'load' a positional sound has the engine's distances and\n"
           "                             sounds quieter\n"
           "  distances ID MIN MAX       set the distances at which the sound is heard\n"
           "  stream query ID [FLAGS]    make a stream of a sound (FLAGS 1 = loop); prints N\n"
           "  stream play|stop|pause|resume|release N\n"
           "  stream volume N PERCENT    0..100, linear\n"
           "  stream position N X Y Z\n"
           "  orbit N RADIUS MS          move stream N once around the listener, front then right\n"
           "  listener X Y Z [FX FY FZ UX UY UZ]   place the listener (then update)\n"
           "  update                     pass the listener to the module and update the engine\n"
           "  wait MS                    let time pass (rendered when offline), updating each frame;\n"
           "                             Ctrl-C ends it\n"
           "  frame MS                   how often wait updates (0 = never; 20 at start)\n"
           "  seed N                     restart the engine's generator of alternatives\n"
           "  records                    table of the registry's records, holders and engine sounds\n"
           "  classes                    table of the 16 class presets\n"
           "  engine                     the engine's device, sources, voices and update delay\n"
           "  GROUP:COMMAND [ARG]        a console line, e.g. zorvsound:enablemodule 0\n"
           "  console LINE               the same, spelled out\n"
           "  echo TEXT                  print the text\n"
           "  help                       this text\n"
           "  quit                       end (also: exit, end of input, Ctrl-D, Ctrl-C twice)\n";
}

bool RunLine(Shell &shell, const std::string &line, std::string &error) {
    if (line.find('\0') != std::string::npos) {
        error = "the line holds a NUL byte";
        return false;
    }
    std::vector<std::string> words;
    if (!SplitWords(line, words, error)) return false;
    if (words.empty()) return true;
    Args a{words, error};
    std::ostream &out = *shell.out;
    const std::string &cmd = words[0];
    long id = 0;

    if (cmd == "help") {
        out << ShellHelp();
        return true;
    }
    if (cmd == "quit" || cmd == "exit") {
        shell.quit = true;
        return true;
    }
    if (cmd == "echo") {
        for (size_t i = 1; i < words.size(); ++i) out << (i > 1 ? " " : "") << words[i];
        out << "\n";
        return true;
    }
    if (cmd == "register") {
        long cls = 0;
        if (!a.Count(2, 2, "register FILES CLASS") || !a.Int(2, cls, 0, 15)) return false;
        std::string files = words[1];
        if (!shell.soundsDir.empty() && !IsAbsolute(files)) files = shell.soundsDir + "/" + files;
        const uint64_t before = xwRef_FailureCount();
        const int result = kroZorvSound_RegisterSound(files.c_str(), KROZORVSOUND_CLASS(cls));
        if (result == 0) {
            error = NothingRegistered(files);
            return false;
        }
        if (result < 0) {
            error = "the engine cannot make the sound" +
                    (xwRef_FailureCount() != before ? std::string(": ") + xwRef_LastError() : std::string());
            return false;
        }
        if (shell.sounds.size() < size_t(result)) shell.sounds.resize(size_t(result));
        const int holders = ++shell.sounds[size_t(result - 1)].holders;
        out << "sound " << result;
        if (holders > 1) out << " (shared: " << holders << " holders)";
        out << "\n";
        return true;
    }
    if (cmd == "unregister" || cmd == "load" || cmd == "unload") {
        if (!a.Count(1, 1, (cmd + " ID").c_str()) || !Registered(shell, a, 1, id)) return false;
        ShellSound &sound = shell.sounds[size_t(id - 1)];
        if (cmd == "unregister") {
            kroZorvSound_UnregisterSound(int(id));
            if (--sound.holders == 0) sound.loaded = false;
            out << "sound " << id << (sound.holders == 0 ? " released: its engine sound is deleted"
                                                          : ": " + std::to_string(sound.holders) + " holder(s) left")
                << "\n";
            return true;
        }
        if (cmd == "unload") {
            kroZorvSound_UnloadSound(int(id));
            sound.loaded = false;
            return true;
        }
        if (ModuleOff(shell)) return true;
        const uint64_t before = xwRef_FailureCount();
        kroZorvSound_LoadSound(int(id));
        if (EngineRefused(shell, int(id), before, "the engine cannot load sound " + words[1], error)) return false;
        sound.loaded = true;
        return true;
    }
    if (cmd == "play") {
        Vector3 p;
        if (words.size() != 2 && words.size() != 5) {
            error = "usage: play ID [X Y Z]";
            return false;
        }
        if (!Registered(shell, a, 1, id) || (words.size() == 5 && !a.Vec(2, p))) return false;
        if (ModuleOff(shell)) return true;
        const int cls = SoundClass(int(id));
        if (words.size() == 5 && !shell.sounds[size_t(id - 1)].loaded && cls >= 0 && cls < SOUND_CLASS_COUNT &&
            soundClassTable[cls].is3D)
            out << "note: sound " << id << " is not loaded: it plays with the engine's distances (1 .. 1000), "
                << "not class " << cls << "'s; 'load " << id << "' applies them\n";
        const uint64_t before = xwRef_FailureCount();
        kroZorvSound_PlaySound(int(id), words.size() == 5 ? &p : nullptr);
        if (EngineRefused(shell, int(id), before, "the engine cannot play sound " + words[1], error)) return false;
        if (cls >= 0 && cls < SOUND_CLASS_COUNT && soundClassTable[cls].looped)
            out << "note: class " << cls << " loops: this play goes on until 'unload " << id
                << "' or 'unregister " << id << "'\n";
        return true;
    }
    if (cmd == "distances") {
        float lo = 0.0f, hi = 0.0f;
        if (!a.Count(3, 3, "distances ID MIN MAX") || !Registered(shell, a, 1, id) || !a.Float(2, lo) ||
            !a.Float(3, hi))
            return false;
        kroZorvSound_SetSoundMinMaxDistances(int(id), lo, hi);
        return true;
    }
    if (cmd == "stream") return RunStream(shell, a);
    if (cmd == "orbit") return Orbit(shell, a);
    if (cmd == "listener") {
        Vector3 p, f = shell.forward, u = shell.up;
        if (words.size() != 4 && words.size() != 10) {
            error = "usage: listener X Y Z [FX FY FZ UX UY UZ]";
            return false;
        }
        if (!a.Vec(1, p) || (words.size() == 10 && (!a.Vec(4, f) || !a.Vec(7, u)))) return false;
        shell.ears = p;
        shell.forward = f;
        shell.up = u;
        Update(shell);
        out << "listener at (" << Number(p.x) << ", " << Number(p.y) << ", " << Number(p.z) << ")\n";
        return true;
    }
    if (cmd == "update") {
        if (!a.Count(0, 0, "update")) return false;
        Update(shell);
        return true;
    }
    if (cmd == "wait") {
        long ms = 0;
        if (!a.Count(1, 1, "wait MS") || !a.Int(1, ms, 0, 3600000)) return false;
        return Wait(shell, ms, error);
    }
    if (cmd == "frame") {
        long ms = 0;
        if (!a.Count(1, 1, "frame MS") || !a.Int(1, ms, 0, 10000)) return false;
        shell.frameMs = int(ms);
        return true;
    }
    if (cmd == "seed") {
        long seed = 0;
        if (!a.Count(1, 1, "seed N") || !a.Int(1, seed, 0, 0xFFFFFFFFL)) return false;
        xwRef_SetSeed(uint32_t(seed));
        return true;
    }
    if (cmd == "engine") {
        if (!a.Count(0, 0, "engine")) return false;
        out << "engine on " << xwRef_DeviceName() << ", " << xwRef_SampleRate() << " Hz"
            << (xwRef_Hrtf() ? " with HRTF (headphones)" : "") << ", " << xwRef_SourceLimit() << " sources, "
            << xwRef_VoiceCount() << " voices (" << xwRef_PlayingVoices() << " playing), update delay "
            << xwRef_UpdateDelay() << " ms, " << double(xwRef_RenderedFrames()) / std::max(1, xwRef_SampleRate())
            << " s rendered\n";
        return true;
    }
    if (cmd == "records") {
        if (!a.Count(0, 0, "records")) return false;
        Records(shell);
        return true;
    }
    if (cmd == "classes") {
        if (!a.Count(0, 0, "classes")) return false;
        Classes(shell);
        return true;
    }
    if (cmd == "console" || cmd.find(':') != std::string::npos) {
        const size_t first = cmd == "console" ? 1 : 0;
        if (words.size() <= first) {
            error = "usage: console GROUP:COMMAND [ARG]";
            return false;
        }
        std::string text;
        for (size_t i = first; i < words.size(); ++i) text += (i > first ? " " : "") + words[i];
        const int32_t status = kroConsole_ExecuteLine(text.c_str());
        if (status < 0) {
            error = ConsoleFailure(status);
            return false;
        }
        return true;
    }
    error = "unknown command '" + cmd + "' (try 'help')";
    return false;
}
