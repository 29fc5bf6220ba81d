/* Our host libraries on their own: the console's table and dispatch, the file query, the
   allocation tracker's journal and leak report, and the global-memory stand-in. */
#include <algorithm>
#include <cstdio>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include "zorvTestSupport.h"

using namespace zorvtest;

namespace {

std::vector<std::string> seen;
int32_t XW_CDECL Recorder(uint32_t id, int argc, char **argv) {
    seen.push_back(std::to_string(id) + ":" + std::to_string(argc) + ":" + (argc > 0 ? argv[0] : "-"));
    return int32_t(id);
}
int32_t XW_CDECL Other(uint32_t, int, char **) { return -100; }

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        kroConsole_Reset();
        seen.clear();
    }
    void TearDown() override { kroConsole_Reset(); }
};

TEST_F(Console, DispatchesByGroupAndCommandIgnoringCase) {
    ASSERT_EQ(kroConsole_RegisterCommand("Snd", "Volume", 1, Recorder, 7, 0, 0), 0);
    EXPECT_EQ(kroConsole_ExecuteCommand("snd:VOLUME", "42"), 7);
    EXPECT_EQ(kroConsole_ExecuteCommand("snd:volume", static_cast<const char *>(nullptr)), 7);
    EXPECT_EQ(kroConsole_ExecuteLine("  SND:volume   0.5 dB \n"), 7);
    EXPECT_EQ(kroConsole_ExecuteLine("snd:volume"), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"7:1:42", "7:0:-", "7:1:0.5 dB", "7:0:-"}));
}

TEST_F(Console, UnknownAndMalformedTextsAreReported) {
    kroConsole_RegisterCommand("snd", "volume", 1, Recorder, 7, 0, 0);
    EXPECT_EQ(kroConsole_ExecuteCommand("snd:other", "1"), KROCONSOLE_E_UNKNOWN);
    EXPECT_EQ(kroConsole_ExecuteCommand("sndvolume", "1"), KROCONSOLE_E_SYNTAX);
    EXPECT_EQ(kroConsole_ExecuteCommand(":volume", "1"), KROCONSOLE_E_SYNTAX);
    EXPECT_EQ(kroConsole_ExecuteCommand("snd:", "1"), KROCONSOLE_E_SYNTAX);
    EXPECT_STREQ(kroConsole_LastText(), "snd:"); /* what no one handles can still be seen */
    EXPECT_STREQ(kroConsole_LastArgument(), "1");
    EXPECT_EQ(kroConsole_ExecuteLine(""), KROCONSOLE_E_SYNTAX);
    EXPECT_EQ(kroConsole_RegisterCommand("s:d", "x", 0, Recorder, 1, 0, 0), KROCONSOLE_E_SYNTAX);
    EXPECT_EQ(kroConsole_RegisterCommand("snd", "x", 0, nullptr, 1, 0, 0), KROCONSOLE_E_SYNTAX);
    EXPECT_EQ(kroConsole_RegisterCommand(std::string(64, 'g').c_str(), "x", 0, Recorder, 1, 0, 0), KROCONSOLE_E_SYNTAX);
    EXPECT_TRUE(seen.empty());
}

TEST_F(Console, SecondRegistrationReplacesTheFirst) {
    kroConsole_RegisterCommand("snd", "volume", 1, Recorder, 7, 0, 0);
    kroConsole_RegisterCommand("SND", "volume", 2, Other, 8, 3, 4);
    EXPECT_EQ(kroConsole_ExecuteCommand("snd:volume", "1"), -100);
    kroConsole_CommandInfo info;
    ASSERT_EQ(kroConsole_GetCommand("snd", "VOLUME", &info), 0);
    EXPECT_EQ(info.commandId, 8u);
    EXPECT_EQ(info.minArgs, 2);
    EXPECT_EQ(info.flags, 3);
    EXPECT_EQ(info.reserved, 4);
    EXPECT_EQ(info.registrations, 2);
}

TEST(FileQuery, FilesDirectoriesAndAbsentPathsInEitherSeparator) {
    SoundDir files;
    files.Add("a.wav");
    const std::string file = files.Spec("a.wav"), dir = files.Dir();
    const struct {
        const char *what;
        std::string path;
        bool exists, directory;
    } cases[] = {
        {"file", file, true, false},
        {"file, backslashed", Backslashed(file), true, false},
        {"directory", dir, true, true},
        {"directory, backslashed", Backslashed(dir), true, true},
        {"absent file", files.Spec("b.wav"), false, false},
        {"absent, backslashed", Backslashed(files.Spec("b.wav")), false, false},
        {"empty", "", false, false},
        {"longer than 4095 characters", std::string(5000, 'x'), false, false},
    };
    for (const auto &c : cases) {
        const uint32_t a = kroGetFileAttributes(c.path.c_str());
        EXPECT_EQ(a != KROFILE_INVALID_ATTRIBUTES, c.exists) << c.what << ": " << c.path;
        if (c.exists) {
            EXPECT_EQ((a & KROFILE_ATTRIBUTE_DIRECTORY) != 0, c.directory) << c.what;
        }
    }
    EXPECT_EQ(kroGetFileAttributes(nullptr), KROFILE_INVALID_ATTRIBUTES);
}

/* What kind of thing is there: a regular file, a directory, or a FIFO or device, which
   nothing should open as a file. */
TEST(FileQuery, TellsRegularFilesFromDirectoriesAndDevices) {
#if defined(_WIN32)
    GTEST_SKIP() << "the system's own query answers on Windows";
#else
    SoundDir dir;
    dir.Add("a.wav");
    const std::string fifo = dir.Dir() + "/pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const uint32_t kinds = KROFILE_ATTRIBUTE_NORMAL | KROFILE_ATTRIBUTE_DIRECTORY | KROFILE_ATTRIBUTE_DEVICE;
    const struct {
        std::string path;
        uint32_t kind;
    } cases[] = {
        {dir.Spec("a.wav"), KROFILE_ATTRIBUTE_NORMAL},
        {dir.Dir(), KROFILE_ATTRIBUTE_DIRECTORY},
        {fifo, KROFILE_ATTRIBUTE_DEVICE},
        {"/dev/null", KROFILE_ATTRIBUTE_DEVICE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const uint32_t attributes = kroGetFileAttributes(c.path.c_str());
        ASSERT_NE(attributes, KROFILE_INVALID_ATTRIBUTES);
        EXPECT_EQ(attributes & kinds, c.kind);
    }
#endif
}

TEST(Tracker, JournalsCallsAndReportsWhatIsLive) {
    kroMemLeak_Reset();
    int a = 0, b = 0;
    EXPECT_EQ(kroMemLeak_Alloc(&a, "one.cpp", 10), 0);
    EXPECT_EQ(kroMemLeak_Alloc(&b, "two.cpp", 20), 0);
    EXPECT_EQ(kroMemLeak_Alloc(&a, "one.cpp", 11), -1); /* already live */
    EXPECT_EQ(kroMemLeak_AllocFailed(99, "three.cpp", 30), 0);
    EXPECT_EQ(kroMemLeak_Free(&a), 0);
    EXPECT_EQ(kroMemLeak_Free(&a), -1); /* not live any more */
    ASSERT_EQ(kroMemLeak_EventCount(), 6);
    kroMemLeak_Event e;
    ASSERT_EQ(kroMemLeak_GetEvent(3, &e), 0);
    EXPECT_EQ(e.kind, KROMEMLEAK_EVENT_ALLOC_FAILED);
    EXPECT_EQ(e.byteCount, 99u);
    EXPECT_STREQ(e.sourceFile, "three.cpp");
    EXPECT_EQ(kroMemLeak_GetEvent(6, &e), -1);
    ASSERT_EQ(kroMemLeak_LiveCount(), 1);
    ASSERT_EQ(kroMemLeak_GetLive(0, &e), 0);
    EXPECT_EQ(e.address, &b);
    EXPECT_EQ(e.line, 20);
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(kroMemLeak_ReportLeaks(out), 1);
    std::rewind(out);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_THAT(line, ::testing::HasSubstr("two.cpp:20"));
    std::fclose(out);
    kroMemLeak_Reset();
    EXPECT_EQ(kroMemLeak_LiveCount(), 0);
}

TEST(GlobalMemory, BlocksAreZeroedFixedAndFoundFromTheirAddress) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4096);
    ASSERT_NE(h, nullptr);
    unsigned char *p = static_cast<unsigned char *>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 4096);
    EXPECT_EQ(GlobalLock(h), p); /* the address stays while the block lives */
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_EQ(GlobalSize(h), 4096u);
    GlobalUnlock(h);
    GlobalUnlock(GlobalHandle(p));
    EXPECT_EQ(GlobalFree(GlobalHandle(p)), nullptr);
}

TEST(GlobalMemory, ForeignAndFreedHandlesAreRefused) {
#if defined(_WIN32)
    GTEST_SKIP() << "the system's own global memory answers for itself";
#else
    /* an address in the middle of a block, one on the stack and a freed handle are not blocks */
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    char *p = static_cast<char *>(GlobalLock(h));
    int local = 0;
    EXPECT_EQ(GlobalHandle(p + 16), nullptr);
    EXPECT_EQ(GlobalHandle(&local), nullptr);
    const long live = xwWinMem_LiveBlocks();
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(xwWinMem_LiveBlocks(), live - 1);
    EXPECT_EQ(GlobalFree(h), h); /* a second free is refused, not a use after free */
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalHandle(p), nullptr);
#endif
}

#if !defined(_WIN32)
long MinorFaults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

/* A zero-filled block of `bytes`, checked zero in every byte. */
unsigned char *ZeroedBlock(size_t bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    EXPECT_NE(h, nullptr);
    if (h == nullptr) return nullptr;
    unsigned char *p = static_cast<unsigned char *>(GlobalLock(h));
    const size_t nonZero = size_t(std::find_if(p, p + bytes, [](unsigned char c) { return c != 0; }) - p);
    EXPECT_EQ(nonZero, bytes) << "first byte not zero, of " << bytes;
    return p;
}

void Release(void *p) {
    GlobalUnlock(GlobalHandle(p));
    EXPECT_EQ(GlobalFree(GlobalHandle(p)), nullptr);
}
#endif

/* Large blocks come back filled with zeros whatever an earlier holder of their pages wrote:
   reused at a smaller size, grown in place, larger again. */
TEST(GlobalMemory, LargeBlocksAreZeroedWhateverTheirPagesHeldBefore) {
#if defined(_WIN32)
    GTEST_SKIP() << "it counts our global memory's kept blocks and page faults; Windows has its own";
#else
    unsigned char *anchor = ZeroedBlock(64); /* keeps a block live, so released ones are kept */
    const size_t sizes[] = {1 << 20, 600 * 1024, 1 << 20, (1 << 20) + 5000, 3 << 20, 200 * 1024};
    for (size_t bytes : sizes) {
        unsigned char *p = ZeroedBlock(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(GlobalSize(GlobalHandle(p)), bytes);
        std::memset(p, 0xAB, bytes);
        Release(p);
        EXPECT_GE(xwWinMem_KeptBlocks(), 1);
    }
    /* without the zero-fill flag a block is still a usable block of that size */
    HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE, 1 << 20);
    ASSERT_NE(raw, nullptr);
    std::memset(GlobalLock(raw), 1, 1 << 20);
    GlobalUnlock(raw);
    GlobalFree(raw);
    Release(anchor);
    EXPECT_EQ(xwWinMem_LiveBlocks(), 0);
    EXPECT_EQ(xwWinMem_KeptBlocks(), 0); /* all given back with the last block */
#endif
}

/* Grown as the registry grows its records: a block of ten more entries, the old entries
   copied, the old block released. Each page of the array is touched about twice in all,
   not once for every growth it takes part in. */
TEST(GlobalMemory, GrowingByCopyingTouchesEachPageAboutTwice) {
#if defined(_WIN32)
    GTEST_SKIP() << "it counts our global memory's kept blocks and page faults; Windows has its own";
#else
    constexpr size_t kEntry = 2056, kStep = 10, kGrowths = 200;
    unsigned char *anchor = ZeroedBlock(64);
    const long before = MinorFaults();
    unsigned char *array = nullptr;
    for (size_t g = 0; g < kGrowths; ++g) {
        const size_t old = g * kStep * kEntry, bytes = old + kStep * kEntry;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        ASSERT_NE(h, nullptr);
        unsigned char *block = static_cast<unsigned char *>(GlobalLock(h));
        ASSERT_EQ(block[old], 0);
        ASSERT_EQ(block[bytes - 1], 0);
        if (array != nullptr) {
            ASSERT_EQ(block[old - 1], 0);
            std::memcpy(block, array, old);
            Release(array);
        }
        std::memset(block + old, int(g & 0xFF), kStep * kEntry);
        array = block;
    }
    const long faults = MinorFaults() - before;
    const long pages = long(kGrowths * kStep * kEntry / 4096);
    for (size_t g = 0; g < kGrowths; ++g) ASSERT_EQ(array[g * kStep * kEntry], g & 0xFF) << g;
    Release(array);
    Release(anchor);
    EXPECT_LE(faults, 4 * pages) << "minor faults for an array of " << pages << " pages";
    EXPECT_EQ(xwWinMem_KeptBlocks(), 0);
#endif
}

} // namespace
