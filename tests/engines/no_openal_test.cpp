/* Tests of the Windows engine on a machine without OpenAL32.dll: the module still loads, and
   starting answers the no-device status with a reason that names the missing DLL. */
#include <gtest/gtest.h>

#include <cstring>

#include "kroZorvSound.h"
#include "xwSoundReference.h"

namespace {

TEST(NoOpenALTest, StartingAnswersNoDeviceAndNamesTheDll) {
    for (const char *wav : {"render.wav", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(wav != nullptr ? "offline" : "live");
        ASSERT_EQ(xwRef_SetOfflineOutput(wav, 48000), KROSOUND_OK);
        EXPECT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_E_NODEVICE);
        EXPECT_NE(std::strstr(xwRef_LastError(), "OpenAL32.dll"), nullptr) << xwRef_LastError();
        EXPECT_EQ(kroSound_Finalize(), KROSOUND_E_NODEVICE);
    }
    EXPECT_STREQ(xwRef_DeviceList(), "");
}

/* The host that loads the module gets the engine's status from the module's start. */
TEST(NoOpenALTest, TheModulesStartPassesTheStatusOn) {
    ASSERT_EQ(xwRef_SetOfflineOutput(nullptr, 0), KROSOUND_OK);
    EXPECT_EQ(kroZorvSound_Initialize(nullptr), KROSOUND_E_NODEVICE);
    EXPECT_NE(std::strstr(xwRef_LastError(), "OpenAL32.dll"), nullptr) << xwRef_LastError();
}

} // namespace
