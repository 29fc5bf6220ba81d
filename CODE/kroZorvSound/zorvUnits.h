/* World-to-engine units: the scale factors and the read of a caller's Vector3, shared by
   playback, streams and the listener. */
#ifndef ZORVUNITS_H
#define ZORVUNITS_H

#include <cstring>
#include "xwSound.h"

constexpr float kWorldToEngine = 1.0f / 12.0f;   /* bit pattern 0x3DAAAAAB */
constexpr float kMaxDistanceScale = 1.0f / 3.0f; /* bit pattern 0x3EAAAAAB */

/* Reads the caller's vector once (it may be unaligned) and scales each component. */
inline Vector3 WorldToEngine(const void *world) {
    Vector3 v;
    std::memcpy(&v, world, sizeof v);
    return Vector3{v.x * kWorldToEngine, v.y * kWorldToEngine, v.z * kWorldToEngine};
}

#endif
