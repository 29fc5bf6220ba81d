/* What must come out the same on every system the module is built for: the record layout
   hosts share with it, and the recording engine's text of pointers. */
#include <cstddef>
#include "zorvTestSupport.h"

using namespace zorvtest;

namespace {

/* The record's size is checked by the header itself, at compile time. */
TEST(Layout, SoundRecordFieldsSitAtFixedOffsets) {
    EXPECT_EQ(offsetof(SoundRec_Struct, fileName), 0u);
    EXPECT_EQ(offsetof(SoundRec_Struct, soundName), 1024u);
    EXPECT_EQ(offsetof(SoundRec_Struct, slotIndex), 2048u);
    EXPECT_EQ(offsetof(SoundRec_Struct, soundClass), 2052u);
    /* positions cross the interface as three packed floats */
    EXPECT_EQ(sizeof(Vector3), 12u);
}

template <typename T>
T FromBits(uintptr_t bits) {
    return reinterpret_cast<T>(bits);
}

TEST(RecorderText, PointersAreZeroXAndLowerCaseHexWithoutLeadingZeros) {
    xwRec_Reset();
    kroSound_Initialize(FromBits<HWND>(0x1234), 0);
    kroSound_PlayStream(FromBits<StreamHandle>(0x1));
    kroSound_SetStreamVolume2(FromBits<StreamHandle>(0xABCDEF12), 7);
    kroSound_StopStream(FromBits<StreamHandle>(UINTPTR_MAX - 0xF));
    kroSound_LoginSound(FromBits<SoundHandle>(0x10)); /* not a sound the engine made */
    kroSound_ReleaseStream(nullptr);
    const std::string top = sizeof(void *) == 8 ? "0xfffffffffffffff0" : "0xfffffff0";
    EXPECT_THAT(Calls(), ::testing::ElementsAre("Initialize(0x1234, 0)", "PlayStream(0x1)",
                                                "SetStreamVolume2(0xabcdef12, 7)",
                                                "StopStream(" + top + ")", "LoginSound(0x10)",
                                                "ReleaseStream(null)"));
}

/* The module asks for files with "\" between the parts: each system must answer for that
   form as for its own. */
} // namespace
