/* The sixteen sound class presets and nothing else of the module: the table that
   registration, loading and the positional query read, and that the shell shows. */
#ifndef SOUNDCLASSES_H
#define SOUNDCLASSES_H

#include <cstdint>
#include "xwSound.h"

struct SoundClass_Struct {
    SOUND_PLAYMODE playMode;
    int32_t frequency;
    float minDistance;
    float maxDistance;
    int32_t numStreams;
    int32_t looped;
    int32_t crossed;
    int32_t is3D;
};

constexpr int32_t SOUND_CLASS_COUNT = 16;
extern const SoundClass_Struct soundClassTable[SOUND_CLASS_COUNT];

#endif
