/* Loading, unloading and playing by sound id, and distances: engine call orders, the id
   range, the switch, released slots and the exact bits of scaled positions and distances. */
#include "zorvTestSupport.h"

using namespace zorvtest;
using ::testing::ElementsAre;

namespace {

// Drives the calls that take a sound id and compares what reaches the recording engine, call by
// call. SetUp gives each test two slots, id 1 for a.wav and id 2 for b.wav; an id is one more than
// the record's position, so id 1 belongs to GetSoundRec(0). The expected lists hold no
// registration calls, so SetUp has to leave the call list empty. Calls pile up until
// xwRec_ClearCalls, which is why a test with several steps clears the list between them.
class Playback : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        files.Add("a.wav");
        files.Add("b.wav");
        // The order of these two lines fixes the ids. The classes differ so that the presets can
        // be told apart: a load shows distances 30 and 100 for class 3, 30 and 800 for class 8.
        Register(files.Spec("a.wav"), 3);
        Register(files.Spec("b.wav"), 8);
    }
};

TEST_F(Playback, LoadLogsInThenAppliesFrequencyAndUnscaledDistancesByName) {
    kroZorvSound_LoadSound(2);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(#ZorvSound002)", "SetFrequency(ZorvSound002, 100)",
                                     "SetDistances(ZorvSound002, 30, 800)"));
    xwRec_ClearCalls();
    xwRec_SetStatus(-1); /* a failed login still gets its presets */
    kroZorvSound_LoadSound(1);
    kroZorvSound_LoadSound(1); /* forwarded as often as asked */
    // Two loads of three calls each make six. Index 2 is the SetDistances of the first load, made
    // although its login had failed.
    EXPECT_EQ(xwRec_CallCount(), 6);
    EXPECT_EQ(Calls()[2], "SetDistances(ZorvSound001, 30, 100)");
}

TEST_F(Playback, LoadHandsTheEngineACopyOfTheSlotName) {
    kroZorvSound_LoadSound(1);
    /* the text the engine gets is the slot's name, in the call's own buffer: not a pointer
       into any registry block (the four live tracked blocks) */
    const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(0);
    ASSERT_EQ(kroMemLeak_LiveCount(), 4);
    // Calls 1 and 2 are SetFrequency and SetDistances, the two that take the name; call 0,
    // LoginSound, takes the handle instead.
    for (int32_t call : {1, 2}) {
        xwRec_Call c = CallAt(call);
        EXPECT_STREQ(c.text[0], rec->soundName);
        const uintptr_t text = reinterpret_cast<uintptr_t>(c.textPtr[0]);
        for (int32_t b = 0; b < 4; ++b) {
            kroMemLeak_Event block;
            ASSERT_EQ(kroMemLeak_GetLive(b, &block), 0);
            const uintptr_t start = reinterpret_cast<uintptr_t>(block.address);
            const uintptr_t end = start + GlobalSize(GlobalHandle(block.address));
            EXPECT_FALSE(text >= start && text < end) << "call " << call << " names a text inside block " << b;
        }
    }
}

TEST_F(Playback, PlayWithPositionScalesItIntoEngineUnits) {
    const float world[3] = {12.0f, -24.0f, 36.0f};
    kroZorvSound_PlaySound(1, world);
    EXPECT_THAT(Calls(), ElementsAre("PlaySound(#ZorvSound001, (1, -2, 3), -1)"));
    EXPECT_EQ(world[0], 12.0f);
    EXPECT_EQ(world[1], -24.0f);
    EXPECT_EQ(world[2], 36.0f);
}

TEST_F(Playback, ScalingIsOneSinglePrecisionMultiplication) {
    // The float nearest to 1/12, built from its bits so that no literal is rounded on the way. A
    // division by 12 could end in a different last bit than this product, and the comparisons
    // below are bit for bit.
    const float scale = [] { uint32_t b = 0x3DAAAAABu; float f; std::memcpy(&f, &b, 4); return f; }();
    const float world[3] = {1.0f, 7.3f, -1e30f};
    kroZorvSound_PlaySound(1, world);
    xwRec_Call c = CallAt(0);
    ASSERT_TRUE(c.hasVec[0]);
    EXPECT_EQ(Bits(c.vec[0].x), 0x3DAAAAABu);
    EXPECT_EQ(Bits(c.vec[0].y), Bits(world[1] * scale));
    EXPECT_EQ(Bits(c.vec[0].z), Bits(world[2] * scale));
}

TEST_F(Playback, PlayWithoutPositionBracketsTheCallWith3DOffAndOn) {
    // A null position means a sound without a place. The second Enable3DPlay has to follow the
    // play, or later positioned sounds would start with 3D off.
    kroZorvSound_PlaySound(2, nullptr);
    EXPECT_THAT(Calls(), ElementsAre("Enable3DPlay(0)", "PlaySound(#ZorvSound002, null, -1)", "Enable3DPlay(1)"));
}

TEST_F(Playback, UnloadLogsOut) {
    kroZorvSound_UnloadSound(2);
    EXPECT_THAT(Calls(), ElementsAre("LogoutSound(#ZorvSound002)"));
}

TEST_F(Playback, DistancesScaleMinimumByATwelfthAndMaximumByAThird) {
    // Equal arguments show the two factors apart: 30 gives 30/12 = 2.5 and 30/3 = 10, and 120
    // gives 10 and 40.
    kroZorvSound_SetSoundMinMaxDistances(1, 30.0f, 30.0f);
    kroZorvSound_SetSoundMinMaxDistances(2, 120.0f, 120.0f);
    EXPECT_THAT(Calls(), ElementsAre("SetSoundMinMaxDistances(#ZorvSound001, 2.5, 10)",
                                     "SetSoundMinMaxDistances(#ZorvSound002, 10, 40)"));
    xwRec_ClearCalls();
    kroZorvSound_SetSoundMinMaxDistances(1, 1.0f, 1.0f);
    xwRec_Call c = CallAt(0);
    // With 1.0 as input the product is the factor itself, so these are the bits of 1/12 and 1/3 as
    // floats.
    EXPECT_EQ(Bits(c.floats[0]), 0x3DAAAAABu);
    EXPECT_EQ(Bits(c.floats[1]), 0x3EAAAAABu);
}

TEST_F(Playback, IdsOutsideTheSlotsReachNothing) {
    const float v[3] = {0, 0, 0};
    // Two slots make 1 and 2 the valid ids, so 0 and 3 lie just outside. INT32_MIN is here because
    // taking 1 from it to get a position would overflow.
    for (int id : {0, -1, 3, INT32_MIN, INT32_MAX}) {
        kroZorvSound_LoadSound(id);
        kroZorvSound_UnloadSound(id);
        kroZorvSound_PlaySound(id, v);
        kroZorvSound_PlaySound(id, nullptr);
        kroZorvSound_SetSoundMinMaxDistances(id, 1.0f, 2.0f);
        EXPECT_TRUE(Calls().empty()) << id;
    }
    kroZorvSound_UnloadSound(2); /* the slot count itself is the last slot */
    EXPECT_THAT(Calls(), ElementsAre("LogoutSound(#ZorvSound002)"));
}

TEST_F(Playback, SwitchOffGatesLoadAndPlayOnly) {
    SetSwitch("0");
    const float v[3] = {12, 0, 0};
    kroZorvSound_LoadSound(1);
    kroZorvSound_PlaySound(1, v);
    kroZorvSound_PlaySound(1, nullptr);
    EXPECT_TRUE(Calls().empty());
    kroZorvSound_UnloadSound(1);
    // 12/12 and 3/3 both give 1, so the factors still apply while the switch is off.
    kroZorvSound_SetSoundMinMaxDistances(1, 12.0f, 3.0f);
    EXPECT_THAT(Calls(), ElementsAre("LogoutSound(#ZorvSound001)", "SetSoundMinMaxDistances(#ZorvSound001, 1, 1)"));
    SetSwitch("-4"); /* any non-zero value is on */
    xwRec_ClearCalls();
    kroZorvSound_PlaySound(1, v);
    EXPECT_THAT(Calls(), ElementsAre("PlaySound(#ZorvSound001, (1, 0, 0), -1)"));
}

TEST_F(Playback, ReleasedSlotPassesANullHandleAndItsName) {
    // The slot had one holder, so this releases its sound. The name and class stay: the frequency
    // and distances are still sent under ZorvSound001, while the calls that take a handle get
    // null.
    kroZorvSound_UnregisterSound(1);
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(1);
    kroZorvSound_PlaySound(1, nullptr);
    kroZorvSound_UnloadSound(1);
    kroZorvSound_SetSoundMinMaxDistances(1, 0.0f, 0.0f);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(null)", "SetFrequency(ZorvSound001, 100)",
                                     "SetDistances(ZorvSound001, 30, 100)", "Enable3DPlay(0)",
                                     "PlaySound(null, null, -1)", "Enable3DPlay(1)", "LogoutSound(null)",
                                     "SetSoundMinMaxDistances(null, 0, 0)"));
}

TEST_F(Playback, SlotWhoseClassHasNoPresetIsLoggedInOnly) {
    /* A class outside the table reaches a slot name entry when the record at the placing
       position, written through its pointer, is exchanged away. */
    kroZorvSound_GetSoundRec(0)->soundClass = 40;
    SoundRec_Struct placed;
    std::memset(&placed, 0, sizeof placed);
    std::snprintf(placed.fileName, sizeof placed.fileName, "%s", files.Spec("b.wav").c_str());
    std::snprintf(placed.soundName, sizeof placed.soundName, "%s", "Bee");
    placed.slotIndex = 1;
    placed.soundClass = 3;
    // b.wav is held at position 1, so placing it at 0 exchanges the two. Record a moves to
    // position 1 with its class 40 and its handle, so id 2 now logs in #ZorvSound001 and finds no
    // preset. Id 1 gets b's handle, the name Bee and class 3.
    kroZorvSound_SetSoundRec(0, &placed);
    ASSERT_EQ(kroZorvSound_GetSoundRec(1)->soundClass, 40);
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(2);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(#ZorvSound001)"));
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(1);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(#ZorvSound002)", "SetFrequency(Bee, 100)", "SetDistances(Bee, 30, 100)"));
}

} // namespace
