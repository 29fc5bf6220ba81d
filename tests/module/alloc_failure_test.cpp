/* Allocation-failure injection: one scenario of registrations, placements, releases and
   re-creations, run once per allocation it makes with exactly that allocation failing. */
#include <map>
#include "zorvTestSupport.h"

namespace {

using namespace zorvtest;

constexpr int kRegistrations = 26; /* 25 before the placements, one after */
constexpr int kPlacements = 6;     /* the sixth append needs the registry's fourth growth */

struct Outcome {
    int allocations = 0; /* allocations attempted, the failed one included */
    int failures = 0;    /* failures the tracker was told of */
};

class AllocFailure : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        for (int i = 0; i < kRegistrations; ++i) files.Add("s" + std::to_string(i) + ".wav");
    }
    void TearDown() override {
        FailNthAlloc(0);
        ModuleTest::TearDown();
    }

    /* Back to a freshly initialised module with empty journals. */
    void Restart() {
        kroZorvSound_Finalize();
        xwRec_Reset();
        kroMemLeak_Reset();
        ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
        ids.clear();
        kroMemLeak_ClearEvents();
    }

    std::string Spec(int i) const { return files.Spec("s" + std::to_string(i) + ".wav"); }

    int FailuresSince(int32_t event) const {
        int n = 0;
        for (size_t i = size_t(event); i < TrackerEvents().size(); ++i)
            if (TrackerEvents()[i].kind == KROMEMLEAK_EVENT_ALLOC_FAILED) ++n;
        return n;
    }

    /* Counts agree after every step: the record count is the slot count, every tracked
       block is a live global-memory block, and the registry holds its four arrays or, while
       it is empty, none. */
    void ExpectConsistent() {
        const int n = kroZorvSound_GetNumSounds();
        EXPECT_EQ(kroZorvSound_GetSoundRec(n), nullptr);
        if (n > 0) {
            EXPECT_NE(kroZorvSound_GetSoundRec(n - 1), nullptr);
        }
        EXPECT_EQ(long(kroMemLeak_LiveCount()), LiveGlobalBlocks());
        EXPECT_EQ(kroMemLeak_LiveCount(), n > 0 ? 4 : 0) << "tracked blocks of a registry of " << n;
    }

    /* The failure the tracker got: a growth block of one of the four arrays, for room of ten
       entries more than the count at the time, reported with the module's file and line. */
    void ExpectReportedGrowth(int32_t fromEvent, int count) {
        const auto events = TrackerEvents();
        for (size_t i = size_t(fromEvent); i < events.size(); ++i) {
            if (events[i].kind != KROMEMLEAK_EVENT_ALLOC_FAILED) continue;
            const uint32_t room = uint32_t(count + 10);
            EXPECT_THAT(events[i].byteCount, ::testing::AnyOf(room * 2056u, room * 4u, room * uint32_t(sizeof(void *)),
                                                              room * 260u));
            EXPECT_STRNE(events[i].sourceFile, "");
            EXPECT_GT(events[i].line, 0);
        }
    }

    /* A registration: its expected id, or 0x80004005 with nothing appended and its engine
       sound deleted when its append is the one that cannot get memory. A failed one is
       registered again, which then succeeds as the next new id. */
    void RegisterStep(int i) {
        const std::string spec = Spec(i);
        const int n = kroZorvSound_GetNumSounds();
        const int32_t events = kroMemLeak_EventCount();
        const int32_t calls = xwRec_CallCount();
        const auto known = ids.find(spec);
        const int r = kroZorvSound_RegisterSound(spec.c_str(), KROZORVSOUND_CLASS(3));
        if (FailuresSince(events) > 0) {
            ExpectReportedGrowth(events, n);
            EXPECT_EQ(r, KROZORVSOUND_E_FAIL) << spec;
            EXPECT_EQ(kroZorvSound_GetNumSounds(), n);
            std::string made;
            for (int32_t c = calls; c < xwRec_CallCount(); ++c)
                if (std::string(CallAt(c).function) == "FindSound") made = CallAt(c).text[0];
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(xwRec_FormatCall(xwRec_CallCount() - 1), "DeleteSound(#" + made + ")");
            EXPECT_EQ(xwRec_HandleOf(made.c_str()), nullptr) << "the failed registration's sound lives on";
            ExpectConsistent();
            RegisterStep(i);
            return;
        }
        const int expected = known != ids.end() ? known->second : n + 1;
        EXPECT_EQ(r, expected) << spec;
        ids[spec] = r;
        ExpectConsistent();
    }

    void ReleaseStep(int i) {
        kroZorvSound_UnregisterSound(ids.at(Spec(i)));
        ExpectConsistent();
    }

    /* A placement at position 0 of a record no slot holds: an append, then the exchange that
       brings it to 0. When the append cannot get memory, nothing changes. */
    void PlaceStep(int k) {
        SoundRec_Struct rec;
        std::memset(&rec, 0, sizeof rec);
        std::snprintf(rec.fileName, sizeof rec.fileName, "placed/p%d.wav", k);
        std::snprintf(rec.soundName, sizeof rec.soundName, "Placed%d", k);
        rec.slotIndex = 0;
        rec.soundClass = 4;
        const int n = kroZorvSound_GetNumSounds();
        std::vector<SoundRec_Struct> before(kroZorvSound_GetSoundRec(0), kroZorvSound_GetSoundRec(0) + n);
        const int32_t events = kroMemLeak_EventCount();
        kroZorvSound_SetSoundRec(0, &rec);
        if (FailuresSince(events) > 0) {
            ExpectReportedGrowth(events, n);
            ASSERT_EQ(kroZorvSound_GetNumSounds(), n);
            EXPECT_EQ(std::memcmp(before.data(), kroZorvSound_GetSoundRec(0), n * sizeof rec), 0)
                << "a placement whose append failed changed the records";
            ExpectConsistent();
            PlaceStep(k);
            return;
        }
        EXPECT_EQ(kroZorvSound_GetNumSounds(), n + 1);
        EXPECT_EQ(std::memcmp(kroZorvSound_GetSoundRec(0), &rec, sizeof rec), 0);
        ExpectConsistent();
    }

    Outcome Run() {
        for (int i = 0; i < 25; ++i) RegisterStep(i);
        RegisterStep(3);                 /* a repeat: count 2 */
        ReleaseStep(3);
        ReleaseStep(3);                  /* count 0: its engine sound is deleted */
        RegisterStep(3);                 /* re-created in its old slot */
        ReleaseStep(7);                  /* released and left released */
        for (int k = 0; k < kPlacements; ++k) PlaceStep(k);
        RegisterStep(25);

        /* Every live slot has its engine sound and no other engine sound is live. */
        int liveSlots = 0;
        for (int i = 0; i < kRegistrations; ++i) liveSlots += i == 7 ? 0 : 1;
        EXPECT_EQ(xwRec_LiveSounds(), liveSlots);
        EXPECT_EQ(kroZorvSound_GetNumSounds(), kRegistrations + kPlacements);

        Outcome out;
        for (const auto &e : TrackerEvents()) {
            if (e.kind == KROMEMLEAK_EVENT_ALLOC || e.kind == KROMEMLEAK_EVENT_ALLOC_FAILED) ++out.allocations;
            if (e.kind == KROMEMLEAK_EVENT_ALLOC_FAILED) ++out.failures;
        }
        EXPECT_EQ(kroZorvSound_Finalize(), 0);
        EXPECT_EQ(kroMemLeak_LiveCount(), 0) << "tracked blocks left after finalisation";
        EXPECT_EQ(LiveGlobalBlocks(), 0) << "global memory left after finalisation";
        EXPECT_EQ(xwRec_LiveSounds(), 0) << "engine sounds left after finalisation";
        return out;
    }

    std::map<std::string, int> ids;
};

TEST_F(AllocFailure, EveryAllocationOfTheScenarioFailingInTurn) {
    ZORV_NEED_FAILURE_INJECTION();
    Restart();
    const Outcome clean = Run();
    ASSERT_EQ(clean.failures, 0);
    /* four growths of the four arrays: at 0, 10, 20 and 30 slots */
    ASSERT_EQ(clean.allocations, 16);

    for (int n = 1; n <= clean.allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        Restart();
        FailNthAlloc(n);
        const Outcome failed = Run();
        EXPECT_EQ(failed.failures, 1);
        /* the retry makes up for the failed allocation and repeats the growth it belonged to */
        EXPECT_GE(failed.allocations, clean.allocations + 1);
        if (HasFailure()) break;
    }
}


} // namespace
