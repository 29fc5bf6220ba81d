/* The rendering benchmark's scene: the tone files written with libsndfile, the voices spread
   around the listener, the clocks, and the comparison of two rendered files. */
#include <sndfile.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "renderBench.h"

namespace renderbench {

namespace {

constexpr double kToneHz = 440.0;   /* whole cycles in one second, so the loop has no seam */
constexpr double kToneLevel = 0.2;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kGoldenAngle = 2.399963229728653;
constexpr float kWorldToEngine = 1.0f / 12.0f; /* the module's scale from world to engine units */

/* One second of the tone, mono 16-bit. */
void WriteTone(const std::string &path) {
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    std::vector<float> samples(kRate);
    for (int i = 0; i < kRate; ++i)
        samples[size_t(i)] = float(kToneLevel * std::sin(kTwoPi * kToneHz * i / kRate));
    const sf_count_t written = sf_writef_float(file, samples.data(), kRate);
    sf_close(file);
    if (written != kRate) throw std::runtime_error("cannot write " + path);
}

/* Voice i's place depends on i alone, so the first voices of every scene are the same: a
   spiral round the listener by the golden angle, above and below the ears, from 5 to 95
   engine units away (inside the reference distance, between it and the maximum, beyond). */
Position WorldPosition(int i) {
    const double azimuth = i * kGoldenAngle;
    const double elevation = (double((i * 7) % 17) / 16.0 - 0.5) * 1.2; /* about ±34° */
    const double distance = 60.0 + double(i % 13) * 90.0;               /* world units */
    return Position{float(distance * std::cos(elevation) * std::sin(azimuth)),
                    float(distance * std::sin(elevation)),
                    float(-distance * std::cos(elevation) * std::cos(azimuth))};
}

/* The orientation as the module hands it on: double squares summed (y, z, then x), one
   reciprocal square root, each component rounded once. */
Position Unit(const Position &v) {
    const double x = v.x, y = v.y, z = v.z;
    const double r = 1.0 / std::sqrt((y * y + z * z) + x * x);
    return Position{float(x * r), float(y * r), float(z * r)};
}

Position ToEngine(const Position &w) {
    return Position{w.x * kWorldToEngine, w.y * kWorldToEngine, w.z * kWorldToEngine};
}

/* The moving listener walks a circle of 20 engine units round the middle of the voices once
   in the scene, facing along its path; the orientation is handed over at lengths 2 and 3. */
Ears WorldEars(bool moving, int frame, int frames) {
    if (!moving) return Ears{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}};
    const double turn = kTwoPi * double(frame) / double(frames);
    const double radius = 240.0; /* world units */
    return Ears{{float(radius * std::sin(turn)), 0.0f, float(-radius * std::cos(turn))},
                {float(2.0 * std::cos(turn)), 0.0f, float(2.0 * std::sin(turn))},
                {0.0f, 3.0f, 0.0f}};
}

bool ReadRender(const std::string &path, SF_INFO &info, std::vector<float> &samples) {
    info = SF_INFO{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return got == info.frames;
}

} // namespace

Scene MakeScene(const std::string &dir, int voices, double seconds, bool moving) {
    Scene scene;
    scene.voices = voices;
    scene.moving = moving;
    scene.frames = std::max(1, int(std::lround(seconds * 1000.0 / kFrameMs)));
    scene.dir = dir;
    const int files = (voices + kVoicesPerSound - 1) / kVoicesPerSound;
    char name[32];
    for (int f = 0; f < files; ++f) {
        std::snprintf(name, sizeof name, "/tone%02d.wav", f + 1);
        scene.soundFiles.push_back(dir + name);
        WriteTone(scene.soundFiles.back());
    }
    for (int i = 0; i < voices; ++i) {
        const Position w = WorldPosition(i);
        scene.world.push_back(w);
        scene.engine.push_back(ToEngine(w));
    }
    int lastApplied = 0;
    for (int f = 0; f < scene.frames; ++f) {
        const bool applied = f == 0 || (f - lastApplied) * kFrameMs >= kUpdateDelayMs;
        if (applied) lastApplied = f;
        scene.listenerApplied.push_back(applied);
        const Ears w = WorldEars(moving, f, scene.frames);
        scene.worldEars.push_back(w);
        scene.engineEars.push_back(Ears{ToEngine(w.position), Unit(w.forward), Unit(w.up)});
    }
    return scene;
}

Difference CompareRenders(const std::string &a, const std::string &b) {
    Difference d;
    SF_INFO infoA, infoB;
    std::vector<float> samplesA, samplesB;
    if (!ReadRender(a, infoA, samplesA) || !ReadRender(b, infoB, samplesB)) return d;
    if (infoA.frames != infoB.frames || infoA.channels != infoB.channels ||
        infoA.samplerate != infoB.samplerate || infoA.frames == 0)
        return d;
    d.comparable = true;
    std::error_code ec;
    d.sameFileSize = std::filesystem::file_size(a, ec) == std::filesystem::file_size(b, ec) && !ec;
    /* The first frame holds the fades of voices the engine stole; the rest must agree. */
    const size_t skip = size_t(kRate / 1000 * kFrameMs) * size_t(infoA.channels);
    for (size_t i = std::min(skip, samplesA.size()); i < samplesA.size(); ++i) {
        d.largest = std::max(d.largest, double(std::fabs(samplesA[i] - samplesB[i])));
        d.peak = std::max(d.peak, double(std::fabs(samplesA[i])));
    }
    return d;
}

} // namespace renderbench
