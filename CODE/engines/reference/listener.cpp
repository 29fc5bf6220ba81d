/* The listener of the reference engine and its update: the ears' position and orientation,
   applied together with the reclaiming of ended voices at most once per update delay. */
#include <cmath>
#include <cstring>

#include "refEngine.h"

namespace {

bool UsableDirection(const Vector3 *v) {
    if (v == nullptr || !std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
        return false;
    return v->x != 0.0f || v->y != 0.0f || v->z != 0.0f;
}

} // namespace

/* The listener goes to OpenAL only when it differs from the one OpenAL has: OpenAL
   recomputes every voice for each listener it is given, and the module passes the ears
   every frame, moving or not. */
void ApplyListener() {
    Engine &e = E();
    const auto same = [](const Vector3 &a, const Vector3 &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (e.listenerApplied && same(e.appliedPosition, e.earsPosition) &&
        same(e.appliedForward, e.earsForward) && same(e.appliedUp, e.earsUp))
        return;
    MixChanged();
    e.listenerApplied = true;
    e.appliedPosition = e.earsPosition;
    e.appliedForward = e.earsForward;
    e.appliedUp = e.earsUp;
    alListener3f(AL_POSITION, e.earsPosition.x, e.earsPosition.y, e.earsPosition.z);
    const ALfloat orientation[6] = {e.earsForward.x, e.earsForward.y, e.earsForward.z,
                                    e.earsUp.x,      e.earsUp.y,      e.earsUp.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

extern "C" {

XWSOUND_API int32_t XW_CDECL kroSound_SetEarsPosition(const Vector3 *position, const Vector3 *forward,
                                                      const Vector3 *up) try {
    Guard g(E().lock);
    Engine &e = E();
    int32_t status = KROSOUND_OK;
    if (position != nullptr && std::isfinite(position->x) && std::isfinite(position->y) &&
        std::isfinite(position->z))
        e.earsPosition = *position;
    else
        status = KROSOUND_E_NULL;
    if (UsableDirection(forward) && UsableDirection(up)) {
        e.earsForward = *forward;
        e.earsUp = *up;
    } else {
        status = KROSOUND_E_NULL;
    }
    e.earsPending = true;
    return status;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API void XW_CDECL kroSound_Update(void) try {
    Guard g(E().lock);
    Engine &e = E();
    if (e.context == nullptr) return;
    const double now = EngineTimeMs();
    if (e.updatedOnce && now - e.lastUpdateMs < double(e.updateDelayMs)) return;
    e.updatedOnce = true;
    e.lastUpdateMs = now;
    if (e.earsPending) {
        ApplyListener();
        e.earsPending = false;
    }
    ReclaimEnded();
} catch (...) {
    Failed(__func__);
}

} // extern "C"
