/* Stateful fuzz target of the whole exported interface: lifecycle, registration, release,
   records, playback, streams, listener, the console command, engine and allocation failures. */
#include "moduleDriver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zorvfuzz::InitializeOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return zorvfuzz::RunInput(data, size, false, zorvfuzz::OP_COUNT);
}
