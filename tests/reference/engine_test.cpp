/* Tests of the reference engine on its own, offline: null handles, frequency, voices and
   their bounds, reclaiming, login failures and the update delay command. */
#include "renderSupport.h"
#include "xwKernel.h"
#include "xwSoundReference.h"

using namespace rendertest;

namespace {

class EngineTest : public ::testing::Test {
protected:
    std::string dir = ScratchDir();
    std::string wav = dir + "/engine.wav";
    void TearDown() override { std::filesystem::remove_all(dir); }
};

} // namespace
