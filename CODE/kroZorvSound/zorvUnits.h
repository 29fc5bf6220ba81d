/* World-to-engine units: the scale factors, the read of a caller's Vector3 and the unit
   vectors of the listener's orientation, shared by playback, streams and the listener. */
#ifndef ZORVUNITS_H
#define ZORVUNITS_H

#include <cfloat>
#include <cmath>
#include <cstring>
#include "xwSound.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZORV_PACKED_DOUBLES 1
#endif

constexpr float kWorldToEngine = 1.0f / 12.0f;   /* bit pattern 0x3DAAAAAB */
constexpr float kMaxDistanceScale = 1.0f / 3.0f; /* bit pattern 0x3EAAAAAB */

/* Reads the caller's vector once (it may be unaligned) and scales each component. */
inline Vector3 WorldToEngine(const void *world) {
    float c[3];
    for (size_t i = 0; i < 3; ++i)
        std::memcpy(&c[i], static_cast<const char *>(world) + i * sizeof(float), sizeof(float));
    return Vector3{c[0] * kWorldToEngine, c[1] * kWorldToEngine, c[2] * kWorldToEngine};
}

/* Both orientation vectors made unit in one pass, `first` into `a` and `second` into `b`.
   Per vector: the squared length in double precision as (y·y + z·z) + x·x, one square root,
   one division for the reciprocal, and each component the double product c · r rounded once
   to float; a vector whose squared length is zero or not finite becomes (0, 0, 0). With
   packed doubles the two vectors share each instruction, one per lane; every lane performs
   the same correctly rounded operations as the one-vector form, so the bits are the same. */
inline void NormalizePair(const void *first, const void *second, Vector3 &a, Vector3 &b) {
#ifdef ZORV_PACKED_DOUBLES
    /* each component pair read straight into the two lanes, first vector in the low one */
    const auto lanes = [first, second](size_t component) {
        float f, s;
        std::memcpy(&f, static_cast<const char *>(first) + component * sizeof(float), sizeof f);
        std::memcpy(&s, static_cast<const char *>(second) + component * sizeof(float), sizeof s);
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(f), _mm_set_ss(s)));
    };
    const __m128d x = lanes(0), y = lanes(1), z = lanes(2);
    const __m128d squared =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(y, y), _mm_mul_pd(z, z)), _mm_mul_pd(x, x));
    /* false for 0, NaN and infinity alike */
    alignas(16) static constexpr double kLargest[2] = {DBL_MAX, DBL_MAX}, kOne[2] = {1.0, 1.0};
    const __m128d usable = _mm_and_pd(_mm_cmpgt_pd(squared, _mm_setzero_pd()),
                                      _mm_cmple_pd(squared, _mm_load_pd(kLargest)));
    const __m128d reciprocal = _mm_div_pd(_mm_load_pd(kOne), _mm_sqrt_pd(squared));
    const __m128 ux = _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(x, reciprocal), usable));
    const __m128 uy = _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(y, reciprocal), usable));
    const __m128 uz = _mm_cvtpd_ps(_mm_and_pd(_mm_mul_pd(z, reciprocal), usable));
    /* lanes 0 and 1 of each: {x of a, x of b}, ... gathered as {a.x, a.y, b.x, b.y} and z */
    alignas(16) float xy[4], zz[4];
    _mm_store_ps(xy, _mm_unpacklo_ps(ux, uy));
    _mm_store_ps(zz, uz);
    a = Vector3{xy[0], xy[1], zz[0]};
    b = Vector3{xy[2], xy[3], zz[1]};
#else
    Vector3 f, s;
    std::memcpy(&f, first, sizeof f);
    std::memcpy(&s, second, sizeof s);
    const auto one = [](const Vector3 &v) {
        const double x = v.x, y = v.y, z = v.z;
        const double squared = (y * y + z * z) + x * x;
        if (!(squared > 0.0) || !std::isfinite(squared)) return Vector3{0.0f, 0.0f, 0.0f};
        const double reciprocal = 1.0 / std::sqrt(squared);
        return Vector3{float(x * reciprocal), float(y * reciprocal), float(z * reciprocal)};
    };
    a = one(f);
    b = one(s);
#endif
}

#endif
