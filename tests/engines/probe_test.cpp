/* The reference engine's device probe as a host without a sound device sees it: the module's
   start fails with the engine's status and reason, and nothing reaches the host's standard
   error unless XWREF_PROBE_MESSAGES=1 asks for the sound libraries' messages. Each case runs
   in a child process of its own, since OpenAL Soft reads its settings once per process. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kroZorvSound.h"
#include "xwSoundReference.h"

namespace {

struct ProbeRun {
    std::string report;  /* "status|last error|ALSOFT_LOGLEVEL after" */
    std::string stderrText;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

/* Starts the module live in a child with the given environment (NAME=VALUE each). */
ProbeRun StartLive(const std::vector<std::string> &environment) {
    int report[2], errors[2];
    if (pipe(report) != 0 || pipe(errors) != 0) ADD_FAILURE() << "pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        for (const std::string &e : environment) putenv(const_cast<char *>(e.c_str()));
        const int32_t status = kroZorvSound_Initialize(nullptr);
        const char *level = std::getenv("ALSOFT_LOGLEVEL");
        const std::string text = std::to_string(status) + "|" + (status < 0 ? xwRef_LastError() : "") +
                                 "|" + (level != nullptr ? level : "(unset)");
        if (status == 0) kroZorvSound_Finalize();
        ssize_t written = write(report[1], text.data(), text.size());
        _exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    close(report[1]);
    close(errors[1]);
    ProbeRun run{ReadAll(report[0]), ReadAll(errors[0])};
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not end well";
    return run;
}

class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        /* An ALSA without devices: an empty configuration has no "default" PCM, wherever the
           test runs; OpenAL Soft is held to its ALSA backend. */
        char path[] = "/tmp/probe_test_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        emptyConfig = path;
        noDevice = {"ALSOFT_DRIVERS=alsa", "ALSA_CONFIG_PATH=" + emptyConfig};
    }
    void TearDown() override { std::remove(emptyConfig.c_str()); }

    std::string emptyConfig;
    std::vector<std::string> noDevice;
};

TEST_F(ProbeTest, WithoutADeviceTheStartFailsWithItsReasonAndNothingOnStandardError) {
    const ProbeRun run = StartLive(noDevice);
    EXPECT_EQ(run.report, std::to_string(KROSOUND_E_NODEVICE) + "|no sound device can be opened|(unset)");
    EXPECT_EQ(run.stderrText, "");
}

TEST_F(ProbeTest, TheLibrariesSpeakWhenAskedOrWhenTheHostSetsOpenALsLogLevel) {
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (alsa == nullptr) alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (alsa == nullptr) GTEST_SKIP() << "no ALSA library here: OpenAL Soft has no ALSA backend to probe";
    dlclose(alsa);

    /* Asked, both libraries speak; with the host's own choice of OpenAL Soft's log level, that
       level stands and ALSA's messages stay dropped. */
    const struct {
        const char *setting, *levelAfter;
        bool alsaSpeaks;
    } cases[] = {{"XWREF_PROBE_MESSAGES=1", "(unset)", true}, {"ALSOFT_LOGLEVEL=1", "1", false}};
    for (const auto &c : cases) {
        std::vector<std::string> environment = noDevice;
        environment.push_back(c.setting);
        const ProbeRun run = StartLive(environment);
        EXPECT_EQ(run.report, std::to_string(KROSOUND_E_NODEVICE) + "|no sound device can be opened|" +
                                  c.levelAfter) << c.setting;
        EXPECT_NE(run.stderrText.find("AL lib"), std::string::npos) << c.setting << ": " << run.stderrText;
        EXPECT_EQ(run.stderrText.find("ALSA lib") != std::string::npos, c.alsaSpeaks)
            << c.setting << ": " << run.stderrText;
    }
}

TEST_F(ProbeTest, TheNullOutputStartsAHostWithoutADevice) {
    const ProbeRun run = StartLive({"ALSOFT_DRIVERS=null"});
    EXPECT_EQ(run.report, "0||(unset)");
    EXPECT_EQ(run.stderrText, "");
}

}  // namespace
