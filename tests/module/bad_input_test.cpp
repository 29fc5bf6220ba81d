/* Inputs outside the interface's contract that belong to no one area: classes outside the
   enumeration, null streams and positions, and record fields left unterminated through the
   module's own pointers. Each is refused or handled without touching memory it does not own.
   The other bad inputs are tested with their area; docs/bad-inputs.md says where. */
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

} // namespace
