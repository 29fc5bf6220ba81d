/* The shell as a user meets it: options and script numbers read strictly, quoted words, every
   failure named, stream queries and seeds, the help's tables, renders that are complete
   whatever ends the shell (signals too), devices and their failures, and rendering for
   headphones. */
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "renderSupport.h"

using namespace rendertest;

namespace {

class ShellTest : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    std::string wav = dir + "/render.wav";
    void TearDown() override { std::filesystem::remove_all(dir); }
    bool Exists(const std::string &path) const { return std::filesystem::exists(path); }
};

const char kListener[] = "listener 0 0 0  0 0 -1  0 1 0\n";

/* A script that fails at `line` with `message`. */
struct BadLineCase {
    std::string script;
    int line;
    std::string message;
};

/* A WAV file of `channels` channels of a quiet tone, written with libsndfile. */
void WriteWav(const std::string &path, int channels) {
    std::vector<float> samples(size_t(4800 * channels));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i / channels) * 0.05));
    ASSERT_TRUE(WriteSound(path, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples));
}

struct OptionCase {
    const char *options;
    const char *message;
};

TEST_F(ShellTest, OptionsAreReadWholeAndInRange) {
    const OptionCase cases[] = {
        {"--rate abc", "--rate: 'abc' is not a whole number"},
        {"--rate 44100x", "--rate: '44100x' is not a whole number"},
        {"--rate 0x10", "--rate: '0x10' is not a whole number"},
        {"--rate 7999", "--rate: '7999' is out of range 8000..192000"},
        {"--voices abc", "--voices: 'abc' is not a whole number"},
        {"--voices 1", "at least 2 sources"},
        {"--voices 257", "out of range 0..256"},
        {"--seed -1", "--seed: '-1' is out of range"},
        {"--seed 99999999999999999999999", "out of range"},
        {"--bogus", "unknown option or missing value: '--bogus'"},
        {"--sounds /nonexistent/folder", "--sounds /nonexistent/folder: there is no such folder"},
        {"--format pcm8", "--format: 'pcm8' is none of float, pcm16, pcm24"},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.options);
        const ShellRun run = RunShell(dir, "echo ran\n", wav, c.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("ran"), std::string::npos);
        EXPECT_FALSE(Exists(wav));
    }
    const ShellRun help = RunShell(dir, "", "", "--help");
    EXPECT_EQ(help.status, 0);
    for (const char *option : {"--render", "--device", "--list-devices", "--hrtf", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const ShellRun version = RunShell(dir, "", "", "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zorvsound 1.", 0), 0u) << version.out;
}

TEST_F(ShellTest, AScriptThatCannotBeReadIsRefused) {
    std::filesystem::create_directory(dir + "/folder.zs");
    for (const std::string &script : {dir + "/folder.zs", dir + "/missing.zs"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(RunCommand(Quoted(ZORVSOUND_EXE) + " --render " + Quoted(wav) + " " + Quoted(script) +
                             " 2>" + Quoted(dir + "/err.txt") + " >" + kNullDevice),
                  2);
        EXPECT_NE(ReadText(dir + "/err.txt").find(script), std::string::npos);
        EXPECT_FALSE(Exists(wav));
    }
}

TEST_F(ShellTest, ScriptNumbersAreDecimalAndWhole) {
    /* "010" is ten, not eight; a byte-order mark before the first line is no command. */
    const ShellRun run = RunShell(dir, "\xEF\xBB\xBFregister steady220.wav 010\nregister beep440.wav 08\nrecords\n", wav);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("    0     0     10"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("    1     1      8"), std::string::npos) << run.out;

    const BadLineCase bad[] = {
        {std::string("register steady220.wav 0\nload 1") + '\0' + "zzz\n", 2, "the line holds a NUL byte"},
        {"register steady220.wav 0\nwait 1e3\n", 2, "'1e3' is not a whole number"},
        {"register steady220.wav 0\nplay 1 0x10 0 0\n", 2, "'0x10' is not a number"},
        {"register steady220.wav 0\nplay 1 inf 0 0\n", 2, "'inf' is not a number"},
        {"register steady220.wav 0\nstream query 1\nstream volume 1 101\n", 3, "'101' is out of range 0..100"},
    };
    for (const BadLineCase &c : bad) {
        SCOPED_TRACE(c.script);
        const ShellRun r = RunShell(dir, c.script, wav);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("script.zs:" + std::to_string(c.line) + ": " + c.message), std::string::npos) << r.err;
    }
}

TEST_F(ShellTest, EveryFailureIsNamedAndEndsTheScript) {
    const std::string media = ZORV_MEDIA_DIR;
    WriteText(dir + "/text.wav", "this is not audio\n");
    WriteWav(dir + "/four.wav", 4);
    const std::string four = "register " + dir + "/four.wav 0\n";
    const BadLineCase cases[] = {
        {"register nothere.wav;nothere2.wav 0\n", 1,
         "nothing registered: none of the files exists (tried " + media + "/nothere.wav, " + media + "/nothere2.wav)"},
        {"play 7\n", 1, "there is no sound 7 (0 sound id(s) handed out)"},
        {"register steady220.wav 0\nload 7\n", 2, "there is no sound 7"},
        {"register steady220.wav 0\nunload 2\n", 2, "there is no sound 2"},
        {"register steady220.wav 0\nunregister 9\n", 2, "there is no sound 9"},
        {"register steady220.wav 0\nunregister 1\nplay 1\n", 3, "sound 1 is released"},
        {"register steady220.wav 0\ndistances 3 1 2\n", 2, "there is no sound 3"},
        {"register steady220.wav 0\nstream play 1\n", 2, "there is no stream 1"},
        {"register steady220.wav 0\nstream query 1\nstream release 1\nstream play 1\n", 4, "stream 1 is released"},
        {"register " + dir + "/text.wav 0\nload 1\n", 2, "the engine cannot load sound 1: cannot read " + dir + "/text.wav"},
        {four + "load 1\n", 2, "the engine cannot load sound 1: " + dir + "/four.wav has 4 channels"},
        {four + "play 1\n", 2, "the engine cannot play sound 1: " + dir + "/four.wav has 4 channels"},
        {four + "stream query 1\nstream play 1\n", 3, "stream 1 does not play: " + dir + "/four.wav has 4 channels"},
    };
    for (const BadLineCase &c : cases) {
        SCOPED_TRACE(c.script);
        /* Time passes first: a failed script still leaves no file. */
        const ShellRun run = RunShell(dir, "wait 100\n" + c.script + "echo after\n", wav);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("script.zs:" + std::to_string(c.line + 1) + ": " + c.message), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("after"), std::string::npos);
        EXPECT_FALSE(Exists(wav));
        EXPECT_FALSE(Exists(wav + ".partial"));
    }
}

TEST_F(ShellTest, AFailedScriptLeavesAnOlderRenderAlone) {
    WriteText(wav, "older render");
    const ShellRun run = RunShell(dir, "wait 200\nplya\n", wav);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadText(wav), "older render");
}

/* A render the disk cannot hold (a file size limit standing in for a full disk) ends the
   script with the engine's reason and status 1, and leaves no file. */
TEST_F(ShellTest, ARenderTheDiskCannotHoldEndsTheScript) {
#if defined(_WIN32)
    GTEST_SKIP() << "the disk is made full by the POSIX shell's file size limit (ulimit -f)";
#endif
    const ShellRun run = RunShell(dir, "register hum110.wav 14\nload 1\nplay 1\nwait 2000\necho after\n", wav,
                                  "", "trap '' XFSZ; ulimit -f 256;");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("script.zs:4: the engine cannot go on: cannot write the render into " + wav +
                           ": File too large"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("after"), std::string::npos);
    EXPECT_NE(run.out.find("nothing rendered"), std::string::npos) << run.out;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) /* no render, no scratch file */
        EXPECT_EQ(entry.path().filename().string().rfind("render.wav", 0), std::string::npos) << entry.path();
}

TEST_F(ShellTest, HelpClassesAndRecordsTellTheTruth) {
    const ShellRun run = RunShell(dir, std::string(kListener) +
                                           "help\nclasses\nregister steady220.wav 12\nregister steady220.wav 12\n"
                                           "records\nplay 1 120 0 0\nunregister 1\nrecords\nunregister 1\nrecords\n",
                                  wav);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string &out = run.out;
    EXPECT_NE(out.find("looped until"), std::string::npos);
    EXPECT_NE(out.find("(12, 14, 15"), std::string::npos);
    /* The class table: one line per class, the looped ones marked. */
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE("class " + std::to_string(c));
        const std::string row = (c < 10 ? "    " : "   ") + std::to_string(c) + "  ";
        const size_t at = out.find("\n" + row);
        ASSERT_NE(at, std::string::npos);
        const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
        const bool looped = c == 12 || c == 14 || c == 15;
        EXPECT_EQ(line.substr(19, 6), looped ? "   yes" : "    no") << line;
        EXPECT_NE(line.find(c == 8 ? "30 .. 800" : c == 15 ? "60 .. 150" : c == 2 || c == 14 ? " - " : "30 .. 100"),
                  std::string::npos)
            << line;
    }
    EXPECT_NE(out.find("sound 1 (shared: 2 holders)"), std::string::npos);
    /* Holders 2, then 1, then 0 with the engine sound gone. */
    const size_t first = out.find("ZorvSound001"), second = out.find("ZorvSound001", first + 1),
                 third = out.find("ZorvSound001", second + 1);
    ASSERT_NE(third, std::string::npos) << out;
    EXPECT_NE(out.rfind("      2           yes", first), std::string::npos);
    EXPECT_NE(out.substr(first, second - first).find("sound 1: 1 holder(s) left"), std::string::npos);
    EXPECT_NE(out.substr(second - 40, 40).find("      1           yes"), std::string::npos) << out;
    EXPECT_NE(out.substr(third - 40, 40).find("      0  no (released)"), std::string::npos) << out;
    EXPECT_NE(out.find("note: sound 1 is not loaded"), std::string::npos);
    EXPECT_NE(out.find("note: class 12 loops"), std::string::npos);
}

TEST_F(ShellTest, QuotedWordsKeepTheirBlanks) {
    WriteWav(dir + "/with space.wav", 1);
    const ShellRun run = RunShell(dir,
                                  "echo \"two  words\" plain \"a # b\" \"\" end # a comment\n"
                                  "register \"" + dir + "/with space.wav\" 0\nload 1\n",
                                  wav);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("two  words plain a # b  end\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("comment"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sound 1"), std::string::npos) << run.out;
    const ShellRun open = RunShell(dir, "echo \"open\n", wav);
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("script.zs:1: a quoted word is not closed"), std::string::npos) << open.err;
}

TEST_F(ShellTest, StreamQueriesTakeASoundAndFlagsAndAreNumberedInTurn) {
    const std::string start = "register steady220.wav 0\n";
    const ShellRun run = RunShell(dir, start + "stream query 1\nstream query 1 1\nstream release 1\n"
                                               "stream query 1 4294967295\nstream play 3\nwait 50\n", wav);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("stream 1\nstream 2\nstream 3\n"), std::string::npos) << run.out;
    const BadLineCase bad[] = {
        {start + "stream query\n", 2, "usage: stream query ID [FLAGS]"},
        {start + "stream query 1 1 1\n", 2, "usage: stream query ID [FLAGS]"},
        {start + "stream query 0\n", 2, "there is no sound 0"},
        {start + "stream query 2\n", 2, "there is no sound 2"},
        {start + "stream query 1 -1\n", 2, "'-1' is out of range 0..4294967295"},
        {start + "stream query 1 4294967296\n", 2, "'4294967296' is out of range 0..4294967295"},
    };
    for (const BadLineCase &c : bad) {
        SCOPED_TRACE(c.script);
        const ShellRun r = RunShell(dir, c.script, wav);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("script.zs:" + std::to_string(c.line) + ": " + c.message), std::string::npos) << r.err;
    }
}

/* "seed N" restarts the generator at N, as --seed N does, for every N of 32 bits; a sound of
   two alternatives played in turn shows which it picked. */
TEST_F(ShellTest, SeedTakesEveryThirtyTwoBitValue) {
    std::string plays = "register steady220.wav;beep440.wav 0\nload 1\n";
    for (int i = 0; i < 8; ++i) plays += "play 1\nwait 60\nunload 1\n";
    std::vector<std::string> renders;
    for (const char *seed : {"0", "1", "2147483648", "4294967295"}) {
        SCOPED_TRACE(seed);
        const ShellRun byOption = RunShell(dir, plays, dir + "/option.wav", std::string("--seed ") + seed);
        ASSERT_EQ(byOption.status, 0) << byOption.err;
        const ShellRun byCommand = RunShell(dir, "seed " + std::string(seed) + "\n" + plays, wav, "--seed 12345");
        ASSERT_EQ(byCommand.status, 0) << byCommand.err;
        renders.push_back(ReadBytes(wav));
        EXPECT_TRUE(renders.back() == ReadBytes(dir + "/option.wav"));
    }
    EXPECT_FALSE(renders[1] == renders[2] && renders[1] == renders[3]) << "the seeds pick the same files";
    for (const char *seed : {"-1", "4294967296"}) {
        const ShellRun r = RunShell(dir, "seed " + std::string(seed) + "\n", wav);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("script.zs:1: '" + std::string(seed) + "' is out of range 0..4294967295"),
                  std::string::npos) << r.err;
    }
}

#if !defined(_WIN32)
/* A shell started with its standard input on a pipe that the test keeps open. */
struct Running {
    pid_t pid = -1;
    int input = -1;

    void Start(const std::vector<std::string> &args, const std::string &dir) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[1]);
            const int out = open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char *> argv;
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[0]);
        input = fds[1];
    }
    void Send(const std::string &text) const { ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size())); }
    /* The exit status, or -1 when the shell has not ended within `seconds`. */
    int Wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int raw = 0;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (input >= 0) close(input);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

/* Frames of a float stereo WAV file as its header says, and as the data that follows it
   holds. */
std::pair<int64_t, int64_t> WavFrames(const std::string &path) {
    const std::string bytes = ReadText(path);
    const size_t at = bytes.find("data");
    if (bytes.compare(0, 4, "RIFF") != 0 || at == std::string::npos || at + 8 > bytes.size()) return {-1, -1};
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    return {int64_t(size / 8), int64_t((bytes.size() - at - 8) / 8)};
}

#endif

/* The signal goes the moment the shell has printed "rendered", after half a second of output:
   then it is on its way back to its input, or already asleep on the pipe waiting for its next
   line, or in the hour-long wait that follows. A signal that comes as it turns to its input
   still ends it: the reading cases are sent several times, each as early as the test can. */
TEST_F(ShellTest, ASignalLeavesACompleteRender) {
#if defined(_WIN32)
    GTEST_SKIP() << "the signals are sent to a shell started by fork, which Windows lacks";
#else
    const std::string start = std::string(kListener) + "register hum110.wav 14\nload 1\nplay 1\nwait 500\necho rendered\n";
    struct Case {
        const char *name;
        std::string lines; /* sent, then the signal */
        int signal;
        int rounds;
    };
    const Case cases[] = {
        /* The shell waits for its next line on the pipe. */
        {"SIGINT while reading", start, SIGINT, 8},
        {"SIGTERM while reading", start, SIGTERM, 8},
        /* An hour of rendering, stopped soon after it started. */
        {"SIGTERM during a wait", start + "wait 3600000\n", SIGTERM, 1},
        {"SIGINT during a wait", start + "wait 3600000\n", SIGINT, 1},
    };
    for (const Case &c : cases)
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
            std::filesystem::remove(dir + "/out.txt"); /* the last run's line is not this one's */
            Running shell;
            shell.Start({ZORVSOUND_EXE, "--sounds", ZORV_MEDIA_DIR, "--render", wav, "-"}, dir);
            shell.Send(c.lines);
            /* Looked for without a pause, so that the signal often lands while the shell is
               still between its echo and its next read. */
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (ReadText(dir + "/out.txt").find("rendered\n") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
            }
            kill(shell.pid, c.signal);
            ASSERT_EQ(shell.Wait(60.0), 128 + c.signal) << ReadText(dir + "/err.txt");
            const auto frames = WavFrames(wav);
            EXPECT_GE(frames.first, 48000 / 2) << "the file's header counts no frames";
            EXPECT_EQ(frames.first, frames.second) << "header and data disagree";
            Render r;
            ASSERT_TRUE(r.Read(wav));
            EXPECT_GT(r.Level(0.1, 0.4), 0.05);
            std::filesystem::remove(wav);
        }
#endif
}

/* A program that feeds the shell a line at a time waits for each answer: what a line printed
   is out before the shell waits for the next one. */
TEST_F(ShellTest, EachAnswerIsOutBeforeTheNextLineIsAwaited) {
#if defined(_WIN32)
    GTEST_SKIP() << "the shell is fed through a pipe of a shell started by fork, which Windows lacks";
#else
    Running shell;
    shell.Start({ZORVSOUND_EXE, "--sounds", ZORV_MEDIA_DIR, "--render", wav, "-"}, dir);
    const std::pair<const char *, const char *> steps[] = {{"register hum110.wav 14\n", "sound 1\n"},
                                                           {"register steady220.wav 0\n", "sound 2\n"}};
    for (const auto &[line, answer] : steps) {
        shell.Send(line);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ReadText(dir + "/out.txt").find(answer) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(ReadText(dir + "/out.txt").find(answer), std::string::npos) << "no answer to " << line;
    }
    close(shell.input);
    shell.input = -1;
    EXPECT_EQ(shell.Wait(60.0), 0) << ReadText(dir + "/err.txt");
#endif
}

TEST_F(ShellTest, NothingRenderedLeavesNoFile) {
    for (const std::string &script : {std::string("register steady220.wav 0\nload 1\nplay 1\n"), std::string("")}) {
        const ShellRun run = RunShell(dir, script, wav);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(Exists(wav));
        EXPECT_FALSE(Exists(wav + ".partial"));
        EXPECT_NE(run.out.find("nothing rendered"), std::string::npos);
    }
}

TEST_F(ShellTest, DevicesUnderTheNullBackend) {
    /* The list marks the default device and gives its HRTF profiles and state. */
    const ShellRun list = RunShell(dir, "", "", "--list-devices", "ALSOFT_DRIVERS=null");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("No Output  (default)\n  HRTF: off by itself; profiles: ", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("Built-In"), std::string::npos) << list.out;
    /* A name matches without regard to case; a live --rate is the device's rate. */
    const ShellRun chosen = RunShell(dir, "engine\n", "", "--device 'no OUTPUT' --rate 22050", "ALSOFT_DRIVERS=null");
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("engine on No Output, 22050 Hz"), std::string::npos) << chosen.out;
    EXPECT_EQ(chosen.err.find("note"), std::string::npos) << chosen.err;
    /* The device may keep a rate of its own (with HRTF, OpenAL Soft's null device keeps the
       data set's): then the shell says so. */
    const ShellRun hrtf = RunShell(dir, "engine\n", "", "--hrtf --rate 48000", "ALSOFT_DRIVERS=null");
    EXPECT_EQ(hrtf.status, 0) << hrtf.err;
    EXPECT_NE(hrtf.out.find(" Hz with HRTF"), std::string::npos) << "live, too: " << hrtf.out;
    const std::string rate = hrtf.out.substr(hrtf.out.find(", ") + 2, 5);
    if (rate != "48000") {
        EXPECT_NE(hrtf.err.find("note: the device runs at " + rate + " Hz, not at the 48000 Hz asked"), std::string::npos)
            << hrtf.out << hrtf.err;
    }
    const ShellRun missing = RunShell(dir, "echo ran\n", "", "--device 'Nothing Here'", "ALSOFT_DRIVERS=null");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("there is no sound device 'Nothing Here' (the devices: 'No Output')"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("--render FILE.wav"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out.find("ran"), std::string::npos);
}

/* A live device that cannot be had, or cannot have HRTF, stops the shell with the engine's
   reason. */
TEST_F(ShellTest, ALiveDeviceThatCannotStartSaysWhy) {
#if defined(_WIN32)
    GTEST_SKIP() << "under Wine the OpenAL beneath reads the Linux environment, which a Windows "
                    "program does not set for the shell it starts";
#endif
    WriteText(dir + "/no-hrtf.conf", "[general]\nhrtf = false\n");
    const struct {
        std::string environment, options, reason;
    } cases[] = {
        {"ALSOFT_DRIVERS=no-such-backend", "", "no sound device can be opened"},
        {"ALSOFT_DRIVERS=null ALSOFT_CONF='" + dir + "/no-hrtf.conf'", "--hrtf",
         "HRTF cannot be switched on for this device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.environment);
        const ShellRun run = RunShell(dir, "echo ran\n", "", c.options, c.environment);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("the sound engine does not start: " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("ran"), std::string::npos);
    }
}

/* First frame at which a channel reaches a tenth of its peak. */
size_t Onset(const Render &r, int ch) {
    const double peak = r.Peak(ch, 0.0, r.Seconds());
    for (size_t i = 0; i < r.Frames(); ++i)
        if (std::fabs(r.At(i, ch)) >= 0.1 * peak) return i;
    return r.Frames();
}

TEST_F(ShellTest, HrtfReachesTheNearEarFirstAndLouder) {
    const std::string script = std::string(kListener) + "register click.wav 0\nload 1\nplay 1 120 0 0\nwait 300\nengine\n";
    for (const char *rate : {"48000", "44100"}) {
        SCOPED_TRACE(rate);
        const ShellRun run = RunShell(dir, script, wav, std::string("--hrtf --rate ") + rate);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("with HRTF"), std::string::npos) << run.out;
        Render r;
        ASSERT_TRUE(r.Read(wav));
        const double left = r.Rms(0, 0.0, 0.1), right = r.Rms(1, 0.0, 0.1);
        ASSERT_GT(left, 0.001) << "the far ear hears nothing: no HRTF";
        const double delayMs = (double(Onset(r, 0)) - double(Onset(r, 1))) * 1000.0 / r.rate;
        const double levelDb = Db(right / left);
        std::printf("HRTF at %s Hz: the left ear %.2f ms later and %.1f dB quieter\n", rate, delayMs, levelDb);
        /* A head is about 0.2 m across: a sound at the side arrives up to about 0.7 ms apart. */
        EXPECT_GT(delayMs, 0.2);
        EXPECT_LT(delayMs, 1.0);
        EXPECT_GT(levelDb, 3.0);
    }
    /* Without HRTF the pan has no delay between the ears. */
    const ShellRun plain = RunShell(dir, script, wav);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("HRTF"), std::string::npos);
    Render r;
    ASSERT_TRUE(r.Read(wav));
    EXPECT_LT(r.Rms(0, 0.0, 0.1), 0.01 * r.Rms(1, 0.0, 0.1));
}


/* The shell run on `args` as they stand (options and files), with no script of the test's. */
ShellRun RunArgs(const std::string &dir, const std::string &args, const std::string &environment = "",
                 const std::string &input = kNullDevice) {
    return RunShellArgs(dir, args, environment, input);
}

TEST_F(ShellTest, EveryCommandInTheHelpIsOneTheShellRuns) {
    /* Each name the help lists is dispatched: run bare, it may want arguments, but it is
       never an unknown command, and a word too many is refused with its usage. */
    const std::string help = RunShell(dir, "help\n", wav).out;
    std::istringstream lines(help);
    int names = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 3 || line[0] != ' ' || line[2] == ' ') continue;
        std::istringstream words(line);
        std::string name, second;
        words >> name;
        if (name == "stream") {
            words >> second;
            name += " " + second;
        }
        if (name == "GROUP:COMMAND" || name == "quit" || name == "exit") continue;
        SCOPED_TRACE(name);
        ++names;
        const ShellRun bare = RunShell(dir, name + "\n", wav);
        EXPECT_EQ(bare.err.find("unknown command"), std::string::npos) << bare.err;
        const ShellRun extra = RunShell(dir, name + " 1 2 3 4 5 6 7 8 9 10 11\n", wav);
        if (name != "echo" && name != "console") {
            EXPECT_EQ(extra.status, 1);
            EXPECT_NE(extra.err.find("usage: " + name), std::string::npos) << extra.err;
        }
    }
    EXPECT_GE(names, 25) << help;
}

TEST_F(ShellTest, InputInMessagesIsCutAndEscaped) {
    /* An escape sequence and a megabyte-long word: the message shows the start of the word,
       its length, and no control byte raw. */
    const std::string word = "xx\x1b[2J" + std::string(1 << 20, 'y');
    const ShellRun run = RunShell(dir, "echo \"a\x1b[31mb\tc\"\n" + word + "\n", wav);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("a\\x1b[31mb\\x09c"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("script.zs:2: unknown command 'xx\\x1b[2Jyyy"), std::string::npos) << run.err.substr(0, 200);
    EXPECT_NE(run.err.find("(1048582 bytes)"), std::string::npos) << run.err.substr(0, 200);
    EXPECT_LT(run.err.size(), 300u);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

TEST_F(ShellTest, ASwitchTextThatIsNoNumberIsSaidAtOnce) {
    const ShellRun run = RunShell(dir, "register steady220.wav 2\nzorvsound:enablemodule banana\nplay 1\n"
                                       "console zorvsound:enablemodule 7x\nzorvsound:enablemodule 0\n",
                                  wav);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("note: 'banana' is not a whole number: the module read it as 0, so playback is now off\n"
                           "note: the module is switched off"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("note: '7x' is not a whole number: the module read it as 7, so playback is now on"),
              std::string::npos)
        << run.out;
    /* A plain number says nothing more. */
    EXPECT_EQ(run.out.find("'0'"), std::string::npos) << run.out;
}

#if !defined(_WIN32)
/* A mono 16-bit WAV file of `seconds` of a 330 Hz tone. */
void WriteTone(const std::string &path, double seconds) {
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 2.0 * M_PI * 330.0 / 48000.0));
    ASSERT_TRUE(WriteSound(path, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples));
}
#endif

TEST_F(ShellTest, APlayOfAStreamedFileThatHasGoneFails) {
#if defined(_WIN32)
    GTEST_SKIP() << "the file goes while a shell started by fork waits, and Windows has no fork";
#else
    /* Files longer than 5 s are streamed: read at each play, so a file gone since its load
       refuses the play, which ends the script as every refused play does. */
    const std::string path = dir + "/long.wav";
    struct Case {
        const char *what;
        std::string lines;
        std::string message;
    };
    const Case cases[] = {
        {"play", "play 1\n", "line 4: the engine cannot play sound 1: "},
        {"stream", "stream query 1\nstream play 1\n", "line 5: stream 1 does not play: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteTone(path, 6.0);
        /* The file goes while the shell waits (its input a pipe the test holds). */
        Running shell;
        shell.Start({ZORVSOUND_EXE, "--render", wav, "-"}, dir);
        shell.Send("register " + path + " 2\nload 1\nwait 100\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::remove(path);
        shell.Send(c.lines + "echo after\n");
        close(shell.input);
        shell.input = -1;
        EXPECT_EQ(shell.Wait(20.0), 1);
        const std::string err = ReadText(dir + "/err.txt"), out = ReadText(dir + "/out.txt");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_EQ(out.find("plays its other files"), std::string::npos) << out;
        EXPECT_EQ(out.find("after"), std::string::npos) << out;
    }
#endif
}

TEST_F(ShellTest, WaitEndLastsUntilThePlaysThatEndHaveEnded) {
    struct Case {
        const char *what;
        std::string script;
        double seconds; /* of the render */
        const char *said;
    };
    const Case cases[] = {
        {"a play", "register beep440.wav 2\nplay 1\nwaitend 10000\n", 0.3, "every play has ended (after 300 ms)"},
        {"a looping hum beside it", "register hum110.wav 14\nplay 1\nregister beep440.wav 2\nplay 2\nwaitend 10000\n",
         0.3, "every play has ended (after 300 ms)"},
        {"two plays", "register beep440.wav 2\nplay 1\nwait 500\nregister steady220.wav 2\nplay 2\nwaitend 10000\n",
         1.5, "every play has ended (after 1000 ms)"},
        {"a stream", "register steady220.wav 0\nstream query 1\nstream play 1\nwaitend 10000\n", 1.0,
         "every play has ended (after 1000 ms)"},
        {"a looping stream", "register steady220.wav 0\nstream query 1 1\nstream play 1\nwait 100\nwaitend 1500\n",
         0.1, "every play has ended (after 0 ms)"},
        {"to the bound", "register steady220.wav 2\nplay 1\nwaitend 400\n", 0.4,
         "note: 1 play(s) still sound after 400 ms"},
        {"a paused stream", "register steady220.wav 0\nstream query 1\nstream play 1\nwait 200\nstream pause 1\nwaitend 3000\n",
         0.2, "every play has ended (after 0 ms)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ShellRun run = RunShell(dir, c.script, wav);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        Render r;
        ASSERT_TRUE(r.Read(wav));
        EXPECT_NEAR(r.Seconds(), c.seconds, 0.021);
    }
    /* Live, with the output on a file, nothing shows time passing: the output is the
       script's alone. */
    const ShellRun live =
        RunShell(dir, "register beep440.wav 2\nplay 1\nwaitend 10000\nwait 200\n", "", "", "ALSOFT_DRIVERS=null");
    EXPECT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(live.out.rfind("sound 1\nevery play has ended (after 3", 0), 0u) << live.out;
    EXPECT_EQ(live.out.find('\r'), std::string::npos) << live.out;
}

TEST_F(ShellTest, SoundFilesOnTheCommandLinePlayOneAfterTheOther) {
    const std::string media = ZORV_MEDIA_DIR;
    const std::string files = "'" + media + "/beep440.wav' '" + media + "/steady220.wav'";
    const ShellRun run = RunArgs(dir, "--render '" + wav + "' " + files);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("playing " + media + "/beep440.wav (0.3 s)"), std::string::npos) << run.out;
    Render r;
    ASSERT_TRUE(r.Read(wav));
    EXPECT_NEAR(r.Seconds(), 1.3, 0.021);
    EXPECT_NEAR(r.CrossingsPerSecond(0, 0.02, 0.28), 440.0, 10.0);
    EXPECT_NEAR(r.CrossingsPerSecond(0, 0.35, 1.25), 220.0, 5.0);
    EXPECT_NEAR(Db(r.Rms(1, 0.4, 1.2) / r.Rms(0, 0.4, 1.2)), 0.0, 0.5) << "at the listener";

    /* At a position on the right; relative to the folder the shell starts in. */
    const ShellRun right = RunArgs(dir, "--at 120,0,0 --render '" + wav + "' beep440.wav", "cd '" + media + "' &&");
    ASSERT_EQ(right.status, 0) << right.err;
    ASSERT_TRUE(r.Read(wav));
    EXPECT_GT(Db(r.Rms(1, 0.02, 0.28) / r.Rms(0, 0.02, 0.28)), 10.0);

    /* Live, on a device that plays nothing, in about the files' time. */
    const auto start = std::chrono::steady_clock::now();
    const ShellRun live = RunArgs(dir, files, "ALSOFT_DRIVERS=null");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(live.status, 0) << live.err;
    EXPECT_GT(took, 1.25);
    EXPECT_LT(took, 5.0);

    /* A script is still a script, named or on standard input. */
    WriteText(dir + "/tone.zs", "echo from the script\n");
    EXPECT_NE(RunArgs(dir, "--render '" + wav + "' '" + dir + "/tone.zs'").out.find("from the script"), std::string::npos);
    WriteText(dir + "/piped.zs", "echo piped\n");
    EXPECT_NE(RunArgs(dir, "--render '" + wav + "' -", "", dir + "/piped.zs").out.find("piped"), std::string::npos);

    WriteText(dir + "/text.txt", "echo\n");
    const OptionCase refused[] = {
        {"beep440.wav missing.wav", "missing.wav: No such file or directory"},
        {"beep440.wav text.txt", "text.txt: not a sound file (a script is named alone)"},
        {"--at 1,2 beep440.wav", "--at: '1,2' is not a position X,Y,Z of three numbers"},
        {"--at 1,2,3,4 beep440.wav", "--at: '1,2,3,4' is not a position"},
        {"--at 1,2,3 text.txt", "--at places the sound files named on the command line"},
    };
    for (const OptionCase &c : refused) {
        SCOPED_TRACE(c.options);
        std::filesystem::copy_file(media + "/beep440.wav", dir + "/beep440.wav",
                                   std::filesystem::copy_options::skip_existing);
        const ShellRun bad = RunArgs(dir, "--render '" + wav + "' " + c.options, "cd '" + dir + "' &&");
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}


TEST_F(ShellTest, TheRenderGoesIntoANewFileOfItsOwn) {
    /* Links planted where a scratch file or the render could be: none is followed, and the
       render is a file of its own (Wine makes no symbolic links). */
#if !defined(_WIN32)
    WriteText(dir + "/victim", "victim\n");
    WriteText(dir + "/other", "other\n");
    std::filesystem::create_symlink(dir + "/victim", wav + ".partial");
    std::filesystem::create_symlink(dir + "/other", wav);
    const ShellRun run = RunShell(dir, "register steady220.wav 2\nplay 1\nwait 300\n", wav);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadText(dir + "/victim"), "victim\n");
    EXPECT_EQ(ReadText(dir + "/other"), "other\n");
    EXPECT_TRUE(std::filesystem::is_symlink(wav + ".partial"));
    EXPECT_FALSE(std::filesystem::is_symlink(wav));
    Render r;
    ASSERT_TRUE(r.Read(wav));
    EXPECT_NEAR(r.Seconds(), 0.3, 0.001);
    /* No scratch file is left beside the render. */
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("render.wav.", 0) != 0 || name == "render.wav.partial") << name;
    }
#endif

    /* A render that cannot be made names its path and the reason. */
    std::filesystem::create_directory(dir + "/folder.wav");
    const std::pair<std::string, std::string> bad[] = {
        {"/nonexistent/x.wav", "--render /nonexistent/x.wav: cannot create a file in /nonexistent/: No such file or directory"},
        {dir + "/folder.wav", "folder.wav: it is a folder, not a file"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.first);
        const ShellRun failed = RunArgs(dir, "--render '" + c.first + "' -");
        EXPECT_EQ(failed.status, 2);
        EXPECT_NE(failed.err.find(c.second), std::string::npos) << failed.err;
        EXPECT_EQ(failed.err.find(".partial"), std::string::npos) << failed.err;
        EXPECT_EQ(failed.err.find("System error"), std::string::npos) << failed.err;
    }
}


TEST_F(ShellTest, IntegerRendersClipAtFullScale) {
    /* Six plays of a tone at once go past full scale: a float render keeps the peaks, a
       16-bit one holds them at full scale instead of wrapping them round to the other sign. */
    const std::string script = "register steady220.wav 2\nplay 1\nplay 1\nplay 1\nplay 1\nplay 1\nplay 1\nwait 200\n";
    Render loud, clipped;
    ASSERT_EQ(RunShell(dir, script, wav).status, 0);
    ASSERT_TRUE(loud.Read(wav));
    ASSERT_EQ(RunShell(dir, script, wav, "--format pcm16").status, 0);
    ASSERT_TRUE(clipped.Read(wav));
    ASSERT_GT(loud.Peak(0, 0.0, 0.2), 1.4);
    ASSERT_EQ(loud.Frames(), clipped.Frames());
    size_t over = 0;
    for (size_t i = 0; i < loud.Frames(); ++i)
        if (std::fabs(loud.At(i, 0)) > 1.0f) {
            ++over;
            EXPECT_NEAR(clipped.At(i, 0), loud.At(i, 0) > 0 ? 1.0f : -1.0f, 0.001f) << "frame " << i;
        }
    EXPECT_GT(over, 1000u);
    const ShellRun live = RunShell(dir, "", "", "--format pcm16");
    EXPECT_EQ(live.status, 2);
    EXPECT_NE(live.err.find("--format shapes the file of --render"), std::string::npos) << live.err;
}

} // namespace
