/* Module lifecycle, the console calls made at start-up and the enable switch with its
   console command handler. */
#include <climits>
#include "zorvTestSupport.h"

using namespace zorvtest;
using ::testing::ElementsAre;

namespace {

// Drives the module through starting, stopping and restarting, and through its enable switch,
// checking return values against what the recorded engine, the console and the allocation tracker
// saw. The fixture hands each test a module that is already initialised and an empty call journal,
// so tests about starting finalise first and then reset or clear the journals they compare. The
// later tests set the switch by console command text or by calling the registered handler
// directly, and read it back through the module.
class Lifecycle : public ModuleTest {};

/* What the console saw when the update-delay request reached it. */
int32_t engineCallsAtRequest = -1;
// Stays -1 if the request never arrives, since the handler stores only 0 or 1; the test can thus
// tell "not yet registered" from "never asked".
int32_t commandKnownAtRequest = -1;
std::string requestArgument;
// Runs inside kroZorvSound_Initialize, the only moment at which the order of the start-up steps
// can be seen, and keeps what it finds for the test to check afterwards.
int32_t XW_CDECL UpdateDelayRequest(uint32_t, int argc, char **argv) {
    engineCallsAtRequest = xwRec_CallCount();
    commandKnownAtRequest = kroConsole_GetCommand("zorvsound", "enablemodule", nullptr) == 0;
    requestArgument = argc > 0 ? argv[0] : "";
    return 0;
}

TEST_F(Lifecycle, InitializeStartsEngineThenAsksConsoleThenRegistersCommand) {
    kroZorvSound_Finalize();
    xwRec_Reset();
    kroConsole_Reset();
    // Has to follow the console reset, which drops registered commands, and precede Initialize,
    // which issues the request.
    kroConsole_RegisterCommand("kroSound", "UpdateDelay", 1, UpdateDelayRequest, 1, 0, 0);
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    EXPECT_EQ(engineCallsAtRequest, 1) << "the engine starts before the request";
    EXPECT_EQ(commandKnownAtRequest, 0) << "the command is registered after the request";
    EXPECT_EQ(requestArgument, "50");
    EXPECT_THAT(Calls(), ElementsAre("Initialize(0x1234, 0)"));
    EXPECT_STREQ(kroConsole_LastText(), "kroSound:UpdateDelay");
    EXPECT_STREQ(kroConsole_LastArgument(), "50");
    kroConsole_CommandInfo info;
    ASSERT_EQ(kroConsole_GetCommand("zorvsound", "enablemodule", &info), 0);
    EXPECT_EQ(info.minArgs, 1);
    EXPECT_EQ(info.commandId, 6000u);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_NE(info.handler, nullptr);
}

TEST_F(Lifecycle, SecondInitializeDoesNothing) {
    kroConsole_Reset();
    EXPECT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    EXPECT_TRUE(Calls().empty());
    // The reset removed the command, so a second start that repeated its console work would have
    // put it back.
    EXPECT_NE(kroConsole_GetCommand("zorvsound", "enablemodule", nullptr), 0);
    EXPECT_STREQ(kroConsole_LastText(), "");
}

// A negative engine status ends the start before any console work and comes back unchanged. The
// module then counts as uninitialised, so finalising fails and registering gives 0, yet a later
// Initialize tries again in full.
TEST_F(Lifecycle, EngineFailureIsReturnedAndLeavesModuleUninitialised) {
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    xwRec_Reset();
    kroConsole_Reset();
    xwRec_SetInitializeStatus(-7);
    EXPECT_EQ(kroZorvSound_Initialize(TestWindow()), -7);
    EXPECT_THAT(Calls(), ElementsAre("Initialize(0x1234, 0)"));
    EXPECT_STREQ(kroConsole_LastText(), "");
    EXPECT_EQ(kroZorvSound_Finalize(), KROZORVSOUND_E_FAIL);
    files.Add("a.wav");
    xwRec_ClearCalls();
    EXPECT_EQ(kroZorvSound_RegisterSound(files.Spec("a.wav").c_str(), KROZORVSOUND_CLASS_3), 0);
    EXPECT_TRUE(Calls().empty()) << "registration is refused while the start has failed";

    xwRec_SetInitializeStatus(5); /* a positive status is success */
    EXPECT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    EXPECT_EQ(kroConsole_GetCommand("zorvsound", "enablemodule", nullptr), 0);
}

TEST_F(Lifecycle, FinalizeWithoutInitializeFailsAndCallsNothing) {
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    xwRec_ClearCalls();
    EXPECT_EQ(kroZorvSound_Finalize(), KROZORVSOUND_E_FAIL);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Lifecycle, FinalizeDeletesEverySlotInOrderIncludingReleasedOnesThenFinalisesEngine) {
    files.Add("a.wav");
    files.Add("b.wav");
    files.Add("c.wav");
    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    Register(files.Spec("c.wav"));
    // The sound's only registration goes, so its engine sound is deleted here, ahead of the
    // journal being cleared. The slot itself remains with no handle, which is why finalisation
    // passes null for it between the first and third sounds.
    kroZorvSound_UnregisterSound(2);
    xwRec_ClearCalls();
    EXPECT_EQ(kroZorvSound_Finalize(), 0);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)", "DeleteSound(null)",
                                     "DeleteSound(#ZorvSound003)", "Finalize()"));
    EXPECT_EQ(kroMemLeak_LiveCount(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
}

TEST_F(Lifecycle, EngineFinalisationStatusIsIgnored) {
    // Unlike a failing engine start, whose status the caller receives, a failing engine shutdown
    // still gives 0.
    xwRec_SetStatus(-3);
    EXPECT_EQ(kroZorvSound_Finalize(), 0);
}

TEST_F(Lifecycle, RestartCountsSoundIdsFromOneAgain) {
    files.Add("a.wav");
    files.Add("b.wav");
    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    xwRec_ClearCalls();
    // This file was id 2 before the restart. Getting 1, and the engine name ZorvSound001, shows
    // that neither the old record nor the old numbering survived.
    EXPECT_EQ(kroZorvSound_RegisterSound(files.Spec("b.wav").c_str(), KROZORVSOUND_CLASS_3), 1);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound001)");
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 1);
}

TEST_F(Lifecycle, RegistrationIsRefusedWhileUninitialised) {
    files.Add("a.wav");
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    xwRec_ClearCalls();
    // Leaves the count checked below to cover the refused registration alone.
    kroMemLeak_ClearEvents();
    EXPECT_EQ(kroZorvSound_RegisterSound(files.Spec("a.wav").c_str(), KROZORVSOUND_CLASS_3), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    /* Nothing is waiting to be lost when the module starts again. */
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    EXPECT_EQ(kroZorvSound_GetSoundRec(0), nullptr);
}

/* The switch and its command. */

struct SwitchCase {
    const char *argument;
    // The number the switch holds afterwards, which is the parsed value itself and not reduced to
    // 0 or 1.
    int expected;
};
/* Shown by its text: printing the raw bytes would read the struct's padding. */
void PrintTo(const SwitchCase &c, std::ostream *os) { *os << '"' << c.argument << "\" -> " << c.expected; }

class SwitchValue : public ModuleTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchValue, CommandArgumentIsReadAsDecimal) {
    SetSwitch(GetParam().argument);
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), GetParam().expected) << '"' << GetParam().argument << '"';
}

// Leading white space is skipped, one sign is accepted, and digits are read up to the first other
// character, so "   7abc" gives 7. With no digit directly after the sign the result is 0, as for
// "- 5" and "+-5". Values out of range stop at the nearest limit: 2147483648 gives INT_MAX.
INSTANTIATE_TEST_SUITE_P(Texts, SwitchValue, ::testing::Values(
    SwitchCase{"0", 0}, SwitchCase{"1", 1}, SwitchCase{"   7abc", 7}, SwitchCase{"-1", -1},
    SwitchCase{"+3", 3}, SwitchCase{"abc", 0}, SwitchCase{"", 0}, SwitchCase{"\t\n\v\f\r 42", 42},
    SwitchCase{"1x", 1}, SwitchCase{"- 5", 0}, SwitchCase{"+-5", 0}, SwitchCase{"007", 7},
    SwitchCase{"2147483647", INT_MAX}, SwitchCase{"2147483648", INT_MAX},
    SwitchCase{"-2147483648", INT_MIN}, SwitchCase{"-2147483649", INT_MIN},
    SwitchCase{"99999999999999999999999", INT_MAX}, SwitchCase{"-99999999999999999999999", INT_MIN}));

class Switch : public ModuleTest {
protected:
    kroConsole_CommandHandler Handler() {
        kroConsole_CommandInfo info;
        EXPECT_EQ(kroConsole_GetCommand("zorvsound", "enablemodule", &info), 0);
        return info.handler;
    }
};

// Starting from 5, which differs from both the initial 1 and the 0 in the argument, makes a
// wrongly accepted call visible. The last call passes the same argument with the right identifier
// and count, proving that the earlier ones were refused for their other inputs.
TEST_F(Switch, HandlerIgnoresOtherIdentifiersAndMissingArguments) {
    SetSwitch("5");
    char text[] = "0";
    char *argv[] = {text, nullptr};
    char *noText[] = {nullptr};
    kroConsole_CommandHandler handler = Handler();
    EXPECT_EQ(handler(6001, 1, argv), 0);
    EXPECT_EQ(handler(0, 1, argv), 0);
    EXPECT_EQ(handler(6000, 0, argv), 0);
    EXPECT_EQ(handler(6000, 1, nullptr), 0);
    EXPECT_EQ(handler(6000, 1, noText), 0);
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 5);
    EXPECT_EQ(handler(6000, 1, argv), 0);
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 0);
}

TEST_F(Switch, SurvivesFinalizeAndInitialize) {
    SetSwitch("0");
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 0);
    SetSwitch("9"); /* the command stays the console's after finalisation */
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 9);
    // Back to 0 before the restart, so that an Initialize which restored the initial 1 would be
    // noticed.
    SetSwitch("0");
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 0);
}

TEST_F(Switch, OffSilencesLoadAndPlayButNotTheListener) {
    files.Add("a.wav");
    int id = Register(files.Spec("a.wav"));
    SetSwitch("0");
    EXPECT_EQ(kroZorvSound_GetModuleEnabled(), 0);
    const float v[3] = {0, 0, 1};
    kroZorvSound_LoadSound(id);
    kroZorvSound_PlaySound(id, v);
    kroZorvSound_PlaySound(id, nullptr);
    EXPECT_TRUE(Calls().empty());
    kroZorvSound_Update(v, v, v);
    // The listener is still updated while the switch is 0. Its position reaches the engine divided
    // by 12, so 1 becomes 0.0833333358 as a float, while the other two vectors pass unscaled.
    EXPECT_THAT(Calls(), ElementsAre("SetEarsPosition((0, 0, 0.0833333358), (0, 0, 1), (0, 0, 1))", "Update()"));
}

} // namespace
