/* The sixteen compiled-in sound class presets, indexed by class number; registration,
   loading and the positional query read them, nothing writes them. */
#include "soundClasses.h"

const SoundClass_Struct soundClassTable[SOUND_CLASS_COUNT] = {
    /* playMode             freq  min    max    streams looped crossed is3D */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 0 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 1 */
    {SOUND_PLAYMODE_RANDOM, 100, 0.0f, 0.0f, 10, 0, 0, 0},    /* 2 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 3 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 4 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 5 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 6 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 7 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 800.0f, 10, 0, 0, 1}, /* 8 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 9 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 10 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 10, 0, 0, 1}, /* 11 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 20, 1, 0, 1}, /* 12 */
    {SOUND_PLAYMODE_RANDOM, 100, 30.0f, 100.0f, 20, 0, 0, 1}, /* 13 */
    {SOUND_PLAYMODE_RANDOM, 100, 0.0f, 0.0f, 20, 1, 0, 0},    /* 14 */
    {SOUND_PLAYMODE_RANDOM, 100, 60.0f, 150.0f, 20, 1, 0, 1}, /* 15 */
};
