/* The listener: position scaled into engine units, both orientation vectors normalised in
   double precision with one rounding per component, then one engine update per call. */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include "zorvTestSupport.h"
#include "zorvUnits.h"

using namespace zorvtest;
using ::testing::ElementsAre;

namespace {

class Listener : public ModuleTest {
protected:
    /* Runs one update and returns the vectors handed to the engine. */
    std::vector<Vector3> Ears(const float *position, const float *forward, const float *up) {
        xwRec_ClearCalls();
        kroZorvSound_Update(position, forward, up);
        EXPECT_EQ(xwRec_CallCount(), 2);
        xwRec_Call c = CallAt(0);
        EXPECT_STREQ(c.function, "SetEarsPosition");
        EXPECT_STREQ(CallAt(1).function, "Update");
        return {c.vec[0], c.vec[1], c.vec[2]};
    }
    static std::vector<uint32_t> VecBits(const Vector3 &v) { return {Bits(v.x), Bits(v.y), Bits(v.z)}; }
    /* The normalisation as the module owes it: double squares summed (y, z, then x), one
       reciprocal square root, one rounding per component. */
    static std::vector<uint32_t> Reference(float x, float y, float z) {
        const double dx = x, dy = y, dz = z;
        const double r = 1.0 / std::sqrt((dy * dy + dz * dz) + dx * dx);
        return {Bits(float(dx * r)), Bits(float(dy * r)), Bits(float(dz * r))};
    }
};

TEST_F(Listener, PassesScaledPositionAndUnitOrientationsThenUpdates) {
    const float position[3] = {120.0f, -12.0f, 0.0f};
    const float forward[3] = {3.0f, 0.0f, 4.0f};
    const float up[3] = {0.0f, 0.0f, 2.0f};
    kroZorvSound_Update(position, forward, up);
    EXPECT_THAT(Calls(), ElementsAre("SetEarsPosition((10, -1, 0), (0.600000024, 0, 0.800000012), (0, 0, 1))",
                                     "Update()"));
    EXPECT_EQ(forward[0], 3.0f); /* the caller's vectors are not written */
    EXPECT_EQ(up[2], 2.0f);
}

TEST_F(Listener, NormalisationRoundsOnceFromDoublePrecision) {
    const float cases[][3] = {{0, 1, 0}, {1, 1, 1}, {0.1f, 0.2f, 0.3f}, {-7.5f, 1e-3f, 123456.0f},
                              {1e-30f, 2e-30f, -3e-30f}, {3e38f, 3e38f, 1.0f}, {3.4028235e38f, 0, 0},
                              {1e-45f, 0, 0}, {0, 1e-45f, 0}};
    const float position[3] = {0, 0, 0};
    bool singleWouldDiffer = false;
    for (const auto &v : cases) {
        const auto ears = Ears(position, v, v);
        EXPECT_EQ(VecBits(ears[1]), Reference(v[0], v[1], v[2])) << v[0] << " " << v[1] << " " << v[2];
        EXPECT_EQ(VecBits(ears[2]), VecBits(ears[1]));
        const float len = std::sqrt(v[1] * v[1] + v[2] * v[2] + v[0] * v[0]);
        singleWouldDiffer |= Bits(v[0] / len) != Reference(v[0], v[1], v[2])[0];
    }
    EXPECT_TRUE(singleWouldDiffer) << "the table should hold a vector that single precision gets wrong";
    /* independently known roundings: 1/sqrt(3) and 2/sqrt(5), 1/sqrt(5) to the nearest float */
    const float ones[3] = {1, 1, 1}, twoOne[3] = {2, 0, 1};
    EXPECT_EQ(VecBits(Ears(position, ones, ones)[1]), (std::vector<uint32_t>{0x3F13CD3Au, 0x3F13CD3Au, 0x3F13CD3Au}));
    EXPECT_EQ(VecBits(Ears(position, twoOne, twoOne)[1]), (std::vector<uint32_t>{0x3F64F92Eu, 0, 0x3EE4F92Eu}));
    /* a unit vector passes unchanged */
    const float unit[3] = {0, 1, 0};
    EXPECT_EQ(VecBits(Ears(position, unit, unit)[1]), (std::vector<uint32_t>{0, Bits(1.0f), 0}));
}

#if defined(__i386__) || defined(__x86_64__)
/* The x87 unit's control word; its precision field (bits 8 and 9) rounds every x87 result to
   24 (00), 53 (10) or 64 (11) bits. Hosts leave it at 24 (Direct3D 9 does), whatever the
   module was built for. */
uint16_t X87Control() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void SetX87Control(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

TEST_F(Listener, X87PrecisionControlChangesNoBit) {
    /* Random directions over many magnitudes, and the table above; the references are
       computed before the precision changes. */
    std::mt19937 random(12);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::vector<std::array<float, 3>> table = {{0.1f, 0.2f, 0.3f}, {-7.5f, 1e-3f, 123456.0f}, {1, 1, 1},
                                               {1e-30f, 2e-30f, -3e-30f}, {3e38f, 3e38f, 1.0f}};
    for (int i = 0; i < 2000; ++i) {
        const float scale = std::ldexp(1.0f, exponent(random));
        table.push_back({component(random) * scale, component(random) * scale, component(random) * scale});
    }
    std::vector<std::vector<uint32_t>> expected;
    int singleWouldDiffer = 0;
    for (const auto &v : table) {
        expected.push_back(Reference(v[0], v[1], v[2]));
        const float len = std::sqrt(v[1] * v[1] + v[2] * v[2] + v[0] * v[0]);
        singleWouldDiffer += Bits(v[0] / len) != expected.back()[0];
    }
    EXPECT_GT(singleWouldDiffer, 100) << "the table should hold vectors that single precision gets wrong";

    const float position[3] = {0, 0, 0};
    const uint16_t saved = X87Control();
    for (const uint16_t precision : {0x000, 0x200, 0x300}) {
        SCOPED_TRACE("x87 precision field " + std::to_string(precision >> 8));
        int differing = 0;
        for (size_t i = 0; i < table.size(); ++i) {
            xwRec_ClearCalls();
            SetX87Control(uint16_t((saved & ~0x300) | precision));
            kroZorvSound_Update(position, table[i].data(), table[i].data());
            SetX87Control(saved);
            xwRec_Call c;
            ASSERT_EQ(xwRec_GetCall(0, &c), 0);
            differing += VecBits(c.vec[1]) != expected[i] || VecBits(c.vec[2]) != expected[i];
        }
        EXPECT_EQ(differing, 0) << "of " << table.size() << " vectors";
    }
}
#endif

TEST_F(Listener, OneVectorInEveryPlaceGivesScaledAndNormalisedCopies) {
    const float v[3] = {24.0f, 0.0f, 0.0f};
    const auto ears = Ears(v, v, v);
    EXPECT_EQ(VecBits(ears[0]), (std::vector<uint32_t>{Bits(2.0f), 0, 0}));
    EXPECT_EQ(VecBits(ears[1]), (std::vector<uint32_t>{Bits(1.0f), 0, 0}));
    EXPECT_EQ(VecBits(ears[2]), VecBits(ears[1]));
    EXPECT_EQ(v[0], 24.0f);
}

TEST_F(Listener, DegenerateOrientationsReachTheEngineAsZero) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float position[3] = {0, 0, 0};
    const float good[3] = {0, 0, 5};
    const float bad[][3] = {{0, 0, 0}, {-0.0f, 0, 0}, {inf, 0, 0}, {1, nan, 1}, {-inf, inf, 0}};
    for (const auto &b : bad) {
        auto ears = Ears(position, b, good);
        EXPECT_EQ(VecBits(ears[1]), (std::vector<uint32_t>{0, 0, 0}));
        EXPECT_EQ(VecBits(ears[2]), (std::vector<uint32_t>{0, 0, Bits(1.0f)}));
        ears = Ears(position, good, b);
        EXPECT_EQ(VecBits(ears[2]), (std::vector<uint32_t>{0, 0, 0}));
    }
}

TEST_F(Listener, MissingVectorSkipsTheListenerButStillUpdates) {
    const float v[3] = {1, 2, 3};
    kroZorvSound_Update(nullptr, v, v);
    kroZorvSound_Update(v, nullptr, v);
    kroZorvSound_Update(v, v, nullptr);
    kroZorvSound_Update(nullptr, nullptr, nullptr);
    EXPECT_THAT(Calls(), ElementsAre("Update()", "Update()", "Update()", "Update()"));
}

TEST_F(Listener, UpdatesWhateverTheSwitchAndTheEngineSay) {
    SetSwitch("0");
    xwRec_SetStatus(-5);
    const float v[3] = {0, 12, 0};
    kroZorvSound_Update(v, v, v);
    EXPECT_THAT(Calls(), ElementsAre("SetEarsPosition((0, 1, 0), (0, 1, 0), (0, 1, 0))", "Update()"));
}

/* The plain one-vector normalisation, written straight from the rule: the module's two-vector
   pass must give its bits for every class of value, in either lane, beside any partner. */
Vector3 PlainUnit(const Vector3 &v) {
    const double x = v.x, y = v.y, z = v.z;
    const double squared = (y * y + z * z) + x * x;
    if (!(squared > 0.0) || !std::isfinite(squared)) return Vector3{0.0f, 0.0f, 0.0f};
    const double r = 1.0 / std::sqrt(squared);
    return Vector3{float(x * r), float(y * r), float(z * r)};
}

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

/* Whether the pass gives the plain bits for both vectors; says which vector failed. */
::testing::AssertionResult SameAsPlain(const Vector3 &first, const Vector3 &second) {
    Vector3 a, b;
    NormalizePair(&first, &second, a, b);
    const Vector3 wantA = PlainUnit(first), wantB = PlainUnit(second);
    if (std::memcmp(&a, &wantA, sizeof a) == 0 && std::memcmp(&b, &wantB, sizeof b) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first (" << first.x << ", " << first.y << ", " << first.z
                                         << ") second (" << second.x << ", " << second.y << ", "
                                         << second.z << ")";
}

TEST(Normalisation, EveryClassOfValueGivesThePlainBits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {
        0.0f, -0.0f,                                          /* zeros */
        FromBits(0x00000001u), -FromBits(0x00000001u),         /* smallest subnormal */
        FromBits(0x007FFFFFu), FromBits(0x80400000u),          /* largest subnormal, a negative one */
        FLT_MIN, 1.0f, -0.1f, 3.7f, -123456.0f, 1e-30f,        /* normal */
        FLT_MAX, -FLT_MAX, 1e38f, -3e37f,                      /* huge */
        inf, -inf,                                             /* infinite */
        std::numeric_limits<float>::quiet_NaN(), FromBits(0xFFC00001u), /* NaN, negative with payload */
        FromBits(0x7F800001u),                                 /* signalling NaN */
    };
    const size_t n = std::size(values);
    std::vector<Vector3> vectors;
    for (float x : values)
        for (float y : values)
            for (float z : values) vectors.push_back(Vector3{x, y, z});
    int failures = 0;
    for (size_t i = 0; i < vectors.size() && failures < 10; ++i) {
        /* each vector in both lanes, beside itself and beside a vector of other classes */
        const Vector3 &partner = vectors[(i * 7919 + 13) % vectors.size()];
        for (const auto &pair : {std::make_pair(vectors[i], vectors[i]), std::make_pair(vectors[i], partner),
                                 std::make_pair(partner, vectors[i])}) {
            const auto same = SameAsPlain(pair.first, pair.second);
            if (!same) ++failures;
            EXPECT_TRUE(same);
        }
    }
    EXPECT_EQ(vectors.size(), n * n * n);
}

TEST(Normalisation, RandomBitPatternsGiveThePlainBits) {
    /* Any 32 bits: every class turns up, mixed signs and magnitudes far apart included. */
    std::mt19937 random(20261222);
    int failures = 0;
    for (int i = 0; i < 1000000 && failures < 10; ++i) {
        Vector3 v[2];
        for (Vector3 &w : v) w = Vector3{FromBits(random()), FromBits(random()), FromBits(random())};
        const auto same = SameAsPlain(v[0], v[1]);
        if (!same) ++failures;
        EXPECT_TRUE(same);
    }
}

} // namespace
