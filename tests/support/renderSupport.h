/* Shared by the tests of the reference engine and the shell: a scratch directory, running
   zorvsound on a script, and reading a rendered WAV back to measure levels and steps. */
#ifndef RENDERSUPPORT_H
#define RENDERSUPPORT_H

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace rendertest {

/* A new directory of the test's own under the system's temporary one. */
inline std::string ScratchDir() {
#if defined(_WIN32)
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir = std::filesystem::temp_directory_path() / ("zorvrender-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(dir, error)) return dir.generic_string(); /* "/" between names */
    }
    ADD_FAILURE() << "no scratch directory";
    return std::string();
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvrender-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) ADD_FAILURE() << "no scratch directory";
    return pattern;
#endif
}

/* Where the system's shell sends output that nobody reads. */
#if defined(_WIN32)
constexpr const char kNullDevice[] = "NUL";
#else
constexpr const char kNullDevice[] = "/dev/null";
#endif

/* A word of a command line for the system's shell. */
inline std::string Quoted(const std::string &word) {
#if defined(_WIN32)
    return "\"" + word + "\"";
#else
    return "'" + word + "'";
#endif
}

inline std::string ReadText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A file's bytes as they are: a text read stops at the first Ctrl-Z on Windows. */
inline std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

/* Interleaved samples written with libsndfile into a sound file of `format` at 48 kHz; false
   when the file cannot be made. */
inline bool WriteSound(const std::string &path, int channels, int format, const std::vector<float> &samples) {
    SF_INFO info = {};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    const sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    const bool written = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && written;
}

/* A rendered file: interleaved samples and measurements over [t0, t1) seconds. */
struct Render {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    bool Read(const std::string &path) {
        SF_INFO info = {};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (f == nullptr) return false;
        rate = info.samplerate;
        channels = info.channels;
        samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
        return true;
    }
    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    double Seconds() const { return rate > 0 ? double(Frames()) / rate : 0.0; }
    size_t Frame(double t) const { return std::min(Frames(), size_t(std::max(0.0, std::round(t * rate)))); }
    float At(size_t frame, int ch) const { return samples[frame * size_t(channels) + size_t(ch)]; }

    double Rms(int ch, double t0, double t1) const {
        const size_t a = Frame(t0), b = Frame(t1);
        double sum = 0.0;
        for (size_t i = a; i < b; ++i) sum += double(At(i, ch)) * At(i, ch);
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    }
    /* Both channels together. */
    double Level(double t0, double t1) const {
        return std::sqrt((Rms(0, t0, t1) * Rms(0, t0, t1) + Rms(1, t0, t1) * Rms(1, t0, t1)) / 2.0);
    }
    double Peak(int ch, double t0, double t1) const {
        double peak = 0.0;
        for (size_t i = Frame(t0); i < Frame(t1); ++i) peak = std::max(peak, double(std::fabs(At(i, ch))));
        return peak;
    }
    /* The largest difference between two neighbouring samples of a channel. */
    double MaxStep(int ch, double t0, double t1) const {
        double step = 0.0;
        for (size_t i = std::max<size_t>(1, Frame(t0)); i < Frame(t1); ++i)
            step = std::max(step, double(std::fabs(At(i, ch) - At(i - 1, ch))));
        return step;
    }
    /* Upward zero crossings of a channel per second. */
    double CrossingsPerSecond(int ch, double t0, double t1) const {
        int n = 0;
        for (size_t i = Frame(t0) + 1; i < Frame(t1); ++i)
            if (At(i - 1, ch) <= 0.0f && At(i, ch) > 0.0f) ++n;
        return n / (t1 - t0);
    }
};

inline double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

/* Runs a command line of the system's shell with `input` on its standard input; answers the
   exit status, or -1 when it did not exit. */
inline int RunCommand(const std::string &command, const std::string &input = kNullDevice) {
    const std::string from = input == kNullDevice ? input : Quoted(input);
#if defined(_WIN32)
    /* cmd.exe takes the line without its outer quotes, and answers with the exit status.
       9009 is its own "no such program": Wine's cmd.exe was seen to answer it once on a busy
       machine for a program that was there. Nothing ran then, so the line is run again; the
       programs tested never exit with 9009. */
    const std::string line = "\"" + command + " <" + from + "\"";
    int status = std::system(line.c_str());
    for (int again = 0; status == 9009 && again < 3; ++again) status = std::system(line.c_str());
    return status;
#else
    const int raw = std::system((command + " <" + from).c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

/* How a run of the shell ended and what it wrote. */
struct ShellRun {
    int status = -1;
    std::string out, err;
};

/* One run of the shell on `args` as they stand, written with the POSIX shell's quotes;
   `environment` is one NAME=VALUE set for it. */
inline ShellRun RunShellArgs(const std::string &dir, std::string args, const std::string &environment = "",
                             const std::string &input = kNullDevice) {
#if defined(_WIN32)
    std::replace(args.begin(), args.end(), '\'', '"'); /* cmd.exe knows double quotes */
    std::string command;
    if (environment.compare(0, 3, "cd ") == 0) { /* "cd 'DIR' &&" */
        command = "cd /d " + environment.substr(3);
        std::replace(command.begin(), command.end(), '\'', '"');
    } else if (!environment.empty()) {
        command = "set " + environment + "&&";
    }
#else
    std::string command = environment.empty() ? "" : environment + " ";
#endif
    command += Quoted(ZORVSOUND_EXE) + " " + args + " >" + Quoted(dir + "/out.txt") + " 2>" + Quoted(dir + "/err.txt");
    ShellRun run;
    run.status = RunCommand(command, input);
    run.out = ReadText(dir + "/out.txt");
    run.err = ReadText(dir + "/err.txt");
    return run;
}

/* One run of the shell on a script, rendering offline into `wav`; `environment` is one
   NAME=VALUE set for it. */

inline ShellRun RunShell(const std::string &dir, const std::string &script, const std::string &wav,
                         const std::string &options = "", const std::string &environment = "") {
    const std::string scriptPath = dir + "/script.zs";
    WriteText(scriptPath, script);
    const std::string render = wav.empty() ? "" : " --render " + Quoted(wav);
    return RunShellArgs(dir, "--sounds " + Quoted(ZORV_MEDIA_DIR) + render + " " + options + " " + Quoted(scriptPath),
                        environment);
}

/* Renders a script and reads the result; fails the test when the shell does not succeed. */
inline Render RenderScript(const std::string &dir, const std::string &script, const std::string &options = "") {
    const std::string wav = dir + "/render.wav";
    const ShellRun run = RunShell(dir, script, wav, options);
    EXPECT_EQ(run.status, 0) << run.err;
    Render r;
    EXPECT_TRUE(r.Read(wav)) << "no file rendered";
    return r;
}

} // namespace rendertest

#endif
