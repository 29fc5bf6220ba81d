/* Internal state of the reference engine: sounds with their decoded or streamed files, voices on
   OpenAL sources, streams, the listener, the output clock and the one lock over all of it. */
#ifndef REFENGINE_H
#define REFENGINE_H

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engineLock.h"
#include "handlePlaces.h"
#include "openalLibrary.h"
#include "xwSoundReference.h"

/* The longest single render call of the output. OpenAL Soft 1.19 mixes up to 2048 frames in
   one pass, so a call no longer than this is one pass, never split into a short last one; a
   streamed voice keeps at least one such call queued ahead of its play position. */
constexpr int64_t kRenderBlockFrames = 1024;

/* One file of a sound: decoded whole into an OpenAL buffer, or, when it is long, streamed from
   disk by each voice that plays it (then it has no buffer). Freed when the last voice and sound
   drop it; until then its decoded bytes count against the engine's cap. */
struct Clip {
    ALuint buffer = 0;
    int channels = 0;
    int rate = 0;
    bool streamed = false;
    std::string path; /* of a streamed file */
    int64_t bytes = 0; /* decoded samples in the buffer */
    ~Clip();
};
using ClipRef = std::shared_ptr<Clip>;

struct Voice;
struct DiskStream;

/* A sound; callers hold its handle, not its address (see handlePlaces.h). */
struct kroSound_Sound {
    uintptr_t handle = 0;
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
    uint64_t filesVersion = 0; /* counts kroSound_AddFile calls */
    uint64_t loginVersion = 0; /* counts logins and logouts */
};

/* A stream; callers hold its handle, as for a sound. */
struct kroSound_Stream {
    uintptr_t handle = 0;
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
    std::shared_ptr<DiskStream> disk; /* the reader and buffer queue of a streamed file */
    /* Its source can stop by itself (it does not loop): only such a voice has its state
       asked of OpenAL when the engine looks for voices that ended. */
    bool endsOnItsOwn = true;
    bool looping = false; /* repeats its file until stopped */
    /* Counts against the bounds unless it has ended or is fading out to stop. */
    bool Active() const { return !ended && !(targetLevel == 0 && atSilence == AtSilence::Stop); }
};

struct Engine {
    /* Room for the text of a failure, so that recording one needs no allocation. */
    Engine() { lastError.reserve(512); }
    EngineLock lock;
    /* Held by kroSound_Initialize and kroSound_Finalize, so that two threads starting and
       stopping the engine at once do not both start or join its thread. */
    std::mutex lifecycle;
    /* output chosen before kroSound_Initialize, and what the device reports about it */
    std::string deviceWanted; /* "" = the default device */
    bool hrtfWanted = false;
    bool hrtfOn = false;
    uint64_t failureCount = 0; /* failures recorded by SetError */
    /* output */
    bool initialized = false;
    bool offlineWanted = false;
    std::string wavPath;
    int wavDescriptor = -1; /* an open file to render into, taken over at start; -1 = open wavPath */
    int wantedRate = 48000;
    int wantedBits = 0; /* the render's samples: 0 = 32-bit float, 16 or 24 = integer PCM */
    int liveRateWanted = 0; /* 0 = the live device's own rate */
    int voiceLimitWanted = 0;
    ALCdevice *device = nullptr;
    ALCcontext *context = nullptr;
    void *wavFile = nullptr; /* SNDFILE */
    int wavFd = -1;          /* its descriptor, which the engine closes after libsndfile */
    std::string renderFailure; /* why the render file is not whole; "" while it is */
    int rate = 0;
    int64_t renderedFrames = 0;
    int64_t framesSinceTick = 0;
    /* Set by every call that changes what OpenAL mixes (gains, places, distances, pitch,
       the listener, starts and stops); cleared once a render has mixed it. */
    bool mixChanged = true;
    bool blockMerging = true; /* xwRef_SetBlockMerging */
    std::vector<float> renderBuffer;
    std::chrono::steady_clock::time_point liveStart; /* the live clock's zero */
    /* Live only: the engine's own thread, which steps the fades and refills streamed voices.
       It sleeps until its next work is due, or until WakeEngineThread sets `tickerWoken`
       (both under `tickerLock`, never taken before the engine's lock). */
    std::thread ticker;
    std::atomic<bool> tickerRunning{false};
    std::mutex tickerLock;
    std::condition_variable tickerWake;
    bool tickerWoken = false;
    std::string deviceName;
    ALCdevice *monitor = nullptr; /* live: the capture device recording what the device plays */
    bool monitorTried = false;    /* looked for since start-up */
    float monitorLevel[2] = {0.0f, 0.0f}; /* RMS of the latest samples it gave, each channel */
    std::string lastError;
    bool spatializeExtension = false;
    /* sources */
    std::vector<ALuint> freeSources;
    int sourceLimit = 0;
    std::list<Voice> voices;
    uint64_t nextOrder = 0;
    /* What the per-frame walks over the voices look for, so that a frame with none of it
       walks nothing: voices not ended that can stop by themselves, ended voices whose
       sources wait to be reclaimed, and whether a fade may be under way. */
    int endingVoices = 0;
    int endedVoices = 0;
    bool fadesPending = false;
    /* sounds and streams, their places used again once deleted or released */
    Places<kroSound_Sound> sounds;
    /* The live sounds by name: each key views the name of the sound it leads to. */
    std::unordered_map<std::string_view, kroSound_Sound *> soundsByName;
    Places<kroSound_Stream> streams;
    /* decoded and streamed audio */
    int64_t decodedBytes = 0;                        /* in the buffers of decoded files */
    int64_t decodedLimit = KROSOUND_DECODED_LIMIT;   /* xwRef_SetDecodedLimit */
    int streamAboveMs = KROSOUND_STREAM_ABOVE_MS;    /* xwRef_SetStreamingThreshold */
    int64_t streamBufferBytes = 0;                   /* in the buffer queues of streamed voices */
    int diskVoices = 0;                              /* voices playing a streamed file */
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
using Guard = std::lock_guard<EngineLock>;

/* output.cpp */
double EngineTimeMs();
/* Rendering into a file: nothing runs beside the caller, which may read files in line. */
inline bool Offline() { return E().wavFile != nullptr; }
/* Live, wakes the engine's thread for work that is due sooner than it planned: a fade that
   starts, a streamed voice that starts, speeds up or ran dry. Callable under the lock. */
void WakeEngineThread();
void SetError(const std::string &text);
/* Every exported function catches whatever its body throws (out of memory, a thread that
   cannot start) at its boundary, so that nothing unwinds into the host's C code: its handler
   records the reason as a failure (function and cause, in xwRef_LastError) and answers the
   function's failure value. Called only from a handler. */
void RecordCaught(const char *function) noexcept;
inline void Failed(const char *function) noexcept { RecordCaught(function); }
template <typename T>
T Failed(const char *function, T value) noexcept {
    RecordCaught(function);
    return value;
}

/* renderFile.cpp */
/* Creates the file an offline render is written into, at e.wavPath and e.rate; false with the
   error set when it cannot be created. */
bool OpenRenderFile();
/* Live: the RMS of each channel of what the device played lately, recorded from its monitor
   (opened at the first call); false when the device offers none. */
bool MeasureMonitor(float &left, float &right);
/* Appends interleaved stereo frames to it, counting them in e.renderedFrames; false, with the
   error set and kept in e.renderFailure, when not all of them could be written. */
bool WriteRenderFile(const float *samples, int64_t frames);
/* Completes and closes it; false, with the error set, when it is not whole (a write or the
   completion failed). True when none is open. */
bool CloseRenderFile();
/* The next render must mix this change in a block that ends at a millisecond boundary. */
inline void MixChanged() { E().mixChanged = true; }

/* media.cpp */
/* An open sound file: a descriptor checked to be a regular file, and libsndfile reading it. */
struct MediaFile {
    int fd = -1;
    SNDFILE *file = nullptr;
    SF_INFO info = {};
    int64_t fileBytes = 0;
    MediaFile() = default;
    MediaFile(const MediaFile &) = delete;
    MediaFile &operator=(const MediaFile &) = delete;
    ~MediaFile();
};
/* A file decoded (or found to be streamed) without the engine's lock, not yet kept. */
struct DecodedFile {
    std::string path;
    int channels = 0;
    int rate = 0;
    bool streamed = false;
    std::vector<float> samples; /* interleaved, empty when streamed */
};
struct DecodeLimits {
    int streamAboveMs = KROSOUND_STREAM_ABOVE_MS;
    int64_t budgetBytes = 0; /* what the cap leaves */
    int64_t capBytes = 0;
};
/* Opens a file the engine can play; false with the reason otherwise. */
bool OpenMedia(const std::string &path, MediaFile &media, std::string &reason);
/* Every read of a file's samples passes here first (testControls.cpp: a test can hold it). */
void PassReadGate();
/* Reads up to `frames` frames, made safe; the frames read. */
sf_count_t ReadMedia(MediaFile &media, float *samples, sf_count_t frames);
/* Non-finite samples become 0, others are clamped to the sample ceiling. */
void SanitizeSamples(float *samples, size_t count);
/* Decodes a short file whole, or finds that it is to be streamed. Runs without the lock. */
bool DecodeFile(const std::string &path, const DecodeLimits &limits, DecodedFile &out,
                std::string &reason);

/* sounds.cpp */
kroSound_Sound *LiveSound(SoundHandle sound);
inline SoundHandle HandleOf(const kroSound_Sound &s) { return reinterpret_cast<SoundHandle>(s.handle); }
/* Logs a sound in, decoding with the lock released; call without holding the lock. */
int32_t LoginSoundUnlocked(SoundHandle sound);
void ForgetAllSounds();

/* diskStreaming.cpp */
/* Frames a play of the streamed file at `frequency` percent reads before it starts. */
int64_t FirstFrames(const Clip &clip, int frequency);
/* Opens a streamed file for one voice and reads its first `frames` frames, without the lock;
   null with the reason when it cannot be played. */
std::shared_ptr<DiskStream> OpenDiskStream(const Clip &clip, bool loop, int64_t frames,
                                           std::string &reason);
/* Queues the blocks read ahead without the lock; false when OpenAL refuses a buffer. */
bool QueueReadBlocks(Voice &v);
/* Tops up the voice's buffer queue so that the next render cannot run out, reading under the
   lock (offline only); false when OpenAL refuses a buffer. */
bool FillDiskStream(Voice &v);
/* Refills every streamed voice, reading under the lock (offline, before each render call). */
void FeedDiskStreams();
/* Live, the engine's thread refills in three steps: under the lock it takes what each voice
   wants, without the lock it reads the blocks, under the lock again it queues them. Taking
   also tells, in *nextDueMs, when the first voice that wants nothing yet will want a block
   (negative when none will). */
struct DiskRefill {
    std::shared_ptr<DiskStream> disk;
    int64_t frames = 0;
};
std::vector<DiskRefill> TakeDiskRefills(double *nextDueMs);
void ReadDiskRefills(std::vector<DiskRefill> &refills);
void GiveDiskRefills(std::vector<DiskRefill> &refills);
/* After a pass that failed between the steps: the voices it took are left to the next pass,
   which queues what was read. */
void AbandonDiskRefills(std::vector<DiskRefill> &refills);
/* For a streamed voice found stopped: true when it was only starved and plays again (or
   will, once the engine's thread has read its blocks; live, nothing is read here). */
bool RestartStarvedStream(Voice &v);
/* Frees the buffers of a voice whose source has been stopped and emptied. */
void CloseDiskStream(Voice &v);

/* voices.cpp */
/* A play reads no file under the lock. Under the lock, ReadyToStart tells whether a play of the
   sound can start now: its next file is decoded, or is the streamed one `start` has opened and
   read. When not, it sets `start` to that file; the caller releases the lock, reads it with
   ReadStreamedStart, and asks again under the lock (another thread may have changed the
   sound or the pick meanwhile). StartVoice then takes the opened file from `start`. */
struct StreamedStart {
    ClipRef clip;
    bool loop = false;
    int64_t frames = 0; /* to read before the start */
    bool read = false;
    std::shared_ptr<DiskStream> disk; /* null with the reason once read, if it cannot play */
    std::string reason;
};
bool ReadyToStart(const kroSound_Sound &s, bool loop, StreamedStart &start);
void ReadStreamedStart(StreamedStart &start);
Voice *StartVoice(kroSound_Sound &s, kroSound_Stream *stream, const Vector3 *position,
                  bool loop, float volume, StreamedStart &start, int32_t *status);
void FadeOut(Voice &v, AtSilence then);
void FadeIn(Voice &v);
void ApplyGain(Voice &v);
void ApplyDistances(Voice &v);
void ApplyPitch(Voice &v);
void PlaceVoice(Voice &v, bool positional, const Vector3 &position);
void StepFades();
bool StepDue(); /* whether the next StepFades would change anything */
/* Asks OpenAL whether the voice stopped by itself, and ends it unless it plays again. */
void RefreshVoice(Voice &v);
/* The same for every voice, or for those of one sound. */
void RefreshEnded(const kroSound_Sound *sound = nullptr);
void ReclaimEnded();
void CutAllVoices();
void StopVoicesOf(kroSound_Sound &s);
int CountVoices(bool playingOnly, bool endingOnly = false);

/* streams.cpp */
void DetachStreamsOf(kroSound_Sound &s);
void ForgetAllStreams();

/* listener.cpp */
void ApplyListener();

#endif
