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

#include <dirent.h>
#include <sys/stat.h>

#include "kroZorvSound.h"
#include "xwKernel.h"
#include "xwSoundReference.h"
#include "zorvShell.h"
#include "soundClasses.h"

volatile std::sig_atomic_t shellSignal = 0;

std::string Printable(const std::string &text, size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (shown.size() >= limit) {
            shown += "... (" + std::to_string(text.size()) + " bytes)";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) shown += "\\0";
        else if (c < 0x20 || c == 0x7f) shown += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else shown += char(c);
    }
    return shown;
}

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
    const std::string shown = Printable(text, kShownLimit);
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

constexpr int kOrbitStepMs = 20;
constexpr int kEndStepMs = 20; /* how often a wait for the end asks whether plays go on */

/* Words split at blanks; a word in double quotes may hold blanks; "#" starts a comment.
   `starts`, when given, receives where each word's text begins in the line. */
bool SplitWords(const std::string &line, std::vector<std::string> &words, std::string &error,
                std::vector<size_t> *starts = nullptr) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (starts != nullptr) starts->push_back(i + 1);
            if (end == std::string::npos) {
                words.push_back(line.substr(i + 1));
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
            if (starts != nullptr) starts->push_back(i);
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

struct Command;

/* One command's arguments (the words after its name) and where its error goes. */
struct Args {
    const Command &command;
    std::vector<std::string> words;
    std::string &error;

    /* The word as messages show it. */
    std::string Word(size_t i) const { return Printable(words[i], kShownLimit); }
    bool Int(size_t i, long &value, long low = -2147483647L - 1, long high = 2147483647L) {
        long long v = 0;
        if (!ParseWhole(words[i], low, high, v, error)) return false;
        value = long(v);
        return true;
    }
    /* 0..4294967295, which a long does not hold everywhere (Windows' is 32 bits). */
    bool Word32(size_t i, uint32_t &value) {
        long long v = 0;
        if (!ParseWhole(words[i], 0, 0xFFFFFFFFLL, v, error)) return false;
        value = uint32_t(v);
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
            error = "'" + Word(i) + "' is not a number";
            return false;
        }
        value = float(v);
        return true;
    }
    bool Vec(size_t i, Vector3 &v) { return Float(i, v.x) && Float(i + 1, v.y) && Float(i + 2, v.z); }
};

/* One command of the shell: dispatch, help, the argument-count check and completion all
   come from these entries. `usage` names the arguments; a bracketed group may be left out
   (the groups in turn), "..." after the last takes any number more. The names say what an
   argument completes to at the prompt: ID a live sound id, N a stream number, FILES a file
   under --sounds, CLASS a class number, and "a|b" one of the words given. A name of two
   words is a subcommand of the first ("stream play"). */
struct Command {
    const char *name;
    const char *usage;
    const char *help; /* lines separated by "\n" */
    bool (*run)(Shell &, Args &);
};

/* The usage's argument names in order, the optional groups marked. */
struct Usage {
    std::vector<std::string> names;
    std::vector<size_t> counts; /* the argument counts it allows, smallest first */
    bool more = false;          /* "...": any count from counts.back() on */
};

Usage ParseUsage(const char *usage) {
    Usage u;
    size_t required = 0;
    std::vector<size_t> groups;
    bool inGroup = false;
    std::istringstream in(usage);
    std::string token;
    while (in >> token) {
        if (token[0] == '[') {
            inGroup = true;
            groups.push_back(0);
            token.erase(0, 1);
        }
        const bool closes = !token.empty() && token.back() == ']';
        if (closes) token.pop_back();
        if (token.size() > 3 && token.compare(token.size() - 3, 3, "...") == 0) {
            token.resize(token.size() - 3);
            u.more = true;
        }
        u.names.push_back(token);
        if (inGroup) ++groups.back();
        else ++required;
        if (closes) inGroup = false;
    }
    u.counts.push_back(required);
    for (size_t g : groups) u.counts.push_back(u.counts.back() + g);
    return u;
}

bool CountFits(const Usage &u, size_t n) {
    if (u.more && n >= u.counts.back()) return true;
    return std::find(u.counts.begin(), u.counts.end(), n) != u.counts.end();
}

/* The engine sound of a sound id as the module's records name it, "" when there is none. */
const SoundRec_Struct *RecordOf(int id) {
    for (int i = 0;; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        if (rec == nullptr || rec->slotIndex == id - 1) return rec;
    }
}

std::string SoundName(int id) {
    const SoundRec_Struct *rec = RecordOf(id);
    return rec != nullptr ? std::string(rec->soundName, strnlen(rec->soundName, sizeof rec->soundName)) : "";
}

int SoundClass(int id) {
    const SoundRec_Struct *rec = RecordOf(id);
    return rec != nullptr ? rec->soundClass : -1;
}

const SoundClass_Struct *Preset(int id) {
    const int cls = SoundClass(id);
    return cls >= 0 && cls < SOUND_CLASS_COUNT ? &soundClassTable[cls] : nullptr;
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
        a.error = "there is no sound " + a.Word(i) + " (" + std::to_string(kroZorvSound_GetNumSounds()) +
                  " sound id(s) handed out)";
        return false;
    }
    if (size_t(id) > shell.sounds.size() || shell.sounds[size_t(id - 1)].holders == 0) {
        a.error = "sound " + a.Word(i) + " is released (unregistered): register it again first";
        return false;
    }
    return true;
}

/* A play or a stream start of sound `id`, and whether the engine took it. The module passes
   no status back, so the shell asks the engine itself: it first logs the sound in (which a
   play does first anyway, and which decodes nothing again once done), so that a failure
   recorded by `start` is the play's own refusal (a streamed file gone, truncated or changed).
   The sound cannot play at all when its login finds nothing decodable: the reason is the
   failure recorded now, or the one kept from its last failed load. An alternative that
   failed while others decode is a note. */
bool EnginePlays(Shell &shell, int id, const std::string &what, std::string &error, void (*start)(void *),
                 void *argument) {
    ShellSound &sound = shell.sounds[size_t(id - 1)];
    const uint64_t before = xwRef_FailureCount();
    SoundHandle h = EngineSound(id);
    const bool decodes = h != nullptr && kroSound_LoginSound(h) == KROSOUND_OK;
    if (xwRef_FailureCount() != before) sound.failure = xwRef_LastError();
    if (!decodes) {
        error = what + ": " + (sound.failure.empty() ? std::string("none of its files can be decoded") : sound.failure);
        return false;
    }
    const bool skipped = xwRef_FailureCount() != before;
    const uint64_t started = xwRef_FailureCount();
    if (start != nullptr) start(argument);
    if (xwRef_FailureCount() != started) {
        error = what + ": " + xwRef_LastError();
        return false;
    }
    if (skipped) *shell.out << "note: " << Printable(sound.failure) << " (sound " << id << " plays its other files)\n";
    return true;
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
        a.error = "there is no stream " + a.Word(i);
        return false;
    }
    const ShellStream &s = shell.streams[size_t(n - 1)];
    if (s.released) {
        a.error = "stream " + a.Word(i) + " is released";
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

/* Lets time pass, with the module's update once per frame as a host's loop would call it;
   with `untilEnd`, only until no play or stream that ends by itself sounds any more, asked
   every kEndStepMs. Without frames, time passes in steps of a second offline (whole seconds
   are whole frames at every rate, so the file has the frames of one long wait) and of 50 ms
   live, so that a signal ends the wait soon. `waited` receives the milliseconds passed.
   Live, the shell's progress line (when it has one) follows the wait and is cleared after. */
bool Pass(Shell &shell, long ms, bool untilEnd, long &waited, std::string &error) {
    using Clock = std::chrono::steady_clock;
    const bool live = !xwRef_IsOffline();
    const long plainStep = shell.frameMs > 0 ? shell.frameMs : untilEnd ? kEndStepMs : live ? 50 : 1000;
    const bool shown = live && shell.progress;
    /* Live, time is kept against the clock: each step ends when the script's time says, so
       the time commands take between waits does not add up over a scene. After a pause (a
       person at the prompt) the clock starts again from now. */
    const Clock::time_point now = Clock::now();
    if (live && (!shell.liveClockSet || now - shell.liveDue > std::chrono::milliseconds(200))) {
        shell.liveDue = now;
        shell.liveClockSet = true;
    }
    waited = 0;
    bool ok = true;
    while (waited < ms && !(untilEnd && xwRef_EndingVoices() == 0)) {
        if (shellSignal != 0) {
            error = "interrupted after " + std::to_string(waited) + " of " + std::to_string(ms) + " ms";
            ok = false;
            break;
        }
        const long step = std::min<long>(ms - waited, plainStep);
        long sleep = step;
        if (live) {
            shell.liveDue += std::chrono::milliseconds(step);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(shell.liveDue - Clock::now());
            sleep = std::max<long>(1, long(left.count()));
        }
        if (xwRef_Wait(int(sleep)) != KROSOUND_OK) {
            error = std::string("the engine cannot go on: ") + xwRef_LastError();
            shell.deviceLost = true;
            ok = false;
            break;
        }
        waited += step;
        if (shell.frameMs > 0) Update(shell);
        if (shown) shell.progress(waited, untilEnd ? -ms : ms);
    }
    if (shown) shell.progress(-1, ms);
    return ok;
}

bool Wait(Shell &shell, long ms, std::string &error) {
    long waited = 0;
    return Pass(shell, ms, false, waited, error);
}

std::string Number(float f) {
    std::ostringstream s;
    s << f;
    return s.str();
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
    return "nothing registered: none of the files exists (tried " + Printable(tried) + ")";
}

/* Registers `files` (relative ones under --sounds) with class `cls`; the sound id, or 0 with
   the reason in `error`. */
int Register(Shell &shell, std::string files, long cls, std::string &error) {
    if (!shell.soundsDir.empty() && !IsAbsolute(files)) files = shell.soundsDir + "/" + files;
    const uint64_t before = xwRef_FailureCount();
    const int result = kroZorvSound_RegisterSound(files.c_str(), KROZORVSOUND_CLASS(cls));
    if (result == 0) {
        error = NothingRegistered(files);
        return 0;
    }
    if (result < 0) {
        error = "the engine cannot make the sound" +
                (xwRef_FailureCount() != before ? std::string(": ") + xwRef_LastError() : std::string());
        return 0;
    }
    if (shell.sounds.size() < size_t(result)) shell.sounds.resize(size_t(result));
    ++shell.sounds[size_t(result - 1)].holders;
    return result;
}

bool RunRegister(Shell &shell, Args &a) {
    long cls = 0;
    if (!a.Int(1, cls, 0, 15)) return false;
    const int id = Register(shell, a.words[0], cls, a.error);
    if (id == 0) return false;
    const int holders = shell.sounds[size_t(id - 1)].holders;
    *shell.out << "sound " << id;
    if (holders > 1) *shell.out << " (shared: " << holders << " holders)";
    *shell.out << "\n";
    return true;
}

bool RunUnregister(Shell &shell, Args &a) {
    long id = 0;
    if (!Registered(shell, a, 0, id)) return false;
    ShellSound &sound = shell.sounds[size_t(id - 1)];
    kroZorvSound_UnregisterSound(int(id));
    if (--sound.holders == 0) sound.loaded = false;
    *shell.out << "sound " << id
               << (sound.holders == 0 ? " released: its engine sound is deleted"
                                      : ": " + std::to_string(sound.holders) + " holder(s) left")
               << "\n";
    return true;
}

bool RunUnload(Shell &shell, Args &a) {
    long id = 0;
    if (!Registered(shell, a, 0, id)) return false;
    kroZorvSound_UnloadSound(int(id));
    shell.sounds[size_t(id - 1)].loaded = false;
    return true;
}

void LoadCall(void *id) { kroZorvSound_LoadSound(*static_cast<int *>(id)); }

bool Load(Shell &shell, int id, std::string &error) {
    if (ModuleOff(shell)) return true;
    if (!EnginePlays(shell, id, "the engine cannot load sound " + std::to_string(id), error, LoadCall, &id))
        return false;
    shell.sounds[size_t(id - 1)].loaded = true;
    return true;
}

bool RunLoad(Shell &shell, Args &a) {
    long id = 0;
    return Registered(shell, a, 0, id) && Load(shell, int(id), a.error);
}

struct PlayCall {
    int id;
    const Vector3 *at;
};
void PlayCallRun(void *call) {
    const PlayCall &c = *static_cast<PlayCall *>(call);
    kroZorvSound_PlaySound(c.id, c.at);
}

bool Play(Shell &shell, int id, const Vector3 *at, std::string &error) {
    if (ModuleOff(shell)) return true;
    const int cls = SoundClass(id);
    const SoundClass_Struct *preset = Preset(id);
    if (at != nullptr && !shell.sounds[size_t(id - 1)].loaded && preset != nullptr && preset->is3D)
        *shell.out << "note: sound " << id << " is not loaded: it plays with the engine's distances (1 .. 1000), "
                   << "not class " << cls << "'s; 'load " << id << "' applies them\n";
    PlayCall call = {id, at};
    if (!EnginePlays(shell, id, "the engine cannot play sound " + std::to_string(id), error, PlayCallRun, &call))
        return false;
    if (preset != nullptr && preset->looped)
        *shell.out << "note: class " << cls << " loops: this play goes on until 'unload " << id << "' or 'unregister "
                   << id << "'\n";
    return true;
}

bool RunPlay(Shell &shell, Args &a) {
    long id = 0;
    Vector3 p;
    if (!Registered(shell, a, 0, id) || (a.words.size() == 4 && !a.Vec(1, p))) return false;
    return Play(shell, int(id), a.words.size() == 4 ? &p : nullptr, a.error);
}

bool RunDistances(Shell &shell, Args &a) {
    long id = 0;
    float lo = 0.0f, hi = 0.0f;
    if (!Registered(shell, a, 0, id) || !a.Float(1, lo) || !a.Float(2, hi)) return false;
    kroZorvSound_SetSoundMinMaxDistances(int(id), lo, hi);
    return true;
}

bool RunStreamQuery(Shell &shell, Args &a) {
    long id = 0;
    uint32_t flags = 0;
    if (!Registered(shell, a, 0, id) || (a.words.size() == 2 && !a.Word32(1, flags))) return false;
    const uint64_t before = xwRef_FailureCount();
    void *s = kroZorvSound_QueryStream(int(id), flags);
    if (s == nullptr) {
        a.error = "the engine gives no stream of sound " + a.Word(0) +
                  (xwRef_FailureCount() != before ? std::string(": ") + xwRef_LastError() : std::string());
        return false;
    }
    shell.streams.push_back(ShellStream{s, int(id), false});
    *shell.out << "stream " << shell.streams.size() << "\n";
    return true;
}

void StreamPlayCall(void *stream) { kroZorvSound_PlayStream(stream); }

/* stream play, stop, pause and resume: the subcommand is the command's second word. */
bool RunStreamControl(Shell &shell, Args &a) {
    void *stream = nullptr;
    long n = 0;
    if (!Stream(shell, a, 0, stream, &n)) return false;
    if (ModuleOff(shell)) return true;
    const std::string op = std::strchr(a.command.name, ' ') + 1;
    if (op == "play") {
        const int id = shell.streams[size_t(n - 1)].soundId;
        if (shell.sounds[size_t(id - 1)].holders == 0) {
            kroZorvSound_PlayStream(stream);
            return true;
        }
        return EnginePlays(shell, id, "stream " + a.Word(0) + " does not play", a.error, StreamPlayCall, stream);
    }
    if (op == "stop") kroZorvSound_StopStream(stream);
    if (op == "pause") kroZorvSound_PauseStream(stream);
    if (op == "resume") kroZorvSound_ResumeStream(stream);
    return true;
}

bool RunStreamRelease(Shell &shell, Args &a) {
    void *stream = nullptr;
    long n = 0;
    if (!Stream(shell, a, 0, stream, &n)) return false;
    kroZorvSound_ReleaseStream(stream);
    shell.streams[size_t(n - 1)].released = true;
    return true;
}

bool RunStreamVolume(Shell &shell, Args &a) {
    void *stream = nullptr;
    long volume = 0;
    if (!Stream(shell, a, 0, stream) || !a.Int(1, volume, 0, 100)) return false;
    kroZorvSound_SetStreamVolume(stream, int(volume));
    return true;
}

bool RunStreamPosition(Shell &shell, Args &a) {
    void *stream = nullptr;
    Vector3 p;
    if (!Stream(shell, a, 0, stream) || !a.Vec(1, p)) return false;
    kroZorvSound_SetStreamPosition(stream, &p);
    return true;
}

/* A point on the unit circle, the turn of an orbit so far. */
struct Turn {
    double cos, sin;
};

Turn Rotated(const Turn &t, const Turn &by) {
    return {t.cos * by.cos - t.sin * by.sin, t.sin * by.cos + t.cos * by.sin};
}

/* One step of a turn in `steps` steps: the cosine and sine of 2 pi / steps by their Taylor
   series, summed until the terms no longer change the sums. */
Turn TurnStep(long steps) {
    const double angle = 6.283185307179586 / double(steps), square = angle * angle;
    double c = 1.0, s = angle, cTerm = 1.0, sTerm = angle;
    for (int k = 1; k < 60; ++k) {
        cTerm = -cTerm * square / double((2 * k - 1) * (2 * k));
        sTerm = -sTerm * square / double((2 * k) * (2 * k + 1));
        const double nextC = c + cTerm, nextS = s + sTerm;
        if (nextC == c && nextS == s) break;
        c = nextC;
        s = nextS;
    }
    return {c, s};
}

/* Moves a stream once around the listener in the horizontal plane, starting in front of it
   and turning towards its right, in steps of 20 ms. */
bool RunOrbit(Shell &shell, Args &a) {
    void *stream = nullptr;
    float radius = 0.0f;
    long ms = 0;
    if (!Stream(shell, a, 0, stream) || !a.Float(1, radius) || !a.Int(2, ms, kOrbitStepMs, 3600000)) return false;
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
    /* The turn advances by repeated rotation in double precision, from a step computed by
       series: only correctly rounded operations, so the positions are the same bits on every
       system (the system's sin and cos are not). */
    const Turn step = TurnStep(steps);
    Turn turn = {1.0, 0.0};
    for (long i = 0; i < steps; ++i, turn = Rotated(turn, step)) {
        const float along = float(turn.cos) * radius, across = float(turn.sin) * radius;
        const Vector3 p = {center.x + along * f.x / fl + across * r.x / rl,
                           center.y + along * f.y / fl + across * r.y / rl,
                           center.z + along * f.z / fl + across * r.z / rl};
        kroZorvSound_SetStreamPosition(stream, &p);
        if (!Wait(shell, kOrbitStepMs, a.error)) return false;
    }
    return true;
}

bool RunListener(Shell &shell, Args &a) {
    Vector3 p, f = shell.forward, u = shell.up;
    if (!a.Vec(0, p) || (a.words.size() == 9 && (!a.Vec(3, f) || !a.Vec(6, u)))) return false;
    shell.ears = p;
    shell.forward = f;
    shell.up = u;
    Update(shell);
    *shell.out << "listener at (" << Number(p.x) << ", " << Number(p.y) << ", " << Number(p.z) << ")\n";
    return true;
}

bool RunUpdate(Shell &shell, Args &) {
    Update(shell);
    return true;
}

bool RunWait(Shell &shell, Args &a) {
    long ms = 0;
    return a.Int(0, ms, 0, 3600000) && Wait(shell, ms, a.error);
}

/* Waits until the plays and streams that end by themselves have ended, at most MAX_MS. */
bool WaitForEnd(Shell &shell, long most, bool quiet, std::string &error) {
    long waited = 0;
    if (!Pass(shell, most, true, waited, error)) return false;
    const int left = xwRef_EndingVoices();
    if (left > 0) *shell.out << "note: " << left << " play(s) still sound after " << waited << " ms\n";
    else if (!quiet) *shell.out << "every play has ended (after " << waited << " ms)\n";
    return true;
}

bool RunWaitEnd(Shell &shell, Args &a) {
    long ms = 0;
    return a.Int(0, ms, 0, 3600000) && WaitForEnd(shell, ms, false, a.error);
}

bool RunFrame(Shell &shell, Args &a) {
    long ms = 0;
    if (!a.Int(0, ms, 0, 10000)) return false;
    shell.frameMs = int(ms);
    return true;
}

bool RunSeed(Shell &, Args &a) {
    uint32_t seed = 0;
    if (!a.Word32(0, seed)) return false;
    xwRef_SetSeed(seed);
    return true;
}

bool RunEngine(Shell &shell, Args &) {
    *shell.out << "engine on " << xwRef_DeviceName() << ", " << xwRef_SampleRate() << " Hz"
               << (xwRef_Hrtf() ? " with HRTF (headphones)" : "") << ", " << xwRef_SourceLimit() << " sources, "
               << xwRef_VoiceCount() << " voices (" << xwRef_PlayingVoices() << " playing), update delay "
               << xwRef_UpdateDelay() << " ms, " << double(xwRef_RenderedFrames()) / std::max(1, xwRef_SampleRate())
               << " s rendered\n";
    return true;
}

bool RunRecords(Shell &shell, Args &) {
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
            << kroZorvSound_IsSoundLocal(id) << "  " << std::left << std::setw(16)
            << Printable(std::string(rec->soundName, strnlen(rec->soundName, sizeof rec->soundName))) << "  "
            << Printable(std::string(rec->fileName, strnlen(rec->fileName, sizeof rec->fileName))) << std::right
            << "\n";
    }
    out << kroZorvSound_GetNumSounds() << " sound id(s) handed out\n";
    return true;
}

/* A class in a few words, for completion. */
std::string ClassSummary(int c) {
    const SoundClass_Struct &p = soundClassTable[c];
    std::ostringstream d;
    if (p.is3D) d << "positional, " << p.minDistance << " .. " << p.maxDistance;
    else d << "at the listener";
    if (p.looped) d << ", looped";
    return d.str();
}

bool RunClasses(Shell &shell, Args &) {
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
    return true;
}

std::string ConsoleFailure(int32_t status) {
    if (status == KROCONSOLE_E_UNKNOWN) return "the console knows no such command";
    if (status == KROCONSOLE_E_SYNTAX) return "the console refuses the line (syntax or argument)";
    return "the console answers " + std::to_string(status);
}

bool SameLetters(const std::string &a, const char *b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

/* Runs one console line, `words` being its command and argument. The module reads the
   switch's argument as a number and takes text without digits as 0, which is its design:
   the shell says at once what it made of a text that is no whole number. */
bool Console(Shell &shell, const std::vector<std::string> &words, std::string &error) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i > 0 ? " " : "") + words[i];
    const int32_t status = kroConsole_ExecuteLine(text.c_str());
    if (status < 0) {
        error = ConsoleFailure(status);
        return false;
    }
    if (words.size() > 1 && SameLetters(words[0], "zorvsound:enablemodule")) {
        const std::string argument = text.substr(words[0].size() + 1);
        long long value = 0;
        std::string ignored;
        if (!ParseWhole(argument, -2147483647LL - 1, 2147483647LL, value, ignored)) {
            const int now = kroZorvSound_GetModuleEnabled();
            *shell.out << "note: '" << Printable(argument, kShownLimit) << "' is not a whole number: the module read it as "
                       << now << ", so playback is now " << (now != 0 ? "on" : "off") << "\n";
        }
    }
    return true;
}

bool RunConsoleWords(Shell &shell, Args &a) {
    std::vector<std::string> words = a.words;
    words.insert(words.begin(), a.command.name);
    return Console(shell, words, a.error);
}

bool RunConsole(Shell &shell, Args &a) { return Console(shell, a.words, a.error); }

/* Flushed, so that whoever reads the output sees the line as soon as the script reaches it. */
bool RunEcho(Shell &shell, Args &a) {
    for (size_t i = 0; i < a.words.size(); ++i) *shell.out << (i > 0 ? " " : "") << Printable(a.words[i]);
    *shell.out << std::endl;
    return true;
}

bool RunHelp(Shell &shell, Args &) {
    *shell.out << ShellHelp();
    return true;
}

bool RunQuit(Shell &shell, Args &) {
    shell.quit = true;
    return true;
}

/* The console's pattern: a first word with a ":" that names no entry of its own. */
constexpr const char *kConsolePattern = "GROUP:COMMAND";

const Command kCommands[] = {
    {"register", "FILES CLASS", "register \"dir/a.wav;b.wav\" with class 0..15; prints the sound id", RunRegister},
    {"unregister", "ID", "release one registration (the last one deletes the engine sound)", RunUnregister},
    {"load", "ID", "decode the files and apply the class's distances and frequency", RunLoad},
    {"unload", "ID", "free the decoded files (stops the sound's plays)", RunUnload},
    {"play", "ID [X Y Z]",
     "play at a position or at the listener; once, or looped until\n"
     "unload/unregister when the class loops (12, 14, 15: 'classes');\n"
     "before 'load' a positional sound has the engine's distances and\n"
     "sounds quieter",
     RunPlay},
    {"distances", "ID MIN MAX", "set the distances at which the sound is heard", RunDistances},
    {"stream query", "ID [FLAGS]", "make a stream of a sound (FLAGS 1 = loop); prints N", RunStreamQuery},
    {"stream play", "N", "start the stream from the beginning of a file", RunStreamControl},
    {"stream stop", "N", "stop it", RunStreamControl},
    {"stream pause", "N", "hold it where it is", RunStreamControl},
    {"stream resume", "N", "go on from there", RunStreamControl},
    {"stream volume", "N PERCENT", "0..100, linear", RunStreamVolume},
    {"stream position", "N X Y Z", "place it", RunStreamPosition},
    {"stream release", "N", "give it back to the engine", RunStreamRelease},
    {"orbit", "N RADIUS MS", "move stream N once around the listener, front then right", RunOrbit},
    {"listener", "X Y Z [FX FY FZ UX UY UZ]", "place the listener (then update)", RunListener},
    {"update", "", "pass the listener to the module and update the engine", RunUpdate},
    {"wait", "MS", "let time pass (rendered when offline), updating each frame;\nCtrl-C ends it", RunWait},
    {"waitend", "MAX_MS",
     "wait until every play and stream that does not loop has ended,\n"
     "at most MAX_MS; prints how long it waited",
     RunWaitEnd},
    {"frame", "MS", "how often wait updates (0 = never; 20 at start)", RunFrame},
    {"seed", "SEED", "restart the engine's generator of alternatives", RunSeed},
    {"records", "", "table of the registry's records, holders and engine sounds", RunRecords},
    {"classes", "", "table of the 16 class presets", RunClasses},
    {"engine", "", "the engine's device, sources, voices and update delay", RunEngine},
    {"zorvsound:enablemodule", "0|1", "switch playback off (0) or on (any other number)", RunConsoleWords},
    {"kroSound:UpdateDelay", "MS", "the engine's least time between two updates", RunConsoleWords},
    {kConsolePattern, "[ARG...]", "any other console line", RunConsoleWords},
    {"console", "LINE...", "a console line, spelled out", RunConsole},
    {"echo", "[TEXT...]", "print the text", RunEcho},
    {"help", "", "this text", RunHelp},
    {"quit", "", "end (also: exit, end of input, Ctrl-D, Ctrl-C twice)", RunQuit},
    {"exit", "", "the same as quit", RunQuit},
};

std::string FirstWord(const char *name) {
    const char *space = std::strchr(name, ' ');
    return space != nullptr ? std::string(name, size_t(space - name)) : std::string(name);
}

bool IsGroup(const std::string &word) {
    for (const Command &c : kCommands)
        if (std::strchr(c.name, ' ') != nullptr && FirstWord(c.name) == word) return true;
    return false;
}

/* The subcommands of a group, "play|stop|...". */
std::string Subcommands(const std::string &group) {
    std::string list;
    for (const Command &c : kCommands)
        if (std::strchr(c.name, ' ') != nullptr && FirstWord(c.name) == group)
            list += (list.empty() ? "" : "|") + std::string(std::strchr(c.name, ' ') + 1);
    return list;
}

/* The entry that a line's words name, and how many of its words name it (1 or 2); null when
   none, with the reason. Console names ignore the case of letters, as the console does. */
const Command *Find(const std::vector<std::string> &words, size_t &nameWords, std::string &error) {
    const std::string &first = words[0];
    nameWords = 1;
    if (IsGroup(first)) {
        nameWords = 2;
        for (const Command &c : kCommands)
            if (words.size() > 1 && c.name == first + " " + words[1]) return &c;
        error = "usage: " + first + " " + Subcommands(first) + " ...";
        return nullptr;
    }
    const bool console = first.find(':') != std::string::npos;
    for (const Command &c : kCommands)
        if (console ? SameLetters(first, c.name) : first == c.name) return &c;
    if (console)
        for (const Command &c : kCommands)
            if (std::strcmp(c.name, kConsolePattern) == 0) return &c;
    error = "unknown command '" + Printable(first, kShownLimit) + "' (try 'help')";
    return nullptr;
}

/* The names of commands (and of a group's subcommands, after the group's name). */
std::vector<Completion> CommandNames(const std::string &group) {
    std::vector<Completion> names;
    for (const Command &c : kCommands) {
        if (std::strcmp(c.name, kConsolePattern) == 0) continue;
        const bool sub = std::strchr(c.name, ' ') != nullptr;
        if (!group.empty()) {
            if (sub && FirstWord(c.name) == group) names.push_back({std::strchr(c.name, ' ') + 1, ""});
            continue;
        }
        const std::string name = FirstWord(c.name);
        if (std::none_of(names.begin(), names.end(), [&](const Completion &n) { return n.text == name; }))
            names.push_back({name, ""});
    }
    return names;
}

/* Files and folders whose names start with the last alternative of `word` (after its last
   ";"), found under --sounds unless the word is an absolute path. */
std::vector<Completion> FileNames(const Shell &shell, const std::string &word) {
    const size_t semicolon = word.rfind(';');
    const std::string kept = semicolon == std::string::npos ? "" : word.substr(0, semicolon + 1);
    const std::string path = word.substr(kept.size());
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string start = path.substr(folder.size());
    std::string where = folder;
    if (!IsAbsolute(folder)) where = (shell.soundsDir.empty() ? std::string(".") : shell.soundsDir) + "/" + folder;
    std::vector<Completion> names;
    DIR *dir = opendir(where.c_str());
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (name[0] == '.' && (start.empty() || start[0] != '.'))) continue;
        if (name.compare(0, start.size(), start) != 0) continue;
        struct stat st;
        const bool isDir = stat((where + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        names.push_back({kept + folder + name + (isDir ? "/" : ""), ""});
    }
    closedir(dir);
    std::sort(names.begin(), names.end(), [](const Completion &x, const Completion &y) { return x.text < y.text; });
    return names;
}

std::vector<Completion> Candidates(const Shell &shell, const std::string &kind, const std::string &word) {
    std::vector<Completion> all;
    if (kind == "FILES") return FileNames(shell, word);
    if (kind == "ID") {
        for (size_t i = 0; i < shell.sounds.size(); ++i)
            if (shell.sounds[i].holders > 0) {
                const SoundRec_Struct *rec = RecordOf(int(i + 1));
                all.push_back({std::to_string(i + 1),
                               rec != nullptr ? Printable(std::string(rec->fileName, strnlen(rec->fileName, sizeof rec->fileName)))
                                              : ""});
            }
    } else if (kind == "N") {
        for (size_t i = 0; i < shell.streams.size(); ++i)
            if (!shell.streams[i].released)
                all.push_back({std::to_string(i + 1), "of sound " + std::to_string(shell.streams[i].soundId)});
    } else if (kind == "CLASS") {
        for (int c = 0; c < SOUND_CLASS_COUNT; ++c) all.push_back({std::to_string(c), ClassSummary(c)});
    } else if (kind.find('|') != std::string::npos) {
        std::istringstream in(kind);
        for (std::string choice; std::getline(in, choice, '|');) all.push_back({choice, ""});
    }
    std::vector<Completion> matching;
    for (const Completion &c : all)
        if (c.text.compare(0, word.size(), word) == 0) matching.push_back(c);
    return matching;
}

} // namespace

std::vector<Completion> ShellComplete(const Shell &shell, const std::string &before, size_t &start) {
    std::vector<std::string> words;
    std::vector<size_t> starts;
    std::string ignored;
    SplitWords(before, words, ignored, &starts);
    /* The word under completion reaches the cursor; after a blank (or a closing quote) it is
       a new, empty one. */
    const bool inWord = !words.empty() && starts.back() + words.back().size() == before.size();
    if (!inWord) {
        words.push_back("");
        starts.push_back(before.size());
    }
    start = starts.back();
    const std::string &word = words.back();
    std::vector<Completion> found;
    if (words.size() == 1) {
        found = CommandNames("");
    } else if (IsGroup(words[0]) && words.size() == 2) {
        found = CommandNames(words[0]);
    } else {
        size_t nameWords = 0;
        std::string error;
        const Command *c = Find(words, nameWords, error);
        if (c == nullptr || words.size() <= nameWords) return {};
        const Usage u = ParseUsage(c->usage);
        size_t i = words.size() - 1 - nameWords;
        if (u.names.empty()) return {};
        if (i >= u.names.size()) {
            if (!u.more) return {};
            i = u.names.size() - 1;
        }
        return Candidates(shell, u.names[i], word);
    }
    std::vector<Completion> matching;
    for (const Completion &c : found)
        if (c.text.compare(0, word.size(), word) == 0) matching.push_back(c);
    return matching;
}

const char *ShellHelp() {
    static const std::string text = [] {
        std::ostringstream out;
        out << "commands (IDs are sound ids, N stream numbers, positions world units; numbers in base 10):\n";
        const size_t column = 28;
        for (const Command &c : kCommands) {
            const std::string left = std::string(c.name) + (*c.usage != '\0' ? " " : "") + c.usage;
            std::istringstream help(c.help);
            std::string line;
            bool first = true;
            if (left.size() >= column) out << "  " << left << "\n";
            while (std::getline(help, line)) {
                if (first && left.size() < column) out << "  " << left << std::string(column - left.size(), ' ');
                else out << std::string(column + 2, ' ');
                out << line << "\n";
                first = false;
            }
        }
        return out.str();
    }();
    return text.c_str();
}

bool RunLine(Shell &shell, const std::string &line, std::string &error) {
    if (line.find('\0') != std::string::npos) {
        error = "the line holds a NUL byte";
        return false;
    }
    std::vector<std::string> words;
    if (!SplitWords(line, words, error)) return false;
    if (words.empty()) return true;
    size_t nameWords = 0;
    const Command *c = Find(words, nameWords, error);
    if (c == nullptr) return false;
    Args a{*c, std::vector<std::string>(words.begin() + long(nameWords), words.end()), error};
    const Usage u = ParseUsage(c->usage);
    if (!CountFits(u, a.words.size())) {
        error = std::string("usage: ") + (std::strcmp(c->name, kConsolePattern) == 0 ? kConsolePattern : c->name) +
                (*c->usage != '\0' ? " " : "") + c->usage;
        return false;
    }
    return c->run(shell, a);
}

bool PlayFile(Shell &shell, const std::string &path, const Vector3 *at, long mostMs, std::string &error) {
    /* Positional with a position: class 0, loaded so that its distances apply; at the
       listener: class 2, which keeps a stereo file's two channels. */
    const int id = Register(shell, path, at != nullptr ? 0 : 2, error);
    if (id == 0) return false;
    const bool ok = Load(shell, id, error) && Play(shell, id, at, error) && WaitForEnd(shell, mostMs, true, error);
    kroZorvSound_UnregisterSound(id);
    --shell.sounds[size_t(id - 1)].holders;
    return ok;
}
