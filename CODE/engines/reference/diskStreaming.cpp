/* Long files played from disk: each voice of a streamed file reads it in blocks with libsndfile
   into a small queue of OpenAL buffers, topped up before every render so that it never runs dry;
   live, every read runs with the engine's lock released. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <cmath>
#include <deque>
#include <utility>

#include "refEngine.h"

namespace {

/* Frames of one buffer of the queue. */
constexpr sf_count_t kBlockFrames = 4096;
/* The queue holds, ahead of the play position and at the voice's pitch, the longest single
   render (kRenderBlockFrames), a quarter second more for live output, whose mixer runs on its
   own, and room for the resampler's look-ahead. */
constexpr int64_t kLookAheadFrames = 64;

} // namespace

/* One voice's reader: the open file, the buffers queued on the source (with their frames) and
   those unqueued for reuse. Live, the engine's thread reads blocks without the lock: while
   `reading` is set, only it touches the file, the block, `pending` and `exhausted`. */
struct DiskStream {
    MediaFile media;
    bool loop = false;
    bool exhausted = false; /* the file has ended and does not loop: nothing more to queue */
    bool reading = false;
    bool atStart = true;    /* the next read begins a pass through the file */
    std::deque<std::pair<ALuint, sf_count_t>> queued;
    std::vector<ALuint> spare;
    std::vector<float> block;
    std::vector<std::vector<float>> pending; /* blocks read without the lock, to be queued */
    /* A looping file whose whole pass is shorter than a block (whatever its header claims):
       that pass, repeated from memory instead of read again, and where the next block starts. */
    std::vector<float> resident;
    size_t residentAt = 0;
    int64_t bufferBytes = 0; /* of the buffers made for this voice */
};

namespace {

/* Fills the block from sample `from` on by repeating the resident pass. */
sf_count_t RepeatResident(DiskStream &d, size_t from) {
    for (size_t i = from; i < d.block.size(); ++i) {
        d.block[i] = d.resident[d.residentAt];
        if (++d.residentAt == d.resident.size()) d.residentAt = 0;
    }
    return kBlockFrames;
}

/* One block of the file; a looping file continues from its start. A read that comes back short
   has reached the file's real end, whatever its header claims, and ends the pass at once. A
   looping pass shorter than a block is kept and repeated from memory, so a file of a few frames
   costs no seek per frame. A file that yields nothing after rewinding (empty, or one that
   cannot seek) ends, so a bad file cannot loop forever. */
sf_count_t ReadBlock(DiskStream &d) {
    if (!d.resident.empty()) return RepeatResident(d, 0);
    const size_t channels = size_t(d.media.info.channels);
    sf_count_t have = 0;
    bool rewound = false;
    while (have < kBlockFrames) {
        const sf_count_t want = kBlockFrames - have;
        const bool wholePass = d.atStart;
        const sf_count_t got = ReadMedia(d.media, d.block.data() + size_t(have) * channels, want);
        d.atStart = false;
        have += got;
        if (got == want) break;
        if (!d.loop || (got == 0 && rewound) || sf_seek(d.media.file, 0, SEEK_SET) != 0) break;
        d.atStart = true;
        rewound = true;
        if (wholePass && got > 0) {
            d.resident.assign(d.block.begin() + ptrdiff_t(size_t(have - got) * channels),
                              d.block.begin() + ptrdiff_t(size_t(have) * channels));
            d.residentAt = 0;
            return RepeatResident(d, size_t(have) * channels);
        }
    }
    return have;
}

/* Takes the buffers OpenAL has played off the queue, for reuse. */
void RecycleProcessed(Voice &v) {
    DiskStream &d = *v.disk;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && !d.queued.empty(); --processed) {
        ALuint buffer = d.queued.front().first;
        alSourceUnqueueBuffers(v.source, 1, &buffer);
        d.queued.pop_front();
        d.spare.push_back(buffer);
    }
}

/* File frames a voice at `pitch` plays per frame of output. */
double Step(double pitch, int fileRate) { return pitch * double(fileRate) / double(E().rate); }

/* Frames of a file the queue holds ahead of the play position at `step`. */
int64_t TargetFrames(double step) {
    return int64_t(std::ceil(step * double(kRenderBlockFrames + E().rate / 4))) + kLookAheadFrames;
}

/* Frames still to be queued for the voice to hold its look-ahead (at most 0 while it holds
   it), and the file frames it plays per millisecond. */
int64_t FramesWanted(Voice &v, double *framesPerMs = nullptr) {
    DiskStream &d = *v.disk;
    ALint offset = 0;
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
    int64_t ahead = -int64_t(offset);
    for (const auto &q : d.queued) ahead += q.second;
    ALfloat pitch = 1.0f;
    alGetSourcef(v.source, AL_PITCH, &pitch);
    const double step = Step(double(pitch), d.media.info.samplerate);
    if (framesPerMs != nullptr) *framesPerMs = step * double(E().rate) / 1000.0;
    return TargetFrames(step) - ahead;
}

/* Reads blocks into `pending` until `frames` frames are read or the file has ended. */
void ReadAhead(DiskStream &d, int64_t frames) {
    const size_t channels = size_t(d.media.info.channels);
    while (frames > 0) {
        const sf_count_t got = ReadBlock(d);
        if (got == 0) {
            d.exhausted = true;
            break;
        }
        d.pending.emplace_back(d.block.begin(), d.block.begin() + ptrdiff_t(size_t(got) * channels));
        frames -= got;
    }
}

/* One block onto the source's queue, in a spare buffer or a new one. Every buffer of the voice
   is always on one of its two lists, so that closing the stream frees them all. */
bool QueueBlock(Voice &v, const float *samples, sf_count_t frames) {
    DiskStream &d = *v.disk;
    const int channels = d.media.info.channels;
    alGetError();
    if (d.spare.empty()) {
        d.spare.reserve(1);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR) return false;
        d.spare.push_back(buffer);
        const int64_t bytes = int64_t(kBlockFrames) * channels * int64_t(sizeof(float));
        d.bufferBytes += bytes;
        E().streamBufferBytes += bytes;
    }
    const ALuint buffer = d.spare.back();
    d.queued.emplace_back(buffer, frames);
    d.spare.pop_back();
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, samples,
                 ALsizei(frames * channels * ALsizei(sizeof(float))), d.media.info.samplerate);
    alSourceQueueBuffers(v.source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        d.queued.pop_back();
        d.spare.push_back(buffer); /* into the room it just left */
        return false;
    }
    return true;
}

bool QueuePending(Voice &v) {
    DiskStream &d = *v.disk;
    bool ok = true;
    for (const std::vector<float> &block : d.pending)
        ok = ok && QueueBlock(v, block.data(), sf_count_t(block.size()) / d.media.info.channels);
    d.pending.clear();
    return ok;
}

/* Starts a voice again whose queue ran dry before its file ended (live, when the engine's
   thread was late); one that has ended stays stopped. */
bool Restart(Voice &v) {
    if (v.disk->queued.empty()) return false;
    alSourcePlay(v.source);
    MixChanged();
    return true;
}

bool Stopped(const Voice &v) {
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
}

} // namespace

int64_t FirstFrames(const Clip &clip, int frequency) {
    return TargetFrames(Step(double(float(frequency) / 100.0f), clip.rate));
}

std::shared_ptr<DiskStream> OpenDiskStream(const Clip &clip, bool loop, int64_t frames, std::string &reason) {
    auto d = std::make_shared<DiskStream>();
    if (!OpenMedia(clip.path, d->media, reason)) return nullptr;
    if (d->media.info.channels != clip.channels || d->media.info.samplerate != clip.rate) {
        reason = "cannot play " + clip.path + ": its format changed since it was logged in";
        return nullptr;
    }
    d->loop = loop;
    d->block.resize(size_t(kBlockFrames) * size_t(clip.channels));
    ReadAhead(*d, frames);
    return d;
}

bool QueueReadBlocks(Voice &v) { return QueuePending(v); }

bool FillDiskStream(Voice &v) {
    DiskStream &d = *v.disk;
    RecycleProcessed(v);
    if (d.reading) return true;
    if (!QueuePending(v)) return false;
    if (!d.exhausted) ReadAhead(d, FramesWanted(v));
    return QueuePending(v);
}

bool RestartStarvedStream(Voice &v) {
    DiskStream &d = *v.disk;
    if (d.reading) return true; /* the engine's thread brings its blocks */
    if (Offline()) return FillDiskStream(v) && Restart(v);
    /* Live, nothing is read here, under the lock: the engine's thread is asked for the blocks
       and starts the voice again once it has queued them. */
    RecycleProcessed(v);
    if (!QueuePending(v)) return false;
    if (!d.queued.empty()) return Restart(v);
    if (d.exhausted) return false;
    WakeEngineThread();
    return true;
}

void FeedDiskStreams() {
    for (Voice &v : E().voices)
        if (v.disk && !v.ended) FillDiskStream(v);
}

std::vector<DiskRefill> TakeDiskRefills(double *nextDueMs) {
    std::vector<DiskRefill> refills;
    *nextDueMs = -1.0;
    for (Voice &v : E().voices) {
        if (!v.disk || v.ended || v.disk->reading) continue;
        RecycleProcessed(v);
        QueuePending(v);
        if (v.disk->exhausted) continue;
        double framesPerMs = 0.0;
        const int64_t wanted = FramesWanted(v, &framesPerMs);
        if (wanted > 0) {
            refills.push_back({v.disk, wanted});
            v.disk->reading = true;
        } else if (framesPerMs > 0.0 && !(v.level == 0 && v.targetLevel == 0)) { /* not paused */
            const double dueMs = double(-wanted) / framesPerMs;
            if (*nextDueMs < 0.0 || dueMs < *nextDueMs) *nextDueMs = dueMs;
        }
    }
    return refills;
}

void ReadDiskRefills(std::vector<DiskRefill> &refills) {
    E().lock.ExpectNotHeld();
    for (DiskRefill &r : refills) ReadAhead(*r.disk, r.frames);
}

void GiveDiskRefills(std::vector<DiskRefill> &refills) {
    for (DiskRefill &r : refills) {
        r.disk->reading = false;
        for (Voice &v : E().voices) {
            if (v.disk != r.disk || v.ended) continue;
            QueuePending(v);
            if (Stopped(v)) Restart(v);
        }
    }
}

void AbandonDiskRefills(std::vector<DiskRefill> &refills) {
    for (DiskRefill &r : refills) r.disk->reading = false;
}

void CloseDiskStream(Voice &v) {
    DiskStream &d = *v.disk;
    for (const auto &q : d.queued) alDeleteBuffers(1, &q.first);
    for (ALuint buffer : d.spare) alDeleteBuffers(1, &buffer);
    E().streamBufferBytes -= d.bufferBytes;
    --E().diskVoices;
    v.disk.reset();
}
