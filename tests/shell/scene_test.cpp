/* End-to-end tests: the shell, or this program itself, drives the module on the reference
   engine, renders offline, and what the module was asked to do is measured from the samples. */
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <map>

#include "kroZorvSound.h"
#include "renderSupport.h"
#include "xwSoundReference.h"

using namespace rendertest;

namespace {

/* Every sound the module hands to kroSound_DeleteSound while this program drives it. */
std::vector<SoundHandle> &DeletedSounds() {
    static std::vector<SoundHandle> deleted;
    return deleted;
}

} // namespace

#if !defined(_WIN32) /* symbol interposition: the deletions are counted on Linux only */
/* Comes before the reference engine's definition, which it calls. */
extern "C" __attribute__((visibility("default"))) void kroSound_DeleteSound(SoundHandle sound) {
    using Delete = void (*)(SoundHandle);
    static const Delete engine = reinterpret_cast<Delete>(dlsym(RTLD_NEXT, "kroSound_DeleteSound"));
    DeletedSounds().push_back(sound);
    engine(sound);
}
#endif

namespace {

constexpr double kTwoPi = 6.283185307179586;

class SceneTest : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    void TearDown() override { std::filesystem::remove_all(dir); }
};

/* Listener at the origin facing -z with +y up: +x is on its right. */
const char kListener[] = "listener 0 0 0  0 0 -1  0 1 0\n";

struct SideCase {
    const char *file;
    int soundClass;
    const char *position; /* world units, empty for a play without position */
    int louder;           /* 0 left, 1 right, -1 neither */
};

TEST_F(SceneTest, PositionDecidesTheLouderChannel) {
    const SideCase cases[] = {
        {"steady220.wav", 0, "120 0 0", 1},       {"steady220.wav", 0, "-120 0 0", 0},
        {"chord_stereo.wav", 0, "120 0 0", 1},    {"chord_stereo.wav", 0, "-120 0 0", 0},
        {"steady220.wav", 0, "", -1},             {"steady220.wav", 2, "120 0 0", -1},
    };
    for (const SideCase &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " class " + std::to_string(c.soundClass) + " at " + c.position);
        const Render r = RenderScript(dir, std::string(kListener) + "register " + c.file + " " +
                                               std::to_string(c.soundClass) + "\nload 1\nplay 1 " +
                                               c.position + "\nwait 500\n");
        const double left = r.Rms(0, 0.1, 0.4), right = r.Rms(1, 0.1, 0.4);
        ASSERT_GT(left + right, 0.1);
        const double rightOverLeft = Db(right / left);
        if (c.louder == 1) {
            EXPECT_GT(rightOverLeft, 10.0);
        } else if (c.louder == 0) {
            EXPECT_LT(rightOverLeft, -10.0);
        } else {
            EXPECT_NEAR(rightOverLeft, 0.0, 0.5);
        }
    }
}

/* The listener's up direction reaches the engine: upside down (up -y), +x is on its left. */
TEST_F(SceneTest, TheListenersUpDecidesWhichSideIsRight) {
    for (const char *up : {"0 1 0", "0 -1 0"}) {
        SCOPED_TRACE(up);
        const Render r = RenderScript(dir, std::string("listener 0 0 0  0 0 -1  ") + up +
                                               "\nregister steady220.wav 0\nload 1\nplay 1 120 0 0\nwait 300\n");
        const double rightOverLeft = Db(r.Rms(1, 0.05, 0.25) / r.Rms(0, 0.05, 0.25));
        if (up[0] == '0' && up[2] == '1')
            EXPECT_GT(rightOverLeft, 10.0);
        else
            EXPECT_LT(rightOverLeft, -10.0);
    }
}

TEST_F(SceneTest, LevelFallsWithDistanceAsTheClassSays) {
    /* Class 0: reference distance 30, maximum 100 engine units; world units are 12 times
       larger. Each play starts after the previous file (one second) has ended. */
    const double distances[] = {15, 30, 60, 100, 200};
    std::string script = std::string(kListener) + "register steady220.wav 0\nload 1\n";
    for (double d : distances) script += "play 1 0 0 " + std::to_string(-12.0 * d) + "\nwait 1200\n";
    const Render r = RenderScript(dir, script);
    const double nearStart = r.Level(0.0, 0.002), nearLevel = r.Level(0.1, 0.9);
    ASSERT_GT(nearLevel, 0.1);
    for (size_t i = 0; i < 5; ++i) {
        const double d = distances[i], t = 1.2 * double(i);
        const double expected = 30.0 / std::min(std::max(d, 30.0), 100.0);
        SCOPED_TRACE("engine distance " + std::to_string(d));
        EXPECT_NEAR(r.Level(t + 0.1, t + 0.9) / nearLevel, expected, 0.02 * expected);
        /* The first samples already carry the distance gain: no ramp from full level. */
        EXPECT_NEAR(r.Level(t, t + 0.002) / nearStart, expected, 0.05 * expected);
    }
}

TEST_F(SceneTest, DistancesSetByTheCallerUseTheirOwnScales) {
    /* min 60 world -> 5 engine units, max 120 world -> 40 (a third): at 10 engine units the
       level is 5/10, beyond 40 it stays at 5/40. */
    const Render r = RenderScript(dir, std::string(kListener) +
                                           "register steady220.wav 0\nload 1\nplay 1 0 0 -12\nwait 1200\n"
                                           "distances 1 60 120\nplay 1 0 0 -120\nwait 1200\n"
                                           "play 1 0 0 -960\nwait 1200\n");
    const double nearLevel = r.Level(0.1, 0.9);
    EXPECT_NEAR(r.Level(1.3, 2.1) / nearLevel, 0.5, 0.01);
    EXPECT_NEAR(r.Level(2.5, 3.3) / nearLevel, 0.125, 0.0025);
}

TEST_F(SceneTest, LoopingClassSoundsPastItsFilesLength) {
    for (int cls : {12, 0}) {
        SCOPED_TRACE("class " + std::to_string(cls));
        const Render r =
            RenderScript(dir, std::string(kListener) + "register steady220.wav " + std::to_string(cls) +
                                  "\nload 1\nplay 1 0 0 -120\nwait 2600\n");
        const double first = r.Level(0.2, 0.4);
        ASSERT_GT(first, 0.1);
        if (cls == 12) {
            EXPECT_NEAR(r.Level(1.2, 1.4) / first, 1.0, 0.01);
            EXPECT_NEAR(r.Level(2.2, 2.4) / first, 1.0, 0.01);
        } else {
            EXPECT_EQ(r.Level(1.05, 2.5), 0.0);
        }
    }
}

TEST_F(SceneTest, SwitchingTheModuleOffSilencesNewPlays) {
    const Render r = RenderScript(dir, std::string(kListener) +
                                           "register steady220.wav 0\nload 1\nzorvsound:enablemodule 0\n"
                                           "play 1\nwait 500\nzorvsound:enablemodule 1\nplay 1\nwait 500\n");
    EXPECT_EQ(r.Level(0.0, 0.5), 0.0);
    EXPECT_GT(r.Level(0.55, 0.95), 0.1);
}

/* Largest sample step a sine of this peak and frequency has, plus what a linear fade of
   KROSOUND_FADE_MS adds: anything above means a cut. */
double AllowedStep(double peak, double hz, int rate) {
    return peak * kTwoPi * hz / rate + peak / (5.0 * rate / 1000.0) + 1e-4;
}

TEST_F(SceneTest, StreamPauseResumeStopAndVolumeAreAudible) {
    const Render r = RenderScript(dir, std::string(kListener) +
                                           "register steady220.wav 12\nload 1\nstream query 1\n"
                                           "stream play 1\nwait 300\n"      /* 0.0 full */
                                           "stream volume 1 50\nwait 300\n" /* 0.3 half */
                                           "stream volume 1 100\nstream pause 1\nwait 300\n" /* 0.6 */
                                           "stream resume 1\nwait 300\n"    /* 0.9 full again */
                                           "stream stop 1\nwait 300\n");    /* 1.2 silent */
    const double full = r.Level(0.05, 0.25);
    ASSERT_GT(full, 0.1);
    EXPECT_NEAR(r.Level(0.35, 0.55) / full, 0.5, 0.01);
    EXPECT_EQ(r.Level(0.61, 0.89), 0.0);
    EXPECT_NEAR(r.Level(0.95, 1.15) / full, 1.0, 0.01);
    EXPECT_EQ(r.Level(1.21, 1.5), 0.0);

    /* Pausing, resuming and stopping fade: no step beyond the tone's own and the fade's. */
    const double peak = r.Peak(0, 0.05, 0.25);
    for (double t : {0.6, 0.9, 1.2}) {
        SCOPED_TRACE("transition at " + std::to_string(t) + " s");
        EXPECT_LT(r.MaxStep(0, t - 0.01, t + 0.02), AllowedStep(peak, 220.0, r.rate));
        EXPECT_GT(r.Level(t - 0.001, t + 0.004), 0.0); /* faded, not cut */
    }
}

TEST_F(SceneTest, StealingAVoiceFadesIt) {
    /* Two sources, one kept for fading: every new play steals the one before. */
    const Render r = RenderScript(dir, std::string(kListener) +
                                           "register steady220.wav 12\nload 1\nplay 1\nwait 300\n"
                                           "play 1\nwait 300\nengine\n",
                                  "--voices 2");
    const double peak = r.Peak(0, 0.05, 0.25);
    EXPECT_NEAR(r.Level(0.35, 0.55) / r.Level(0.05, 0.25), 1.0, 0.01); /* one voice, not two */
    EXPECT_LT(r.MaxStep(0, 0.29, 0.32), 2.0 * AllowedStep(peak, 220.0, r.rate));
}

TEST_F(SceneTest, ReleaseStopsWhatItDeletes) {
    const Render r = RenderScript(dir, std::string(kListener) +
                                           "register steady220.wav 12\nload 1\nplay 1 0 0 -120\n"
                                           "stream query 1\nstream play 1\nwait 300\n"
                                           "unregister 1\nwait 300\nstream play 1\nwait 300\n");
    EXPECT_GT(r.Level(0.05, 0.25), 0.1);
    EXPECT_EQ(r.Level(0.31, 0.9), 0.0);
}

TEST_F(SceneTest, UpdateDelayHoldsBackTheListener) {
    /* The module asks for 50 ms; the listener turns round at 20 ms and an update comes at
       60 ms. With the delay 0 the turn takes effect at once. */
    const std::string body = "frame 0\n" + std::string(kListener) +
                             "register steady220.wav 12\nload 1\nplay 1 120 0 0\nwait 20\n"
                             "listener 0 0 0  0 0 1  0 1 0\nwait 40\nupdate\nwait 40\n";
    for (bool delayed : {true, false}) {
        SCOPED_TRACE(delayed ? "delay 50" : "delay 0");
        const Render r = RenderScript(dir, (delayed ? "" : "kroSound:UpdateDelay 0\n") + body);
        const double heldL = r.Rms(0, 0.022, 0.058), heldR = r.Rms(1, 0.022, 0.058);
        EXPECT_GT(Db((delayed ? heldR : heldL) / (delayed ? heldL : heldR)), 10.0);
        EXPECT_GT(Db(r.Rms(0, 0.065, 0.1) / r.Rms(1, 0.065, 0.1)), 10.0);
    }
}

TEST_F(SceneTest, SameScriptAndSeedRenderTheSameBytes) {
    const std::string scene = ReadText(ZORV_SCENE);
    ASSERT_FALSE(scene.empty());
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        const ShellRun run = RunShell(dir, scene, dir + "/scene" + std::to_string(i) + ".wav", "--seed 7");
        ASSERT_EQ(run.status, 0) << run.err;
        files[i] = ReadBytes(dir + "/scene" + std::to_string(i) + ".wav");
    }
    EXPECT_GT(files[0].size(), 48000u * 8u * 9u);
    EXPECT_TRUE(files[0] == files[1]);

    /* The seed does pick the alternatives: two seeds give two different renders. */
    std::string script = "register steady220.wav;beep440.wav 0\nload 1\n";
    for (int i = 0; i < 8; ++i) script += "play 1\nwait 350\nunload 1\n";
    std::string picks[2];
    for (int seed = 0; seed < 2; ++seed) {
        const ShellRun run = RunShell(dir, script, dir + "/random.wav", "--seed " + std::to_string(seed + 1));
        ASSERT_EQ(run.status, 0) << run.err;
        picks[seed] = ReadBytes(dir + "/random.wav");
    }
    EXPECT_FALSE(picks[0] == picks[1]);
}

TEST_F(SceneTest, MillisecondBlocksRenderTheSameBytes) {
    /* Streams paused, resumed, turned down and stopped, plays stealing one another (four
       sources, one kept for fading), the listener turning and a stream moving, in frames of
       7 ms and in long waits without updates. */
    const std::string fades = std::string(kListener) +
                              "register steady220.wav 12\nregister hum110.wav 14\nload 1\nload 2\n"
                              "stream query 2\nstream volume 1 40\nstream play 1\nwait 137\n"
                              "play 1 -60 0 0\nplay 1 60 0 0\nwait 33\nstream pause 1\nwait 3\n"
                              "stream resume 1\nwait 250\nframe 7\nstream pause 1\nwait 61\n"
                              "stream resume 1\nstream volume 1 70\nplay 1 0 0 -60\nwait 203\n"
                              "listener 0 0 0  1 0 0  0 1 0\nframe 0\nwait 1000\n"
                              "stream query 1\nstream play 2\norbit 2 80 400\nunload 1\nwait 2\n"
                              "stream stop 1\nwait 300\n";
    struct Case {
        const char *name;
        std::string script;
        std::string options;
    };
    const Case cases[] = {
        {"example scene", ReadText(ZORV_SCENE), "--seed 1"},
        {"example scene at 44100 Hz", ReadText(ZORV_SCENE), "--seed 1 --rate 44100"},
        {"fades", fades, "--voices 4"},
        {"fades at 44100 Hz", fades, "--voices 4 --rate 44100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string files[2];
        for (int single = 0; single < 2; ++single) {
            const std::string wav = dir + "/blocks" + std::to_string(single) + ".wav";
            const ShellRun run = RunShell(dir, c.script, wav, c.options, single ? "XWREF_BLOCK_MERGING=0" : "");
            ASSERT_EQ(run.status, 0) << run.err;
            files[single] = ReadBytes(wav);
        }
        EXPECT_GT(files[0].size(), 48000u * 8u);
        EXPECT_TRUE(files[0] == files[1]) << "rendering each millisecond on its own changes the samples";
    }
}

TEST_F(SceneTest, ExampleSceneTravelsFromOneChannelToTheOther) {
    const Render r = RenderScript(dir, ReadText(ZORV_SCENE));
    /* In front at 0.5 s, right at 2.5 s, behind at 4.5 s, left at 6.5 s. */
    EXPECT_NEAR(Db(r.Rms(1, 0.1, 0.4) / r.Rms(0, 0.1, 0.4)), 0.0, 0.5);
    EXPECT_GT(Db(r.Rms(1, 2.3, 2.7) / r.Rms(0, 2.3, 2.7)), 10.0);
    EXPECT_GT(Db(r.Rms(0, 6.3, 6.7) / r.Rms(1, 6.3, 6.7)), 10.0);
}

/* One session of the module on the reference engine, rendering offline into `wav`. */
class Session {
public:
    explicit Session(const std::string &wav) {
        EXPECT_EQ(xwRef_SetOfflineOutput(wav.c_str(), 48000), KROSOUND_OK);
        EXPECT_EQ(kroZorvSound_Initialize(nullptr), KROZORVSOUND_OK) << xwRef_LastError();
        EXPECT_EQ(xwRef_IsOffline(), 1);
    }
    ~Session() { End(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    void End() {
        if (ended_) return;
        ended_ = true;
        EXPECT_EQ(kroZorvSound_Finalize(), KROZORVSOUND_OK);
        xwRef_SetOfflineOutput(nullptr, 0);
    }
    static void Play(int soundId, int milliseconds) {
        kroZorvSound_LoadSound(soundId);
        kroZorvSound_PlaySound(soundId, nullptr);
        xwRef_Wait(milliseconds);
    }

private:
    bool ended_ = false;
};

TEST_F(SceneTest, RecordsPutBackCannotGiveOneSoundToTwoIds) {
    const std::string media = ZORV_MEDIA_DIR;
    const std::string door = media + "/steady220.wav", hum = media + "/hum110.wav", click = media + "/click.wav";
    Render alone;
    {
        Session s(dir + "/alone.wav");
        ASSERT_EQ(kroZorvSound_RegisterSound(click.c_str(), KROZORVSOUND_CLASS_0), 1);
        Session::Play(1, 600);
    }
    ASSERT_TRUE(alone.Read(dir + "/alone.wav"));

    std::vector<SoundRec_Struct> saved;
    {
        Session s(dir + "/saved.wav");
        ASSERT_EQ(kroZorvSound_RegisterSound(door.c_str(), KROZORVSOUND_CLASS_12), 1);
        ASSERT_EQ(kroZorvSound_RegisterSound(hum.c_str(), KROZORVSOUND_CLASS_14), 2);
        for (int i = 0; i < kroZorvSound_GetNumSounds(); ++i) saved.push_back(*kroZorvSound_GetSoundRec(i));
    }

    /* The next session registers click first (made as ZorvSound001, door's saved name),
       then puts door's record back: click's sound moves to id 2, and registering door
       finds click's sound under the name. */
    DeletedSounds().clear();
    Render restored;
    {
        Session s(dir + "/restored.wav");
        ASSERT_EQ(kroZorvSound_RegisterSound(click.c_str(), KROZORVSOUND_CLASS_0), 1);
        kroZorvSound_SetSoundRec(0, &saved[0]);
        EXPECT_EQ(kroZorvSound_RegisterSound(door.c_str(), KROZORVSOUND_CLASS_12), KROZORVSOUND_E_FAIL);
        const SoundRec_Struct *clickRec = kroZorvSound_GetSoundRec(1);
        ASSERT_NE(clickRec, nullptr);
        ASSERT_EQ(clickRec->fileName, click);
        Session::Play(2, 600);
        s.End();
    }
    ASSERT_TRUE(restored.Read(dir + "/restored.wav"));
    ASSERT_GT(alone.Peak(0, 0.0, 0.1), 0.1);
    /* click's sound kept its one file and its class: the same samples as on its own */
    EXPECT_EQ(restored.samples.size(), alone.samples.size());
    EXPECT_TRUE(restored.samples == alone.samples) << "click's sound changed";
    EXPECT_EQ(restored.Level(0.1, 0.6), 0.0);
#if !defined(_WIN32)
    /* and finalisation deleted each engine sound once */
    std::map<SoundHandle, int> deletes;
    for (SoundHandle h : DeletedSounds())
        if (h != nullptr) ++deletes[h];
    EXPECT_EQ(deletes.size(), 1u);
    for (const auto &d : deletes) EXPECT_EQ(d.second, 1) << "an engine sound deleted " << d.second << " times";
#endif
}

struct BadLine {
    const char *line;
    const char *message;
};

TEST_F(SceneTest, AScriptStopsAtItsFirstErrorWithItsLineNumber) {
    const BadLine cases[] = {
        {"plya 1", "unknown command 'plya'"},
        {"play x", "'x' is not a whole number"},
        {"play 1 2", "usage: play ID [X Y Z]"},
        {"register a.wav 16", "'16' is out of range 0..15"},
        {"stream play 3", "there is no stream 3"},
        {"wait", "usage: wait MS"},
        {"listener 0 0 zero", "'zero' is not a number"},
        {"zorvsound:nosuch 1", "the console knows no such command"},
        {"kroSound:UpdateDelay soon", "the console refuses"},
        /* Every command takes the arguments its usage names, and no more. */
        {"help 1", "usage: help"},
        {"quit 1", "usage: quit"},
        {"exit 1", "usage: exit"},
        {"records all", "usage: records"},
        {"stream", "usage: stream query|play|stop|pause|resume|volume|position|release ..."},
        {"stream bogus 1", "usage: stream query|play|"},
        {"stream play", "usage: stream play N"},
        {"zorvsound:enablemodule 0 1", "usage: zorvsound:enablemodule 0|1"},
    };
    for (const BadLine &c : cases) {
        SCOPED_TRACE(c.line);
        const ShellRun run = RunShell(dir, std::string("echo before\n") + c.line + "\necho after\n", dir + "/e.wav");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("script.zs:2: " + std::string(c.message)), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("before"), std::string::npos);
        EXPECT_EQ(run.out.find("after"), std::string::npos);
    }
}

TEST_F(SceneTest, TheShellRunsOnTheReferenceEngine) {
#if defined(_WIN32)
    GTEST_SKIP() << "it reads the engine the shell loads from the Linux loader's trace (LD_DEBUG)";
#endif
    const ShellRun run = RunShell(dir, "engine\n", dir + "/e.wav", "", "LD_DEBUG=libs");
    ASSERT_EQ(run.status, 0);
    /* Every libxwSound.so the loader starts, by its real path: only the reference one. */
    std::vector<std::string> engines;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("calling init: ");
        if (at != std::string::npos && line.find("/libxwSound.so") != std::string::npos)
            engines.push_back(std::filesystem::canonical(line.substr(at + 14)).string());
    }
    EXPECT_EQ(engines, std::vector<std::string>{std::filesystem::canonical(ZORV_REFERENCE_LIB).string()});
    EXPECT_NE(run.out.find("engine on loopback, 48000 Hz"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("update delay 50 ms"), std::string::npos) << run.out;
}

TEST_F(SceneTest, LivePlaybackRunsOnADeviceWithoutOutput) {
    /* OpenAL Soft's null backend: a live device that needs no sound card. */
    const ShellRun run = RunShell(dir, "register click.wav 0\nload 1\nplay 1 12 0 0\nwait 50\nengine\n", "",
                                  "", "ALSOFT_DRIVERS=null");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("engine on "), std::string::npos);
    EXPECT_EQ(run.out.find("loopback"), std::string::npos) << run.out;
}

} // namespace
