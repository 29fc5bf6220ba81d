/* Shared fixture of the module tests: a freshly initialised module on the recording engine,
   helpers that read back the engine's calls and the tracker's journal, and sound files on disk. */
#ifndef ZORVTESTSUPPORT_H
#define ZORVTESTSUPPORT_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kroZorvSound.h"
#include "xwFileIO.h"
#include "xwKernelControl.h"
#include "xwMemLeakControl.h"
#include "xwSoundRecorder.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include "xwWinMem.h"
#endif

namespace zorvtest {

inline HWND TestWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)); }

inline std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < xwRec_CallCount(); ++i) out.push_back(xwRec_FormatCall(i));
    return out;
}

inline xwRec_Call CallAt(int32_t i) {
    xwRec_Call c;
    EXPECT_EQ(xwRec_GetCall(i, &c), 0) << "no call " << i;
    return c;
}

inline std::vector<kroMemLeak_Event> TrackerEvents() {
    std::vector<kroMemLeak_Event> out(static_cast<size_t>(kroMemLeak_EventCount()));
    for (size_t i = 0; i < out.size(); ++i) kroMemLeak_GetEvent(int32_t(i), &out[i]);
    return out;
}

/* Global memory that fails on request. Our stand-in can fail the n-th next GlobalAlloc and count
   its live blocks; the system's allocator cannot, so a test that needs this starts with
   ZORV_NEED_FAILURE_INJECTION(), which skips it there with the reason before either call. */
#if defined(_WIN32)
#define ZORV_NEED_FAILURE_INJECTION() \
    GTEST_SKIP() << "the system's GlobalAlloc cannot be made to fail on request"
inline void FailNthAlloc(long) {}
inline long LiveGlobalBlocks() { return 0; }
#else
#define ZORV_NEED_FAILURE_INJECTION() (void)0
inline void FailNthAlloc(long n) { xwWinMem_FailNthAlloc(n); }
inline long LiveGlobalBlocks() { return xwWinMem_LiveBlocks(); }
#endif

inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline void SetSwitch(const char *value) { kroConsole_ExecuteCommand("zorvsound:enablemodule", value); }

/* The text the module hands to the engine and the file query: every "/" read as "\". */
inline std::string Backslashed(std::string s) {
    for (char &c : s)
        if (c == '/') c = '\\';
    return s;
}

/* A temporary directory of sound files that registration can find. */
class SoundDir {
public:
    SoundDir() {
        /* Test programs run in parallel: the name must differ between processes too. */
        static const std::string run = std::to_string(std::random_device{}()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() / ("zorvtest-" + run + "-" + std::to_string(++serial));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~SoundDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    SoundDir(const SoundDir &) = delete;
    SoundDir &operator=(const SoundDir &) = delete;

    void Add(const std::string &name) { std::ofstream(path_ / name) << "RIFF"; }
    void Remove(const std::string &name) { std::filesystem::remove(path_ / name); }
    std::string Dir() const { return path_.string(); }
    /* "dir/alt1;alt2" with the directory as the system writes it. */
    std::string Spec(const std::string &alternatives) const { return Dir() + "/" + alternatives; }

private:
    std::filesystem::path path_;
};

/* Each test starts from a freshly initialised module with the switch on, a clean engine
   journal and tracker, and ends by finalising and proving that no tracked block is left. */
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        kroZorvSound_Finalize();
        xwRec_Reset();
        kroConsole_Reset();
        kroMemLeak_Reset();
        ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
        SetSwitch("1");
        xwRec_ClearCalls();
        kroMemLeak_ClearEvents();
    }
    void TearDown() override {
        kroZorvSound_Finalize();
        EXPECT_EQ(kroMemLeak_LiveCount(), 0) << "tracked blocks left after finalisation";
        SetSwitch("1");
    }

    /* Registers and checks that a sound id came back, then forgets the calls it made. */
    int Register(const std::string &spec, int soundClass = 3) {
        int id = kroZorvSound_RegisterSound(spec.c_str(), KROZORVSOUND_CLASS(soundClass));
        EXPECT_GT(id, 0) << spec;
        xwRec_ClearCalls();
        kroMemLeak_ClearEvents();
        return id;
    }

    SoundDir files;
};

} // namespace zorvtest

#endif
