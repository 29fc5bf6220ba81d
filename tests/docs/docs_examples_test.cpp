/* The examples of the host developer's guide, run on the recording engine: each does what the
   guide says it does, shown by the engine calls it causes and the registry it leaves. */
#include "zorvTestSupport.h"
#include "examples.h"

using namespace zorvtest;
using ::testing::ElementsAre;

namespace {

/* The examples name their files relative to the working directory, as a game does: the
   test runs them inside a scratch directory holding sounds/. */
class GuideExample : public ModuleTest {
protected:
    // The old working directory is read before it is changed, and sounds/ is made first so that
    // relative names such as sounds/door.wav resolve once the test runs there.
    void SetUp() override {
        ModuleTest::SetUp();
        previous_ = std::filesystem::current_path();
        std::filesystem::create_directories(files.Dir() + "/sounds");
        std::filesystem::current_path(files.Dir());
    }
    // Undoes SetUp in reverse: the process leaves the scratch directory before the base class
    // tears down.
    void TearDown() override {
        std::filesystem::current_path(previous_);
        ModuleTest::TearDown();
    }
    void AddSound(const std::string &name) { files.Add("sounds/" + name); }

private:
    std::filesystem::path previous_;
};

TEST_F(GuideExample, StartAndStopSound) {
    // The base fixture has already started the module, so this stop ends a running session; the
    // finalise after it fails because nothing is left to end.
    StopSound();
    EXPECT_EQ(kroZorvSound_Finalize(), KROZORVSOUND_E_FAIL) << "StopSound finalised the module";
    xwRec_SetInitializeStatus(-7);
    EXPECT_EQ(StartSound(TestWindow()), 0);
    // The failing status stays set until it is reset. The start after it also shows that a failed
    // start does not block a later one.
    xwRec_SetInitializeStatus(0);
    EXPECT_EQ(StartSound(TestWindow()), 1);
    AddSound("door.wav");
    EXPECT_EQ(LoadDoorSound(), 1);
    // Stopped with the door sound still registered, so the stop itself has to delete the engine
    // sound and drop the record.
    StopSound();
    EXPECT_EQ(xwRec_LiveSounds(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    EXPECT_EQ(StartSound(TestWindow()), 1);
}

TEST_F(GuideExample, DoorSoundIsRegisteredLoadedPlayedAndReleased) {
    EXPECT_EQ(LoadDoorSound(), 0) << "no file of the sound exists yet";
    AddSound("door.wav");
    // Drops the calls of the failed load, so that the checks below see the successful one alone.
    xwRec_ClearCalls();
    ASSERT_EQ(LoadDoorSound(), 1);
    EXPECT_THAT(Calls(), ::testing::Contains("AddFile(ZorvSound001, sounds\\door.wav)"));
    EXPECT_THAT(Calls(), ::testing::Not(::testing::Contains(::testing::HasSubstr("door_heavy"))));
    std::vector<std::string> calls = Calls();
    // Guards the iterator arithmetic below: with fewer than three calls, end() - 3 would point
    // before the start of the vector.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                ElementsAre("LoginSound(#ZorvSound001)", "SetFrequency(ZorvSound001, 100)",
                            "SetDistances(ZorvSound001, 30, 100)"));

    xwRec_ClearCalls();
    // Game positions reach the engine divided by 12: (12, -24, 36) becomes (1, -2, 3).
    const float where[3] = {12.0f, -24.0f, 36.0f};
    PlayDoorSound(where);
    PlayDoorSoundEverywhere();
    // The play without a position is bracketed by Enable3DPlay(0) and Enable3DPlay(1); without the
    // second call, later positional plays would stay switched off.
    EXPECT_THAT(Calls(), ElementsAre("PlaySound(#ZorvSound001, (1, -2, 3), -1)", "Enable3DPlay(0)",
                                     "PlaySound(#ZorvSound001, null, -1)", "Enable3DPlay(1)"));

    xwRec_ClearCalls();
    ReleaseDoorSound();
    EXPECT_THAT(Calls(), ElementsAre("LogoutSound(#ZorvSound001)", "DeleteSound(#ZorvSound001)"));
    EXPECT_EQ(xwRec_LiveSounds(), 0);
}

TEST_F(GuideExample, AmbienceStreamIsPlacedPlayedMovedAndReleased) {
    AddSound("wind.wav");
    const int wind = Register("sounds/wind.wav", 12);
    const float where[3] = {-12.0f, 0.0f, 6.0f}, later[3] = {24.0f, 12.0f, 0.0f};

    EXPECT_EQ(StartAmbience(wind, where, 80), nullptr) << "the engine gave no stream";
    // The one call is the stream query: placing, setting the volume of or playing a null stream
    // would raise the count. Nothing is cleared beforehand, so this also relies on Register
    // leaving no recorded calls.
    EXPECT_EQ(xwRec_CallCount(), 1);

    // An arbitrary non-null value stands for the stream; it reappears as 0x5000 in the recorded
    // calls.
    StreamHandle engineStream = reinterpret_cast<StreamHandle>(uintptr_t(0x5000));
    xwRec_SetQueryStreamResult(engineStream);
    xwRec_ClearCalls();
    void *stream = StartAmbience(wind, where, 80);
    ASSERT_EQ(stream, static_cast<void *>(engineStream));
    MoveAmbience(stream, later);
    StopAmbience(stream);
    // Place and volume come before the play, so the stream does not start at a wrong place or
    // level. Divided by 12, (-12, 0, 6) gives (-1, 0, 0.5) and (24, 12, 0) gives (2, 1, 0).
    EXPECT_THAT(Calls(), ElementsAre("QueryStream(#ZorvSound001, &null, 0)",
                                     "SetStreamPosition(0x5000, (-1, 0, 0.5))", "SetStreamVolume2(0x5000, 80)",
                                     "PlayStream(0x5000)", "SetStreamPosition(0x5000, (2, 1, 0))",
                                     "StopStream(0x5000)", "ReleaseStream(0x5000)"));
}

TEST_F(GuideExample, ListenerReachesEngineScaledAndNormalised) {
    // The position is divided by 12, so 120 gives 10. The directions are divided by their length:
    // forward has length 5, giving 0.6 and 0.8, and up has length 2, giving 1.
    const float eye[3] = {120.0f, -12.0f, 0.0f}, forward[3] = {3.0f, 0.0f, 4.0f}, up[3] = {0.0f, 0.0f, 2.0f};
    UpdateListener(eye, forward, up);
    ASSERT_EQ(xwRec_CallCount(), 2);
    const xwRec_Call ears = CallAt(0);
    EXPECT_STREQ(ears.function, "SetEarsPosition");
    // Compared through Bits rather than with a tolerance, so a change in the arithmetic that
    // alters the rounding can fail here.
    EXPECT_EQ(Bits(ears.vec[0].x), Bits(10.0f));
    EXPECT_EQ(Bits(ears.vec[0].y), Bits(-1.0f));
    EXPECT_EQ(Bits(ears.vec[1].x), Bits(0.6f));
    EXPECT_EQ(Bits(ears.vec[1].z), Bits(0.8f));
    EXPECT_EQ(Bits(ears.vec[2].z), Bits(1.0f));
    EXPECT_STREQ(CallAt(1).function, "Update");
}

TEST_F(GuideExample, MutingSilencesPlaysUntilUnmuted) {
    AddSound("door.wav");
    ASSERT_EQ(LoadDoorSound(), 1);
    const float where[3] = {0.0f, 0.0f, 0.0f};
    MuteWorld(1);
    EXPECT_TRUE(IsWorldMuted());
    xwRec_ClearCalls();
    PlayDoorSound(where);
    EXPECT_EQ(xwRec_CallCount(), 0);
    MuteWorld(0);
    EXPECT_FALSE(IsWorldMuted());
    PlayDoorSound(where);
    // The calls were not cleared after the muted play, so a single entry shows that it was
    // dropped, not kept for later, and that unmuting makes no engine call.
    EXPECT_THAT(Calls(), ElementsAre("PlaySound(#ZorvSound001, (0, 0, 0), -1)"));
}

TEST_F(GuideExample, SavedRecordsGiveEachSoundItsSavedIdInTheNextSession) {
    for (const char *name : {"door.wav", "wind.wav", "steps.wav"}) AddSound(name);
    ASSERT_EQ(Register("sounds/door.wav", 3), 1);
    ASSERT_EQ(Register("sounds/wind.wav", 14), 2);
    ASSERT_EQ(Register("sounds/steps.wav", 8), 3);
    SoundRec_Struct saved[4];
    EXPECT_EQ(SaveSoundRecords(saved, 2), -1) << "more records than room";
    // The result is the number of records written, 3, not the room given, 4.
    ASSERT_EQ(SaveSoundRecords(saved, 4), 3);

    StopSound();
    ASSERT_EQ(StartSound(TestWindow()), 1);
    ASSERT_EQ(RestoreSoundRecords(saved, 3), 1);
    ASSERT_EQ(kroZorvSound_GetNumSounds(), 3);
    for (int i = 0; i < 3; ++i) {
        const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        ASSERT_NE(rec, nullptr);
        // Compares whole records, padding included, so a restore that copied field by field could
        // fail here.
        EXPECT_EQ(std::memcmp(rec, &saved[i], sizeof *rec), 0) << "record " << i;
    }
    EXPECT_EQ(xwRec_LiveSounds(), 0) << "placed records wait without engine sounds";
    EXPECT_EQ(kroZorvSound_IsSoundLocal(2), 0) << "class 14 is not positional";

    /* The game registers in another order; each sound gets its saved id and name, and a
       single release deletes its engine sound. */
    xwRec_ClearCalls();
    // In an empty registry the first sound would get id 1; the restored record gives this one its
    // saved id 3.
    EXPECT_EQ(kroZorvSound_RegisterSound("sounds/steps.wav", KROZORVSOUND_CLASS_8), 3);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound003)");
    EXPECT_EQ(kroZorvSound_RegisterSound("sounds/door.wav", KROZORVSOUND_CLASS_3), 1);
    // The file list and the class both differ from saved record 2, so this is a new sound and
    // takes the next id, 4.
    EXPECT_EQ(kroZorvSound_RegisterSound("sounds/new.wav;wind.wav", KROZORVSOUND_CLASS_3), 4);
    // Ids 3, 1 and 4 have engine sounds; record 2 is still waiting to be registered.
    EXPECT_EQ(xwRec_LiveSounds(), 3);
    kroZorvSound_UnregisterSound(3);
    kroZorvSound_UnregisterSound(1);
    EXPECT_EQ(xwRec_HandleOf("ZorvSound003"), nullptr);
    EXPECT_EQ(xwRec_HandleOf("ZorvSound001"), nullptr);

    StopSound();
    ASSERT_EQ(StartSound(TestWindow()), 1);
    // With all three files present the same records restore, so the refusal below comes from the
    // removed file.
    EXPECT_EQ(RestoreSoundRecords(saved, 3), 1);
    files.Remove("sounds/door.wav");
    StopSound();
    ASSERT_EQ(StartSound(TestWindow()), 1);
    EXPECT_EQ(RestoreSoundRecords(saved, 3), 0) << "the first saved sound's file is gone";
    // The refused restore leaves no record placed, although the files of the other two sounds
    // still exist.
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
}

} // namespace
