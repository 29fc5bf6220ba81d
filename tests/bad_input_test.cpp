/* Inputs outside the interface's contract: ids, positions and classes out of range, null and
   degenerate pointers and vectors, unterminated or overlong record fields, records that lie
   inside the registry. Each is refused or handled without touching memory it does not own. */
#include <cfloat>
#include <climits>
#include <cmath>
#include <type_traits>
#include "zorvTestSupport.h"

namespace {

using namespace zorvtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class BadInput : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        files.Add("a.wav");
        files.Add("b.wav");
    }
    std::vector<SoundRec_Struct> Records() {
        const int n = kroZorvSound_GetNumSounds();
        return n == 0 ? std::vector<SoundRec_Struct>{}
                      : std::vector<SoundRec_Struct>(kroZorvSound_GetSoundRec(0), kroZorvSound_GetSoundRec(0) + n);
    }
    static bool Same(const std::vector<SoundRec_Struct> &a, const std::vector<SoundRec_Struct> &b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    }
    SoundRec_Struct Record(const std::string &fileName, const std::string &soundName, int slotIndex, int soundClass) {
        SoundRec_Struct r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.fileName, fileName.data(), std::min(fileName.size(), sizeof r.fileName));
        std::memcpy(r.soundName, soundName.data(), std::min(soundName.size(), sizeof r.soundName));
        r.slotIndex = slotIndex;
        r.soundClass = soundClass;
        return r;
    }
};

/* A C caller may pass any 32-bit value as the class; the type must hold it for the module to
   read it and refuse it (with the type spanning only 0 to 2^31 - 1, reading -1 is undefined). */
TEST_F(BadInput, ClassTypeHoldsEverySigned32BitValue) {
    EXPECT_TRUE(std::is_signed<std::underlying_type<KROZORVSOUND_CLASS>::type>::value);
    EXPECT_EQ(sizeof(KROZORVSOUND_CLASS), 4u);
    for (int32_t c : {-1, -16, INT32_MIN, 16, INT32_MAX}) {
        EXPECT_EQ(kroZorvSound_RegisterSound(files.Spec("a.wav").c_str(), KROZORVSOUND_CLASS(c)), 0) << c;
    }
    EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(BadInput, IdsOutsideTheSlotsReachNoEngine) {
    Register(files.Spec("a.wav"));
    const float position[3] = {12, 24, 36};
    for (int id : {0, -1, 2, INT_MIN, INT_MAX}) {
        kroZorvSound_LoadSound(id);
        kroZorvSound_UnloadSound(id);
        kroZorvSound_PlaySound(id, position);
        kroZorvSound_PlaySound(id, nullptr);
        kroZorvSound_SetSoundMinMaxDistances(id, 30, 30);
        EXPECT_EQ(kroZorvSound_QueryStream(id, 0), nullptr) << id;
        kroZorvSound_UnregisterSound(id);
        EXPECT_EQ(kroZorvSound_IsSoundLocal(id), 0) << id;
        EXPECT_THAT(Calls(), IsEmpty()) << id;
    }
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 1);
}

TEST_F(BadInput, NullStreamsAndPositionsReachNoEngine) {
    int token = 0;
    void *stream = &token;
    kroZorvSound_PlayStream(nullptr);
    kroZorvSound_StopStream(nullptr);
    kroZorvSound_PauseStream(nullptr);
    kroZorvSound_ResumeStream(nullptr);
    kroZorvSound_SetStreamVolume(nullptr, 5);
    kroZorvSound_ReleaseStream(nullptr);
    kroZorvSound_SetStreamPosition(stream, nullptr);
    kroZorvSound_SetStreamVelocity(nullptr, nullptr);
    EXPECT_THAT(Calls(), IsEmpty());
}

TEST_F(BadInput, ListenerWithANullVectorOnlyUpdatesTheEngine) {
    const float v[3] = {1, 2, 3};
    kroZorvSound_Update(nullptr, v, v);
    kroZorvSound_Update(v, nullptr, v);
    kroZorvSound_Update(v, v, nullptr);
    EXPECT_THAT(Calls(), ElementsAre("Update()", "Update()", "Update()"));
}

/* What normalisation makes of vectors without a direction, and of extreme ones. */
TEST_F(BadInput, DegenerateOrientationsReachTheEngineFinite) {
    const float inf = INFINITY, nan = NAN, tiny = FLT_TRUE_MIN, big = FLT_MAX;
    const struct {
        const char *why;
        float in[3];
        float out[3];
    } cases[] = {
        {"zero length", {0, 0, 0}, {0, 0, 0}},
        {"negative zero", {-0.0f, 0, -0.0f}, {0, 0, 0}},
        {"not a number", {nan, 1, 0}, {0, 0, 0}},
        {"infinite", {inf, 0, 0}, {0, 0, 0}},
        {"largest floats", {big, 0, 0}, {1, 0, 0}},
        {"smallest float", {0, tiny, 0}, {0, 1, 0}},
    };
    const float position[3] = {0, 0, 0};
    for (const auto &c : cases) {
        xwRec_ClearCalls();
        kroZorvSound_Update(position, c.in, c.in);
        ASSERT_EQ(xwRec_CallCount(), 2) << c.why;
        const xwRec_Call ears = CallAt(0);
        for (int v = 1; v <= 2; ++v) {
            EXPECT_EQ(Bits(ears.vec[v].x), Bits(c.out[0])) << c.why;
            EXPECT_EQ(Bits(ears.vec[v].y), Bits(c.out[1])) << c.why;
            EXPECT_EQ(Bits(ears.vec[v].z), Bits(c.out[2])) << c.why;
        }
    }
}

TEST_F(BadInput, PlacementsOutsideTheContractChangeNothing) {
    SoundRec_Struct unchanged[1];
    kroZorvSound_SetSoundRec(0, &(unchanged[0] = Record("x/new.wav", "N", 0, 3)));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0) << "a placement on an empty registry";

    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    const std::vector<SoundRec_Struct> before = Records();
    SoundRec_Struct noFileNul = Record("", "N", 0, 3);
    std::memset(noFileNul.fileName, 'f', sizeof noFileNul.fileName);
    SoundRec_Struct longSoundName = Record(files.Spec("a.wav"), std::string(300, 's'), 0, 3);
    const SoundRec_Struct good = Record("x/new.wav", "N", 0, 3);
    const struct {
        const char *why;
        int position;
        SoundRec_Struct record;
        bool null;
    } cases[] = {
        {"position -1", -1, good, false},
        {"position at the count", 2, good, false},
        {"largest position", INT_MAX, good, false},
        {"smallest position", INT_MIN, good, false},
        {"null record", 0, good, true},
        {"fileName without NUL", 0, noFileNul, false},
        {"soundName without NUL in 256", 0, longSoundName, false},
        {"class 16", 0, Record("x/new.wav", "N", 0, 16), false},
        {"class -1", 0, Record("x/new.wav", "N", 0, -1), false},
    };
    for (const auto &c : cases) {
        kroZorvSound_SetSoundRec(c.position, c.null ? nullptr : &c.record);
        EXPECT_TRUE(Same(before, Records())) << c.why;
    }
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    EXPECT_THAT(Calls(), IsEmpty());
}

/* A record pointer into the registry is placed as a copy of it would be, and the call ends. */
TEST_F(BadInput, RecordInsideTheRegistryIsPlacedAsItsCopy) {
    for (const char *name : {"a.wav", "b.wav"}) Register(files.Spec(name));
    files.Add("c.wav");
    Register(files.Spec("c.wav"));
    const SoundRec_Struct copy = *kroZorvSound_GetSoundRec(2);
    kroZorvSound_SetSoundRec(0, kroZorvSound_GetSoundRec(2));
    EXPECT_EQ(std::memcmp(kroZorvSound_GetSoundRec(0), &copy, sizeof copy), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 3);
    /* the record that was at 0 took position 2 with its own file name */
    EXPECT_EQ(std::string(kroZorvSound_GetSoundRec(2)->fileName), files.Spec("a.wav"));
}

/* Fields written through the module's own pointers are read only within their bounds. */
TEST_F(BadInput, UnterminatedFieldsInTheRegistryAreReadWithinTheirBounds) {
    const int a = Register(files.Spec("a.wav"));
    SoundRec_Struct *rec = kroZorvSound_GetSoundRec(0);
    std::memset(rec->fileName, 'f', sizeof rec->fileName);
    std::memset(rec->soundName, 's', sizeof rec->soundName);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(files.Spec("a.wav").c_str()), nullptr);
    /* a full field reads as its 1024 bytes, and no further */
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(std::string(1024, 'f').c_str()), rec);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(std::string(1025, 'f').c_str()), nullptr);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(a), 1);
    EXPECT_EQ(Register(files.Spec("b.wav")), 2);
    const SoundRec_Struct placed = Record(files.Spec("a.wav"), "Placed", 0, 3);
    kroZorvSound_SetSoundRec(0, &placed);
    EXPECT_EQ(std::memcmp(kroZorvSound_GetSoundRec(0), &placed, sizeof placed), 0);
}

/* A class outside 0 to 15 written into a record reaches a slot name entry through an
   exchange: the positional query answers 0 and loading logs in without a preset. */
TEST_F(BadInput, ClassWithoutPresetInASlotAppliesNone) {
    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    kroZorvSound_GetSoundRec(0)->soundClass = 99;
    const SoundRec_Struct b = *kroZorvSound_GetSoundRec(1);
    kroZorvSound_SetSoundRec(0, &b); /* exchanges positions 0 and 1, then copies b over 0 */
    ASSERT_EQ(kroZorvSound_GetSoundRec(1)->soundClass, 99);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(1), 0);
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(2);
    ASSERT_EQ(xwRec_CallCount(), 1);
    EXPECT_STREQ(CallAt(0).function, "LoginSound");
}

} // namespace
