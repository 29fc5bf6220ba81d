/* Shared by the in-process tests of the reference engine: a fixture that starts the engine
   rendering offline into a scratch folder, reads the render back, and restores every control. */
#ifndef OFFLINEENGINE_H
#define OFFLINEENGINE_H

#include "renderSupport.h"
#include "xwSoundReference.h"

namespace rendertest {

class OfflineEngineTest : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    std::string wav = dir + "/render.wav";

    void Start(int voiceLimit = 0) {
        xwRef_SetVoiceLimit(voiceLimit);
        ASSERT_EQ(xwRef_SetOfflineOutput(wav.c_str(), 48000), KROSOUND_OK);
        ASSERT_EQ(kroSound_Initialize(nullptr, 0), KROSOUND_OK) << xwRef_LastError();
    }
    Render Finish() {
        kroSound_Finalize();
        Render r;
        EXPECT_TRUE(r.Read(wav));
        return r;
    }
    void TearDown() override {
        kroSound_Finalize();
        xwRef_SetOfflineOutput(nullptr, 0);
        xwRef_SetVoiceLimit(0);
        xwRef_SetStreamingThreshold(0);
        xwRef_SetDecodedLimit(0);
        std::filesystem::remove_all(dir);
    }
};

} // namespace rendertest

#endif
