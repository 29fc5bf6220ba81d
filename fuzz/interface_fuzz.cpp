/* Stateful fuzz target of the whole exported interface: lifecycle, registration, release,
   records, playback, streams, listener, the console command, engine and allocation failures. */
#include "moduleDriver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zorvfuzz::InitializeOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > zorvfuzz::kMaxInput) return 0;
    FuzzInput in(data, size);
    zorvfuzz::Driver driver(in);
    driver.Begin(false);
    while (!in.Empty()) driver.Step(zorvfuzz::OP_COUNT);
    driver.End();
    return 0;
}
