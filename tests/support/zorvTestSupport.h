/* Shared fixture of the module tests: a freshly initialised module on the recording engine,
   helpers that read back the engine's calls and the tracker's journal, and sound files on disk. */
#ifndef ZORVTESTSUPPORT_H
#define ZORVTESTSUPPORT_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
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

/* Global memory that fails on request: FailNthAlloc(n) makes the n-th next GlobalAlloc of the
   module return null (0 cancels), LiveGlobalBlocks() counts its blocks not yet freed. A test
   that needs them starts with ZORV_NEED_FAILURE_INJECTION(), which skips it with the reason
   where they cannot be had. Elsewhere our stand-in library does both. */
#if defined(_WIN32)
/* The system's allocator cannot be told to fail, but the module reaches it through its import
   address table: for the test program's lifetime the module's entries for GlobalAlloc and
   GlobalFree point at stand-ins that count blocks and fail on request, and call the functions
   the entries held. The entries are restored when the program ends. */
class GlobalMemoryImports {
public:
    static GlobalMemoryImports &Get() {
        static GlobalMemoryImports instance;
        return instance;
    }
    bool Patched() const { return allocSlot_ != nullptr && freeSlot_ != nullptr; }
    void FailNth(long n) { failCountdown_ = n; }
    long Live() const { return live_; }

    GlobalMemoryImports(const GlobalMemoryImports &) = delete;
    GlobalMemoryImports &operator=(const GlobalMemoryImports &) = delete;
    ~GlobalMemoryImports() {
        if (!Patched()) return;
        Write(allocSlot_, reinterpret_cast<void *>(systemAlloc_));
        Write(freeSlot_, reinterpret_cast<void *>(systemFree_));
    }

private:
    using AllocFunction = decltype(&GlobalAlloc);
    using FreeFunction = decltype(&GlobalFree);

    GlobalMemoryImports() {
        HMODULE module = GetModuleHandleA("xwSound2.dll");
        if (module == nullptr) return;
        void **allocSlot = FindImport(module, "GlobalAlloc");
        void **freeSlot = FindImport(module, "GlobalFree");
        if (allocSlot == nullptr || freeSlot == nullptr) return;
        systemAlloc_ = reinterpret_cast<AllocFunction>(*allocSlot);
        systemFree_ = reinterpret_cast<FreeFunction>(*freeSlot);
        if (!Write(allocSlot, reinterpret_cast<void *>(&CountingAlloc))) return;
        if (!Write(freeSlot, reinterpret_cast<void *>(&CountingFree))) {
            Write(allocSlot, reinterpret_cast<void *>(systemAlloc_));
            return;
        }
        allocSlot_ = allocSlot;
        freeSlot_ = freeSlot;
    }

    static HGLOBAL WINAPI CountingAlloc(UINT flags, SIZE_T bytes) {
        GlobalMemoryImports &self = Get();
        if (self.failCountdown_ > 0 && --self.failCountdown_ == 0) return nullptr;
        HGLOBAL block = self.systemAlloc_(flags, bytes);
        if (block != nullptr) ++self.live_;
        return block;
    }
    static HGLOBAL WINAPI CountingFree(HGLOBAL block) {
        GlobalMemoryImports &self = Get();
        HGLOBAL result = self.systemFree_(block);
        if (block != nullptr && result == nullptr) --self.live_;
        return result;
    }

    /* The import address table entry through which `module` calls `function`, found by name. */
    static void **FindImport(HMODULE module, const char *function) {
        BYTE *base = reinterpret_cast<BYTE *>(module);
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0) return nullptr;
        for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
             d->Name != 0; ++d) {
            if (d->OriginalFirstThunk == 0) continue;
            auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk);
            auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0)
                    return reinterpret_cast<void **>(&slots->u1.Function);
            }
        }
        return nullptr;
    }
    static bool Write(void **slot, void *value) {
        DWORD old;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
        *slot = value;
        VirtualProtect(slot, sizeof *slot, old, &old);
        return true;
    }

    void **allocSlot_ = nullptr;
    void **freeSlot_ = nullptr;
    AllocFunction systemAlloc_ = nullptr;
    FreeFunction systemFree_ = nullptr;
    long failCountdown_ = 0;
    long live_ = 0;
};
/* Patched as the program starts, before any test allocates, so that every block is counted. */
inline GlobalMemoryImports &globalMemoryImports = GlobalMemoryImports::Get();

#define ZORV_NEED_FAILURE_INJECTION()                                                    \
    if (::zorvtest::globalMemoryImports.Patched()) {                                     \
    } else                                                                               \
        GTEST_SKIP() << "the module's GlobalAlloc and GlobalFree imports could not be patched"
inline void FailNthAlloc(long n) { globalMemoryImports.FailNth(n); }
inline long LiveGlobalBlocks() { return globalMemoryImports.Live(); }
#else
#define ZORV_NEED_FAILURE_INJECTION() (void)0
inline void FailNthAlloc(long n) { xwWinMem_FailNthAlloc(n); }
inline long LiveGlobalBlocks() { return xwWinMem_LiveBlocks(); }
#endif

/* A record as a host would build one to place: zero-filled, both texts terminated. */
inline SoundRec_Struct MakeRecord(const std::string &fileName, const std::string &soundName, int slotIndex,
                                  int soundClass) {
    SoundRec_Struct r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.fileName, sizeof r.fileName, "%s", fileName.c_str());
    std::snprintf(r.soundName, sizeof r.soundName, "%s", soundName.c_str());
    r.slotIndex = slotIndex;
    r.soundClass = soundClass;
    return r;
}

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
