/* Fuzz target of record placement: kroZorvSound_SetSoundRec with arbitrary records and
   positions, records written through the module's own pointers, registrations and lookups. */
#include "moduleDriver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zorvfuzz::InitializeOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return zorvfuzz::RunInput(data, size, true, zorvfuzz::kRecordOps);
}
