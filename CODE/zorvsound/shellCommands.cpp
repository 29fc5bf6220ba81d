/* The shell's commands: parsing a line into words and numbers, and each command's call of
   the module, the console or the reference engine, with its report. */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "kroZorvSound.h"
#include "xwKernel.h"
#include "xwSoundReference.h"
#include "zorvShell.h"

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
        const char *text = words[i].c_str();
        char *end = nullptr;
        errno = 0;
        value = std::strtol(text, &end, 0);
        if (*text == '\0' || *end != '\0' || errno != 0) {
            error = "'" + words[i] + "' is not a whole number";
            return false;
        }
        if (value < low || value > high) {
            error = "'" + words[i] + "' is out of range " + std::to_string(low) + ".." +
                    std::to_string(high);
            return false;
        }
        return true;
    }
    bool Float(size_t i, float &value) {
        const char *text = words[i].c_str();
        char *end = nullptr;
        value = std::strtof(text, &end);
        if (*text == '\0' || *end != '\0' || !std::isfinite(value)) {
            error = "'" + words[i] + "' is not a number";
            return false;
        }
        return true;
    }
    bool Vec(size_t i, Vector3 &v) { return Float(i, v.x) && Float(i + 1, v.y) && Float(i + 2, v.z); }
};

bool Stream(Shell &shell, Args &a, size_t i, void *&stream) {
    long n = 0;
    if (!a.Int(i, n)) return false;
    if (n < 1 || size_t(n) > shell.streams.size() || !shell.streamLive[size_t(n - 1)]) {
        a.error = "there is no stream " + a.words[i];
        return false;
    }
    stream = shell.streams[size_t(n - 1)];
    return true;
}

void Update(Shell &shell) { kroZorvSound_Update(&shell.ears, &shell.forward, &shell.up); }

/* Lets time pass, with the module's update once per frame as a host's loop would call it. */
bool Wait(Shell &shell, long ms, std::string &error) {
    while (ms > 0) {
        const long step = shell.frameMs > 0 ? std::min<long>(ms, shell.frameMs) : ms;
        if (xwRef_Wait(int(step)) != KROSOUND_OK) {
            error = "the engine cannot wait: it is not running";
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
        if (!a.Int(2, id) || (a.words.size() == 4 && !a.Int(3, flags, 0, 0xFFFFFFFFL))) return false;
        void *s = kroZorvSound_QueryStream(int(id), uint32_t(flags));
        shell.streams.push_back(s);
        shell.streamLive.push_back(true);
        out << "stream " << shell.streams.size() << (s == nullptr ? " (none: the engine gave no stream)" : "")
            << "\n";
        return true;
    }
    if (op == "play" || op == "stop" || op == "pause" || op == "resume" || op == "release") {
        if (a.words.size() != 3) {
            a.error = "usage: stream " + op + " N";
            return false;
        }
        if (!Stream(shell, a, 2, stream)) return false;
        if (op == "play") kroZorvSound_PlayStream(stream);
        if (op == "stop") kroZorvSound_StopStream(stream);
        if (op == "pause") kroZorvSound_PauseStream(stream);
        if (op == "resume") kroZorvSound_ResumeStream(stream);
        if (op == "release") {
            kroZorvSound_ReleaseStream(stream);
            long n = 0;
            a.Int(2, n);
            shell.streamLive[size_t(n - 1)] = false;
        }
        return true;
    }
    if (op == "volume") {
        long volume = 0;
        if (a.words.size() != 4) {
            a.error = "usage: stream volume N PERCENT";
            return false;
        }
        if (!Stream(shell, a, 2, stream) || !a.Int(3, volume)) return false;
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
    out << "index  slot  class  local  sound name        file specification\n";
    for (int i = 0;; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        if (rec == nullptr) break;
        out << std::setw(5) << i << "  " << std::setw(4) << rec->slotIndex << "  " << std::setw(5)
            << rec->soundClass << "  " << std::setw(5) << kroZorvSound_IsSoundLocal(rec->slotIndex + 1)
            << "  " << std::left << std::setw(16) << rec->soundName << "  " << rec->fileName
            << std::right << "\n";
    }
    out << kroZorvSound_GetNumSounds() << " sound id(s) handed out\n";
}

std::string ConsoleFailure(int32_t status) {
    if (status == KROCONSOLE_E_UNKNOWN) return "the console knows no such command";
    if (status == KROCONSOLE_E_SYNTAX) return "the console refuses the line (syntax or argument)";
    return "the console answers " + std::to_string(status);
}

bool IsAbsolute(const std::string &path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

} // namespace

const char *ShellHelp() {
    return "commands (IDs are sound ids, N stream numbers, positions world units):\n"
           "  register FILES CLASS       register \"dir/a.wav;b.wav\" with class 0..15; prints the sound id\n"
           "  unregister ID              release one registration\n"
           "  load ID | unload ID        log the sound in (decode) or out\n"
           "  play ID [X Y Z]            play once, at a position or at the listener\n"
           "  distances ID MIN MAX       set the distances at which the sound is heard\n"
           "  stream query ID [FLAGS]    make a stream of a sound (FLAGS 1 = loop); prints N\n"
           "  stream play|stop|pause|resume|release N\n"
           "  stream volume N PERCENT    0..100, linear\n"
           "  stream position N X Y Z\n"
           "  orbit N RADIUS MS          move stream N once around the listener, front then right\n"
           "  listener X Y Z [FX FY FZ UX UY UZ]   place the listener (then update)\n"
           "  update                     pass the listener to the module and update the engine\n"
           "  wait MS                    let time pass (rendered when offline), updating each frame\n"
           "  frame MS                   how often wait updates (0 = never; 20 at start)\n"
           "  seed N                     restart the engine's generator of alternatives\n"
           "  records                    table of the registry's records\n"
           "  engine                     the engine's device, sources, voices and update delay\n"
           "  GROUP:COMMAND [ARG]        a console line, e.g. zorvsound:enablemodule 0\n"
           "  console LINE               the same, spelled out\n"
           "  echo TEXT                  print the text\n"
           "  help                       this text\n"
           "  quit                       end (also: exit, end of input)\n";
}

bool RunLine(Shell &shell, const std::string &line, std::string &error) {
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
        const int result = kroZorvSound_RegisterSound(files.c_str(), KROZORVSOUND_CLASS(cls));
        if (result > 0)
            out << "sound " << result << "\n";
        else if (result == 0)
            out << "sound 0 (nothing registered: no separator, or none of the files exists)\n";
        else
            out << "sound " << result << " (the engine failed)\n";
        return true;
    }
    if (cmd == "unregister" || cmd == "load" || cmd == "unload") {
        if (!a.Count(1, 1, (cmd + " ID").c_str()) || !a.Int(1, id)) return false;
        if (cmd == "unregister") kroZorvSound_UnregisterSound(int(id));
        if (cmd == "load") kroZorvSound_LoadSound(int(id));
        if (cmd == "unload") kroZorvSound_UnloadSound(int(id));
        return true;
    }
    if (cmd == "play") {
        Vector3 p;
        if (!a.Count(1, 4, "play ID [X Y Z]") || !a.Int(1, id)) return false;
        if (words.size() == 2) {
            kroZorvSound_PlaySound(int(id), nullptr);
            return true;
        }
        if (words.size() != 5) {
            error = "usage: play ID [X Y Z]";
            return false;
        }
        if (!a.Vec(2, p)) return false;
        kroZorvSound_PlaySound(int(id), &p);
        return true;
    }
    if (cmd == "distances") {
        float lo = 0.0f, hi = 0.0f;
        if (!a.Count(3, 3, "distances ID MIN MAX") || !a.Int(1, id) || !a.Float(2, lo) || !a.Float(3, hi))
            return false;
        /* The module forwards this call without checking the id. */
        if (id < 1 || id > kroZorvSound_GetNumSounds()) {
            error = "there is no sound " + words[1];
            return false;
        }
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
        out << "engine on " << xwRef_DeviceName() << ", " << xwRef_SampleRate() << " Hz, "
            << xwRef_SourceLimit() << " sources, " << xwRef_VoiceCount() << " voices ("
            << xwRef_PlayingVoices() << " playing), update delay " << xwRef_UpdateDelay()
            << " ms, " << double(xwRef_RenderedFrames()) / std::max(1, xwRef_SampleRate())
            << " s rendered\n";
        return true;
    }
    if (cmd == "records") {
        if (!a.Count(0, 0, "records")) return false;
        Records(shell);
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
