/* Streams: the query by sound id, the five switch-gated controls, release, position in
   engine units and the velocity no-op, with null streams and ids outside the slots. */
#include "zorvTestSupport.h"

using namespace zorvtest;
using ::testing::ElementsAre;

namespace {

// A recognisable non-null value that points to no object. It is only compared and shown in the
// journal as 0xbeef.
StreamHandle FakeStream() { return reinterpret_cast<StreamHandle>(static_cast<uintptr_t>(0xBEEF)); }

// Each test starts with one registered sound, so 1 is the only id inside the slots, and with an
// engine that answers every query with FakeStream.
class Streams : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        files.Add("a.wav");
        Register(files.Spec("a.wav"));
        xwRec_SetQueryStreamResult(FakeStream());
    }
    /* Every gated control once, in a fixed order. */
    static void DriveControls(void *stream) {
        kroZorvSound_PlayStream(stream);
        kroZorvSound_StopStream(stream);
        kroZorvSound_PauseStream(stream);
        kroZorvSound_ResumeStream(stream);
        // The volume lies below the range of a 16-bit integer, so narrowing or clamping on the way
        // to the engine would show in the journal.
        kroZorvSound_SetStreamVolume(stream, -70000);
    }
};

TEST_F(Streams, QueryPassesHandleNulledPointerAndFlagsAndReturnsTheEnginesStream) {
    void *stream = kroZorvSound_QueryStream(1, 0xDEADBEEFu);
    EXPECT_EQ(stream, FakeStream());
    // 3735928559 is 0xDEADBEEF in decimal. The top bit is set, so flags treated as signed would
    // appear as a negative number. The &null shows that the result variable was already null when
    // the engine received its address.
    EXPECT_THAT(Calls(), ElementsAre("QueryStream(#ZorvSound001, &null, 3735928559)"));
    xwRec_SetQueryStreamResult(nullptr);
    EXPECT_EQ(kroZorvSound_QueryStream(1, 0), nullptr);
}

TEST_F(Streams, ControlsReachTheEngineWithStreamAndVolumeUnchanged) {
    void *stream = kroZorvSound_QueryStream(1, 0);
    // Removes the query from the journal, so that the list below starts with the first control.
    xwRec_ClearCalls();
    DriveControls(stream);
    kroZorvSound_ReleaseStream(stream);
    EXPECT_THAT(Calls(), ElementsAre("PlayStream(0xbeef)", "StopStream(0xbeef)", "PauseStream(0xbeef)",
                                     "ResumeStream(0xbeef)", "SetStreamVolume2(0xbeef, -70000)",
                                     "ReleaseStream(0xbeef)"));
}

TEST_F(Streams, NullStreamReachesNothingButThePosition) {
    DriveControls(nullptr);
    kroZorvSound_ReleaseStream(nullptr);
    EXPECT_TRUE(Calls().empty());
    const float v[3] = {-12.0f, 0.0f, 6.0f};
    kroZorvSound_SetStreamPosition(nullptr, v);
    // Unlike the controls and the release, the position call does not stop at a null stream. Each
    // coordinate is divided by 12: -12 becomes -1 and 6 becomes 0.5.
    EXPECT_THAT(Calls(), ElementsAre("SetStreamPosition(null, (-1, 0, 0.5))"));
}

TEST_F(Streams, PositionIsScaledAndTheCallersVectorKept) {
    const float v[3] = {-12.0f, 0.0f, 6.0f};
    kroZorvSound_SetStreamPosition(FakeStream(), v);
    EXPECT_THAT(Calls(), ElementsAre("SetStreamPosition(0xbeef, (-1, 0, 0.5))"));
    // The scaling must happen in a copy. Elements 0 and 2 are checked because the zero in element
    // 1 would look the same after scaling.
    EXPECT_EQ(v[0], -12.0f);
    EXPECT_EQ(v[2], 6.0f);
    xwRec_ClearCalls();
    kroZorvSound_SetStreamPosition(FakeStream(), nullptr); /* no position: nothing to pass */
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Streams, SwitchOffDropsTheFiveControlsOnly) {
    SetSwitch("0");
    void *stream = kroZorvSound_QueryStream(1, 7);
    EXPECT_EQ(stream, FakeStream());
    DriveControls(stream);
    const float v[3] = {12, 12, 12};
    kroZorvSound_SetStreamPosition(stream, v);
    kroZorvSound_ReleaseStream(stream);
    EXPECT_THAT(Calls(), ElementsAre("QueryStream(#ZorvSound001, &null, 7)", "SetStreamPosition(0xbeef, (1, 1, 1))",
                                     "ReleaseStream(0xbeef)"));
    SetSwitch("1"); /* nothing was queued while off */
    // Still the query, the position and the release from above, since switching on again replays
    // none of the dropped controls.
    EXPECT_EQ(xwRec_CallCount(), 3);
}

TEST_F(Streams, QueryOutsideTheSlotsMakesNoCall) {
    // Ids start at 1, so 0 and 2 are the nearest misses on either side of the one slot. INT32_MIN
    // covers the case where turning an id into an index by subtracting one would overflow.
    for (int id : {0, -1, 2, INT32_MIN, INT32_MAX}) EXPECT_EQ(kroZorvSound_QueryStream(id, 0), nullptr) << id;
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Streams, ReleasedSlotIsQueriedWithANullHandle) {
    kroZorvSound_UnregisterSound(1);
    xwRec_ClearCalls();
    // Unregistering empties the slot but does not remove it, so id 1 still counts as inside the
    // slots and the engine is asked with a null handle.
    EXPECT_EQ(kroZorvSound_QueryStream(1, 1), FakeStream());
    EXPECT_THAT(Calls(), ElementsAre("QueryStream(null, &null, 1)"));
}

TEST_F(Streams, VelocityDoesNothing) {
    const float v[3] = {1, 2, 3};
    kroZorvSound_SetStreamVelocity(FakeStream(), v);
    kroZorvSound_SetStreamVelocity(nullptr, nullptr);
    EXPECT_TRUE(Calls().empty());
}

} // namespace
