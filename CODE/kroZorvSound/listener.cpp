/* The listener: world position scaled into engine units, both orientation vectors normalised
   in double precision, handed to the engine, then one engine update per call. */
#include "zorvState.h"
#include "zorvUnits.h"

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_Update(const void *position, const void *forward,
                                                     const void *up) {
    if (position != nullptr && forward != nullptr && up != nullptr) {
        const Vector3 ears = WorldToEngine(position);
        Vector3 first, second;
        NormalizePair(forward, up, first, second);
        kroSound_SetEarsPosition(&ears, &first, &second);
    }
    kroSound_Update();
}
