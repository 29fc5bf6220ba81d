/* Internal state of the reference engine: sounds with their decoded files, voices on OpenAL
   sources, streams, the listener, the output clock and the one lock over all of it. */
#ifndef REFENGINE_H
#define REFENGINE_H

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xwSoundReference.h"

/* One decoded file in an OpenAL buffer; freed when the last voice and sound drop it. */
struct Clip {
    ALuint buffer = 0;
    int channels = 0;
    ~Clip();
};
using ClipRef = std::shared_ptr<Clip>;

struct Voice;

struct kroSound_Sound {
    std::string name;
    std::vector<std::string> files; /* "/" separated */
    std::vector<ClipRef> clips;     /* decoded, empty while logged out */
    bool loggedIn = false;
    SOUND_PLAYMODE playMode = SOUND_PLAYMODE_FIRST;
    int numStreams = 8;
    bool looped = false, crossed = false, is3D = false;
    int frequency = 100;
    float minDistance = 1.0f, maxDistance = 1000.0f;
    size_t nextSequential = 0;
};

struct kroSound_Stream {
    kroSound_Sound *sound = nullptr; /* null once its sound is deleted */
    Voice *voice = nullptr;          /* the voice it drives, null while stopped */
    bool loop = false;
    bool positioned = false;
    Vector3 position = {0.0f, 0.0f, 0.0f};
    float volume = 1.0f;
};

enum class AtSilence { Nothing, Stop, Pause };

struct Voice {
    ALuint source = 0;
    kroSound_Sound *sound = nullptr;   /* null once its sound is deleted */
    kroSound_Stream *stream = nullptr; /* the stream that drives it, or null for a play */
    ClipRef clip;
    uint64_t order = 0;   /* start order, for stealing the oldest */
    float volume = 1.0f;  /* stream volume, 1 for plays */
    int level = KROSOUND_FADE_MS;  /* fade position in steps of one millisecond */
    int targetLevel = KROSOUND_FADE_MS;
    AtSilence atSilence = AtSilence::Nothing;
    bool positional = false;
    bool ended = false;   /* stopped; its source waits for reclaiming */
    /* Its source can stop by itself (it does not loop): only such a voice has its state
       asked of OpenAL when the engine looks for voices that ended. */
    bool endsOnItsOwn = true;
    /* Counts against the bounds unless it has ended or is fading out to stop. */
    bool Active() const { return !ended && !(targetLevel == 0 && atSilence == AtSilence::Stop); }
};

struct Engine {
    std::recursive_mutex lock;
    /* output */
    bool initialized = false;
    bool offlineWanted = false;
    std::string wavPath;
    int wantedRate = 48000;
    int voiceLimitWanted = 0;
    ALCdevice *device = nullptr;
    ALCcontext *context = nullptr;
    void *wavFile = nullptr; /* SNDFILE */
    int rate = 0;
    int64_t renderedFrames = 0;
    int64_t framesSinceTick = 0;
    /* Set by every call that changes what OpenAL mixes (gains, places, distances, pitch,
       the listener, starts and stops); cleared once a render has mixed it. */
    bool mixChanged = true;
    bool blockMerging = true; /* xwRef_SetBlockMerging */
    std::vector<float> renderBuffer;
    std::string deviceName;
    std::string lastError;
    bool spatializeExtension = false;
    /* sources */
    std::vector<ALuint> freeSources;
    int sourceLimit = 0;
    std::list<Voice> voices;
    uint64_t nextOrder = 0;
    /* sounds and streams */
    std::list<kroSound_Sound> sounds;
    /* The live sounds by name: each key views the name of the sound it leads to. */
    std::unordered_map<std::string_view, std::list<kroSound_Sound>::iterator> soundsByName;
    std::set<const kroSound_Sound *> liveSounds;
    std::set<const kroSound_Stream *> liveStreams;
    std::list<kroSound_Stream> streams;
    /* Deleted sounds and released streams, kept (emptied) until the engine is finalised so
       that no new sound or stream takes the address of one a caller may still hold. */
    std::list<kroSound_Sound> retiredSounds;
    std::list<kroSound_Stream> retiredStreams;
    bool play3D = true;
    uint32_t random = 1;
    /* listener and update */
    Vector3 earsPosition = {0.0f, 0.0f, 0.0f};
    Vector3 earsForward = {0.0f, 0.0f, -1.0f};
    Vector3 earsUp = {0.0f, 1.0f, 0.0f};
    bool earsPending = false;
    bool listenerApplied = false; /* the ears as OpenAL has them, once applied */
    Vector3 appliedPosition = {0.0f, 0.0f, 0.0f};
    Vector3 appliedForward = {0.0f, 0.0f, 0.0f};
    Vector3 appliedUp = {0.0f, 0.0f, 0.0f};
    int updateDelayMs = 0;
    bool updatedOnce = false;
    double lastUpdateMs = 0.0;
};

Engine &E();
using Guard = std::lock_guard<std::recursive_mutex>;

/* output.cpp */
double EngineTimeMs();
void SetError(const std::string &text);
/* The next render must mix this change in a block that ends at a millisecond boundary. */
inline void MixChanged() { E().mixChanged = true; }

/* sounds.cpp */
kroSound_Sound *LiveSound(SoundHandle sound);
bool LoginSound(kroSound_Sound &s);
void ForgetAllSounds();

/* voices.cpp */
Voice *StartVoice(kroSound_Sound &s, kroSound_Stream *stream, const Vector3 *position,
                  bool loop, float volume, int32_t *status);
void FadeOut(Voice &v, AtSilence then);
void FadeIn(Voice &v);
void ApplyGain(Voice &v);
void ApplyDistances(Voice &v);
void ApplyPitch(Voice &v);
void PlaceVoice(Voice &v, bool positional, const Vector3 &position);
void StepFades();
bool StepDue(); /* whether the next StepFades would change anything */
void RefreshEnded();
void ReclaimEnded();
void CutAllVoices();
void StopVoicesOf(kroSound_Sound &s);
int CountVoices(bool playingOnly);

/* streams.cpp */
void DetachStreamsOf(kroSound_Sound &s);
void ForgetAllStreams();

/* listener.cpp */
void ApplyListener();

#endif
