/* Shared by the rendering benchmark's files: the scene (sound files, voices, listener, frames),
   one timed render of it, and the two ways of rendering it (module on the engine, plain OpenAL). */
#ifndef RENDERBENCH_H
#define RENDERBENCH_H

#include <string>
#include <vector>
#include "benchCommon.h"

namespace renderbench {

constexpr int kRate = 48000;        /* output and sound file rate */
constexpr int kFrameMs = 20;        /* one host frame: a listener update, then this much output */
constexpr int kVoicesPerSound = 20; /* the bound of one sound of the looped positional class */
constexpr float kReferenceDistance = 30.0f; /* that class's distances, in engine units */
constexpr float kMaxDistance = 100.0f;
/* The update delay the module asks of the engine at start: the engine applies the listener
   at the first update and then at the first update at least this long after the last one
   applied, so with 20 ms frames at every third frame. */
constexpr int kUpdateDelayMs = 50;

struct Position {
    float x, y, z;
};

/* The listener of one frame: position, facing direction, up direction. */
struct Ears {
    Position position, forward, up;
};

/* One scene: `voices` looped positional voices of the same tone, started together and
   rendered for `frames` host frames. Voice i plays sound file i / kVoicesPerSound; the files
   hold the same samples, so every voice plays the same sound. A still listener stays at the
   origin facing -z; a moving one walks a circle and turns with it, a new place every frame. */
struct Scene {
    int voices = 0;
    int frames = 0;
    bool moving = false;
    std::string dir;                     /* scratch directory of the run */
    std::vector<std::string> soundFiles; /* one per kVoicesPerSound voices */
    std::vector<Position> world;         /* per voice, in the host's world units */
    std::vector<Position> engine;        /* the same, in engine units, as the module scales them */
    std::vector<Ears> worldEars;         /* per frame, as the host hands them to the module */
    std::vector<Ears> engineEars;        /* the same in engine units and of unit length */
    std::vector<bool> listenerApplied;   /* per frame: whether the engine applies the listener */
    double Seconds() const { return double(frames) * kFrameMs / 1000.0; }
};

/* Writes the tone files into `dir`, places the voices and the listener (renderScene.cpp). */
Scene MakeScene(const std::string &dir, int voices, double seconds, bool moving);

/* What one render took. Setup is everything before the first play (device, sounds, decoding);
   the scene is the plays and every frame rendered into the output file. */
struct RenderTiming {
    bool ok = false;
    std::string problem;
    int played = 0;      /* voices playing at the end of the scene */
    int sourceLimit = 0; /* sources the engine held (module path only) */
    double setupWallSeconds = 0.0;
    double sceneWallSeconds = 0.0;
    double sceneCpuSeconds = 0.0; /* the process's CPU time, every thread */
};

/* The scene through the module on the reference engine, rendered offline into `wav`
   (moduleRender.cpp). In a counted run the scene's instructions are the region `region`. */
RenderTiming RenderThroughModule(const Scene &scene, const std::string &wav, const std::string &region);
/* The same scene on OpenAL Soft's loopback device with no module and no engine of ours,
   playing voices [first, scene.voices): the ones the module path kept. Each frame is
   rendered and written in blocks of `blockMs` (a divisor of kFrameMs), the first millisecond
   after a listener change in a block of its own, as the engine renders (plainRender.cpp). */
RenderTiming RenderPlain(const Scene &scene, int first, int blockMs, const std::string &wav,
                         const std::string &region);

/* How far two rendered files are apart after their first frame (renderScene.cpp). */
struct Difference {
    bool comparable = false; /* both read, same length and format */
    bool sameFileSize = false; /* the same WAV variant: no chunk only one side writes */
    double largest = 0.0;    /* largest absolute sample difference */
    double peak = 0.0;       /* largest absolute sample of the first file */
};
Difference CompareRenders(const std::string &a, const std::string &b);

/* The shared clocks, in seconds. */
using zorvbench::CpuSeconds;
using zorvbench::WallSeconds;

} // namespace renderbench

#endif
