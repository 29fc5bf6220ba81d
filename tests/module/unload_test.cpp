/* The module loaded and unloaded at run time, as a host that loads it on demand does: a
   library never started goes and comes back fresh, a started one stays for the console. */
#include <gtest/gtest.h>

#include "kroZorvSound.h"
#include "xwKernelControl.h"
#include "xwSoundRecorder.h"
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

/* The module's file as the system loads it; resident tells whether it is mapped at all. */
class LoadedModule {
public:
    LoadedModule() {
#if defined(_WIN32)
        handle_ = LoadLibraryA(ZORV_MODULE_FILE);
#else
        handle_ = dlopen(ZORV_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~LoadedModule() { Unload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    void Unload() {
        if (handle_ == nullptr) return;
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }
    template <typename F>
    F *Function(const char *name) const {
#if defined(_WIN32)
        /* through the generic function type, which converts to every other without a warning */
        FARPROC found = GetProcAddress(static_cast<HMODULE>(handle_), name);
        return reinterpret_cast<F *>(reinterpret_cast<void (*)(void)>(found));
#else
        return reinterpret_cast<F *>(dlsym(handle_, name));
#endif
    }
    static bool Resident() {
#if defined(_WIN32)
        return GetModuleHandleA(ZORV_MODULE_FILE) != nullptr;
#else
        void *h = dlopen(ZORV_MODULE_FILE, RTLD_LAZY | RTLD_NOLOAD);
        if (h != nullptr) dlclose(h);
        return h != nullptr;
#endif
    }

private:
    void *handle_ = nullptr;
};

/* The exported functions a test calls, looked up by name in one loaded copy. */
struct Exports {
    explicit Exports(const LoadedModule &m)
        : initialize(m.Function<decltype(kroZorvSound_Initialize)>("kroZorvSound_Initialize")),
          finalize(m.Function<decltype(kroZorvSound_Finalize)>("kroZorvSound_Finalize")),
          enabled(m.Function<decltype(kroZorvSound_GetModuleEnabled)>("kroZorvSound_GetModuleEnabled")),
          numSounds(m.Function<decltype(kroZorvSound_GetNumSounds)>("kroZorvSound_GetNumSounds")),
          record(m.Function<decltype(kroZorvSound_GetSoundRec)>("kroZorvSound_GetSoundRec")) {}
    bool Complete() const { return initialize && finalize && enabled && numSounds && record; }

    decltype(kroZorvSound_Initialize) *initialize;
    decltype(kroZorvSound_Finalize) *finalize;
    decltype(kroZorvSound_GetModuleEnabled) *enabled;
    decltype(kroZorvSound_GetNumSounds) *numSounds;
    decltype(kroZorvSound_GetSoundRec) *record;
};

HWND Window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)); }

/* Load-time state: uninitialised, switch on, no record. */
void ExpectFresh(const Exports &e) {
    EXPECT_EQ(e.enabled(), 1);
    EXPECT_EQ(e.numSounds(), 0);
    EXPECT_EQ(e.record(0), nullptr);
    EXPECT_EQ(e.finalize(), KROZORVSOUND_E_FAIL) << "not initialised";
}

/* Each case runs in a process of its own (ctest runs the program once per case): once a
   start has pinned the module, no later case of the same process could see it unload. */
TEST(Unload, LibraryNeverStartedUnloadsAndLoadsAgainFresh) {
    /* started: whether the case tries to start it, with the engine refusing */
    for (bool startRefused : {false, true}) {
        SCOPED_TRACE(startRefused ? "start refused by the engine" : "never started");
        ASSERT_FALSE(LoadedModule::Resident());
        {
            LoadedModule module;
            ASSERT_TRUE(module.Loaded());
            Exports e(module);
            ASSERT_TRUE(e.Complete());
            ExpectFresh(e);
            if (startRefused) {
                xwRec_SetInitializeStatus(-7);
                EXPECT_EQ(e.initialize(Window()), -7);
                xwRec_SetInitializeStatus(0);
            }
            module.Unload();
            EXPECT_FALSE(LoadedModule::Resident()) << "the library stays mapped after its unload";
        }
        LoadedModule again;
        ASSERT_TRUE(again.Loaded());
        Exports e(again);
        ASSERT_TRUE(e.Complete());
        ExpectFresh(e);
        EXPECT_NE(kroConsole_GetCommand("zorvsound", "enablemodule", nullptr), 0)
            << "the console holds no handler of the module";
    }
}

TEST(Unload, StartedLibraryStaysForTheConsoleAndKeepsItsState) {
    {
        LoadedModule module;
        ASSERT_TRUE(module.Loaded());
        Exports e(module);
        ASSERT_TRUE(e.Complete());
        ASSERT_EQ(e.initialize(Window()), 0);
        ASSERT_EQ(e.finalize(), 0);
    }
    EXPECT_TRUE(LoadedModule::Resident()) << "the started module was unloaded";
    /* The console calls the handler the module left with it: the library must still be there. */
    EXPECT_EQ(kroConsole_ExecuteCommand("zorvsound:enablemodule", "0"), 0);

    LoadedModule again;
    ASSERT_TRUE(again.Loaded());
    Exports e(again);
    ASSERT_TRUE(e.Complete());
    EXPECT_EQ(e.enabled(), 0) << "the switch the console set after the unload";
    EXPECT_EQ(e.finalize(), KROZORVSOUND_E_FAIL);
    ASSERT_EQ(e.initialize(Window()), 0);
    EXPECT_EQ(e.enabled(), 0);
    EXPECT_EQ(kroConsole_ExecuteCommand("zorvsound:enablemodule", "1"), 0);
    EXPECT_EQ(e.enabled(), 1);
    EXPECT_EQ(e.finalize(), 0);
}

} // namespace
