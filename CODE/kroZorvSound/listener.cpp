/* The listener: world position scaled into engine units, both orientation vectors normalised
   in double precision, handed to the engine, then one engine update per call. */
#include <cmath>
#include <cstring>
#include "zorvState.h"
#include "zorvUnits.h"

/* Unit vector of the same direction, each component rounded once from double precision;
   (0, 0, 0) for a vector whose length is zero or not finite. */
static Vector3 Normalize(const void *direction) {
    Vector3 v;
    std::memcpy(&v, direction, sizeof v);
    const double x = v.x, y = v.y, z = v.z;
    const double squared = (y * y + z * z) + x * x;
    if (!(squared > 0.0) || !std::isfinite(squared)) return Vector3{0.0f, 0.0f, 0.0f};
    const double reciprocal = 1.0 / std::sqrt(squared);
    return Vector3{float(x * reciprocal), float(y * reciprocal), float(z * reciprocal)};
}

extern "C" KROZORVSOUND_API void XW_CDECL kroZorvSound_Update(const void *position, const void *forward,
                                                              const void *up) {
    if (position != nullptr && forward != nullptr && up != nullptr) {
        const Vector3 ears = WorldToEngine(position);
        const Vector3 first = Normalize(forward);
        const Vector3 second = Normalize(up);
        kroSound_SetEarsPosition(&ears, &first, &second);
    }
    kroSound_Update();
}
