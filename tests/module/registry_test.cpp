/* Registry storage: growth of the four slot arrays by steps of ten through tracked global
   memory, the order of tracker calls, release at finalisation and failed growth. */
#include <algorithm>
#include "zorvTestSupport.h"

using namespace zorvtest;

namespace {

// Twenty-five names, s0.wav to s24.wav, are more than the tests register: the longest run stops at
// twenty, the end of the second step of ten.
class Registry : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        for (int i = 0; i < 25; ++i) files.Add("s" + std::to_string(i) + ".wav");
    }
    std::string SpecN(int i) { return files.Spec("s" + std::to_string(i) + ".wav"); }
    // File i must get id i + 1, so `from` has to equal the number of sounds already registered:
    // after RegisterRange(0, 11) the next range starts at 11. A failed ASSERT_EQ leaves only this
    // helper, and the calling test goes on.
    void RegisterRange(int from, int to) {
        for (int i = from; i < to; ++i) ASSERT_EQ(Register(SpecN(i)), i + 1);
    }
    // GlobalSize wants the memory handle, not the pointer the tracker reports, hence the step
    // through GlobalHandle. The block must still be live: once it is freed, its address leads to
    // no handle.
    static size_t BlockSize(void *address) { return size_t(GlobalSize(GlobalHandle(address))); }
};

/* Block sizes of the four arrays for room of `entries`: records, counts, handles, names. */
std::vector<size_t> ArraySizes(size_t entries) {
    // For ten entries that is 10 * 2056 = 20560 bytes of records, 40 of counts, ten pointers and
    // 2600 of names. Tests index the result by position, so this order must match the order in
    // which the module allocates.
    return {entries * sizeof(SoundRec_Struct), entries * sizeof(int32_t), entries * sizeof(void *),
            entries * 260};
}

TEST_F(Registry, FirstAppendAllocatesFourArraysOfTenInOrder) {
    // Called directly and not through Register, because the tracker events of this very call are
    // examined. Register must leave no events behind, or the tests that expect a count of zero
    // after RegisterRange would fail.
    kroZorvSound_RegisterSound(SpecN(0).c_str(), KROZORVSOUND_CLASS_3);
    auto events = TrackerEvents();
    ASSERT_EQ(events.size(), 4u);
    std::vector<size_t> sizes;
    std::vector<int> lines;
    for (const auto &e : events) {
        EXPECT_EQ(e.kind, KROMEMLEAK_EVENT_ALLOC);
        EXPECT_STREQ(e.sourceFile, "registry.cpp");
        sizes.push_back(BlockSize(e.address));
        lines.push_back(e.line);
    }
    EXPECT_EQ(sizes, ArraySizes(10));
    // The literals pin the record size at 2056 bytes and the name size at 260. ArraySizes uses
    // sizeof for the records and would silently follow a change of the structure.
    EXPECT_EQ(sizes[0], 20560u);
    EXPECT_EQ(sizes[3], 2600u);
    /* four distinct allocation sites */
    std::sort(lines.begin(), lines.end());
    // std::unique drops only equal neighbours, which is why the lines are sorted first. It returns
    // end() exactly when no line occurred twice.
    EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(kroMemLeak_LiveCount(), 4);
}

TEST_F(Registry, AppendsTwoToTenAllocateNothing) {
    RegisterRange(0, 1);
    RegisterRange(1, 10);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
}

TEST_F(Registry, EleventhAppendGrowsEachArrayThenReleasesItsOldBlock) {
    RegisterRange(0, 10);
    std::vector<void *> old;
    // The live list is taken to be in allocation order, so old[0] to old[3] are records, counts,
    // handles and names, matching index a in the loop below.
    for (int32_t i = 0; i < 4; ++i) {
        kroMemLeak_Event e;
        ASSERT_EQ(kroMemLeak_GetLive(i, &e), 0);
        old.push_back(e.address);
    }
    // Kept for its address only. After the next registration the block behind it has been freed,
    // so it may be compared but not read.
    const SoundRec_Struct *tenth = kroZorvSound_GetSoundRec(9);
    ASSERT_EQ(kroZorvSound_RegisterSound(SpecN(10).c_str(), KROZORVSOUND_CLASS_3), 11);
    auto events = TrackerEvents();
    ASSERT_EQ(events.size(), 8u);
    const auto sizes = ArraySizes(20);
    // Events come in pairs, the new block and then the old one: 0 and 1 for records, 2 and 3 for
    // counts, 4 and 5 for handles, 6 and 7 for names. Because each new block is obtained while the
    // old one is still held, the two addresses must differ.
    for (size_t a = 0; a < 4; ++a) {
        EXPECT_EQ(events[2 * a].kind, KROMEMLEAK_EVENT_ALLOC);
        EXPECT_EQ(BlockSize(events[2 * a].address), sizes[a]) << "array " << a;
        EXPECT_EQ(events[2 * a + 1].kind, KROMEMLEAK_EVENT_FREE);
        EXPECT_EQ(events[2 * a + 1].address, old[a]) << "array " << a;
    }
    /* the records moved: a pointer taken at ten records is stale, the entries were copied */
    EXPECT_NE(kroZorvSound_GetSoundRec(9), tenth);
    for (int i = 0; i < 11; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->fileName, SpecN(i));
        EXPECT_EQ(rec->slotIndex, i);
        // The number in the name is the id, padded to three digits: index 8 gives ZorvSound009 and
        // index 9 gives ZorvSound010.
        EXPECT_EQ(rec->soundName, "ZorvSound0" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1));
    }
}

TEST_F(Registry, PointerTakenAtElevenStaysValidUntilTwenty) {
    RegisterRange(0, 11);
    // Taken after the eleventh append has made room for twenty. Ids 12 to 20 fill that room, so
    // the records need not move.
    const SoundRec_Struct *first = kroZorvSound_GetSoundRec(0);
    RegisterRange(11, 20);
    EXPECT_EQ(kroZorvSound_GetSoundRec(0), first);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
}

TEST_F(Registry, ReleaseFreesHandlesRecordsCountsNamesInThatOrder) {
    RegisterRange(0, 11);
    std::vector<void *> live;
    for (int32_t i = 0; i < kroMemLeak_LiveCount(); ++i) {
        kroMemLeak_Event e;
        kroMemLeak_GetLive(i, &e);
        live.push_back(e.address); /* records, counts, handles, names */
    }
    ASSERT_EQ(live.size(), 4u);
    kroMemLeak_ClearEvents();
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    auto events = TrackerEvents();
    ASSERT_EQ(events.size(), 4u);
    for (const auto &e : events) EXPECT_EQ(e.kind, KROMEMLEAK_EVENT_FREE);
    // The indices into live follow allocation order while the events follow release order, so 2,
    // 0, 1, 3 stands for handles, records, counts, names.
    EXPECT_EQ(events[0].address, live[2]);
    EXPECT_EQ(events[1].address, live[0]);
    EXPECT_EQ(events[2].address, live[1]);
    EXPECT_EQ(events[3].address, live[3]);
    EXPECT_EQ(kroMemLeak_LiveCount(), 0);
}

TEST_F(Registry, EmptyRegistryReleasesNothing) {
    // Initialising alone takes no tracked memory, so with no sound registered there is no block to
    // give back.
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    kroZorvSound_RegisterSound(SpecN(0).c_str(), KROZORVSOUND_CLASS_3);
    EXPECT_EQ(kroMemLeak_EventCount(), 4); /* an append after release is a first append */
}

TEST_F(Registry, AppendedSlotHoldsRecordCountOneAndHandle) {
    RegisterRange(0, 1);
    const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->fileName, SpecN(0));
    EXPECT_STREQ(rec->soundName, "ZorvSound001");
    EXPECT_EQ(rec->slotIndex, 0);
    EXPECT_EQ(rec->soundClass, 3);
    /* count 1: one release deletes the engine sound */
    kroZorvSound_UnregisterSound(1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"DeleteSound(#ZorvSound001)"});
}

/* Fails the n-th allocation of the next registration: the first append makes four. */
class FailedGrowth : public Registry, public ::testing::WithParamInterface<int> {};

TEST_P(FailedGrowth, FirstAppendThatCannotGrowAppendsNothingAndDeletesTheSound) {
    ZORV_NEED_FAILURE_INJECTION();
    // The parameter counts allocations from 1 and the arrays from 0: parameter 3 means that
    // records and counts succeed and the handles, array 2, fail.
    const size_t failing = size_t(GetParam() - 1); /* records, counts, handles, names */
    FailNthAlloc(GetParam());
    EXPECT_EQ(kroZorvSound_RegisterSound(SpecN(0).c_str(), KROZORVSOUND_CLASS_3), KROZORVSOUND_E_FAIL);
    const auto calls = Calls();
    // The engine sound is created before the arrays grow, so a failed growth has to delete it
    // again as the last engine call.
    EXPECT_EQ(calls.back(), "DeleteSound(#ZorvSound001)");
    EXPECT_EQ(xwRec_LiveSounds(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    EXPECT_EQ(kroZorvSound_GetSoundRec(0), nullptr);

    /* the arrays before it, the failure, then each block got is given back, in the order
       of a release: handles, records, counts */
    auto events = TrackerEvents();
    // With parameter 3, two blocks are obtained, one attempt fails and two blocks are freed: 2 * 2
    // + 1 = 5 events. With parameter 1 only the failure is recorded.
    ASSERT_EQ(events.size(), 2 * failing + 1);
    for (size_t a = 0; a < failing; ++a) EXPECT_EQ(events[a].kind, KROMEMLEAK_EVENT_ALLOC) << "array " << a;
    const kroMemLeak_Event &failed = events[failing];
    EXPECT_EQ(failed.kind, KROMEMLEAK_EVENT_ALLOC_FAILED);
    // A failed attempt leaves no block to measure, so the size asked for is read from the event
    // itself.
    EXPECT_EQ(failed.byteCount, ArraySizes(10)[failing]);
    EXPECT_STREQ(failed.sourceFile, "registry.cpp");
    EXPECT_GT(failed.line, 0);
    std::vector<void *> expectedFrees, frees;
    // The names array is absent because it is allocated last: if it fails it was never obtained,
    // and nothing after it can fail. Parameter 4 expects arrays 2, 0, 1 and parameter 2 only array
    // 0.
    for (size_t a : {2u, 0u, 1u})
        if (a < failing) expectedFrees.push_back(events[a].address);
    for (size_t i = failing + 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, KROMEMLEAK_EVENT_FREE);
        frees.push_back(events[i].address);
    }
    EXPECT_EQ(frees, expectedFrees);
    EXPECT_EQ(kroMemLeak_LiveCount(), 0);
    EXPECT_EQ(LiveGlobalBlocks(), 0);

    /* the next registration is a first append: whole, the same id and name, four
       allocations and no release */
    xwRec_ClearCalls();
    kroMemLeak_ClearEvents();
    // Id 1 is handed out again, so the failed attempt used up no slot. The injected failure
    // applies once and does not reach these four allocations.
    EXPECT_EQ(kroZorvSound_RegisterSound(SpecN(0).c_str(), KROZORVSOUND_CLASS_3), 1);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound001)");
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 1);
    events = TrackerEvents();
    ASSERT_EQ(events.size(), 4u);
    for (size_t a = 0; a < 4; ++a) {
        EXPECT_EQ(events[a].kind, KROMEMLEAK_EVENT_ALLOC) << "array " << a;
        EXPECT_EQ(BlockSize(events[a].address), ArraySizes(10)[a]) << "array " << a;
    }
    /* finalising releases exactly those four */
    kroMemLeak_ClearEvents();
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    EXPECT_EQ(kroMemLeak_EventCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(EachArray, FailedGrowth, ::testing::Values(1, 2, 3, 4));

TEST_F(Registry, FailedRecordGrowthAtTenKeepsTheTenSlots) {
    ZORV_NEED_FAILURE_INJECTION();
    RegisterRange(0, 10);
    // The first allocation of the eleventh append is the larger records block. The old one is
    // released only after its replacement exists, so failing here leaves the ten records
    // untouched.
    FailNthAlloc(1);
    EXPECT_EQ(kroZorvSound_RegisterSound(SpecN(10).c_str(), KROZORVSOUND_CLASS_3), KROZORVSOUND_E_FAIL);
    auto events = TrackerEvents();
    // A single event means that growth stopped at the failure: no other array was tried and
    // nothing was freed.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, KROMEMLEAK_EVENT_ALLOC_FAILED);
    EXPECT_EQ(events[0].byteCount, 20u * 2056u);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kroZorvSound_GetSoundRec(i)->fileName, SpecN(i));
    // The retry gets the id the failed attempt would have had and grows the arrays from ten to
    // twenty.
    EXPECT_EQ(Register(SpecN(10)), 11);
    EXPECT_EQ(Register(SpecN(0)), 1); /* repeat of a live slot still found */
}

} // namespace
