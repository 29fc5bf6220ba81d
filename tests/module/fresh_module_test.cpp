/* The module exactly as loaded, before anything has initialised it: its static state. */
#include "zorvTestSupport.h"

using namespace zorvtest;

// Reads the state that holds before any initialisation: switch at 1, empty registry, registration
// refused though the file exists, no engine call or tracked allocation. The switch outlives
// finalisation, so this needs a process where no earlier test set it.
TEST(FreshModule, StartsUninitialisedEnabledAndEmpty) {
    SoundDir files;
    files.Add("a.wav");
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 1);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    EXPECT_EQ(kroZorvSound_GetSoundRec(0), nullptr);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(files.Spec("a.wav").c_str()), nullptr);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(1), 0);
    EXPECT_EQ(kroZorvSound_RegisterSound(files.Spec("a.wav").c_str(), KROZORVSOUND_CLASS_3), 0);
    EXPECT_EQ(kroZorvSound_Finalize(), KROZORVSOUND_E_FAIL);
    EXPECT_EQ(xwRec_CallCount(), 0);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
}
