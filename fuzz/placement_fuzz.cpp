/* Fuzz target of record placement: kroZorvSound_SetSoundRec with arbitrary records and
   positions, records written through the module's own pointers, registrations and lookups. */
#include "moduleDriver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zorvfuzz::InitializeOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > zorvfuzz::kMaxInput) return 0;
    FuzzInput in(data, size);
    zorvfuzz::Driver driver(in);
    driver.Begin(true);
    while (!in.Empty()) driver.Step(zorvfuzz::kRecordOps);
    driver.End();
    return 0;
}
