/* Long files played from disk: each voice of a streamed file reads it in blocks with libsndfile
   into a small queue of OpenAL buffers, topped up before every render so that it never runs dry. */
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
    std::deque<std::pair<ALuint, sf_count_t>> queued;
    std::vector<ALuint> spare;
    std::vector<float> block;
    std::vector<std::vector<float>> pending; /* blocks read without the lock, to be queued */
    int64_t bufferBytes = 0; /* of the buffers made for this voice */
};

namespace {

/* One block of the file; a looping file continues from its start. A file that yields nothing
   after rewinding (empty, or one that cannot seek) ends, so a bad file cannot loop forever. */
sf_count_t ReadBlock(DiskStream &d) {
    const int channels = d.media.info.channels;
    sf_count_t have = 0;
    bool rewound = false;
    while (have < kBlockFrames) {
        const sf_count_t got =
            ReadMedia(d.media, d.block.data() + size_t(have) * size_t(channels), kBlockFrames - have);
        have += got;
        if (got > 0) {
            rewound = false;
            continue;
        }
        if (!d.loop || rewound || sf_seek(d.media.file, 0, SEEK_SET) != 0) break;
        rewound = true;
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

/* Frames still to be queued for the voice to hold its look-ahead. */
int64_t FramesWanted(Voice &v) {
    DiskStream &d = *v.disk;
    ALint offset = 0;
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
    int64_t ahead = -int64_t(offset);
    for (const auto &q : d.queued) ahead += q.second;
    ALfloat pitch = 1.0f;
    alGetSourcef(v.source, AL_PITCH, &pitch);
    const int rate = E().rate;
    const double step = double(pitch) * double(d.media.info.samplerate) / double(rate);
    const int64_t target = int64_t(std::ceil(step * double(kRenderBlockFrames + rate / 4))) + kLookAheadFrames;
    return target - ahead;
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

std::shared_ptr<DiskStream> OpenDiskStream(const Clip &clip, bool loop, std::string &reason) {
    auto d = std::make_shared<DiskStream>();
    if (!OpenMedia(clip.path, d->media, reason)) return nullptr;
    if (d->media.info.channels != clip.channels || d->media.info.samplerate != clip.rate) {
        reason = "cannot play " + clip.path + ": its format changed since it was logged in";
        return nullptr;
    }
    d->loop = loop;
    d->block.resize(size_t(kBlockFrames) * size_t(clip.channels));
    return d;
}

bool FillDiskStream(Voice &v) {
    DiskStream &d = *v.disk;
    RecycleProcessed(v);
    if (d.reading) return true;
    if (!QueuePending(v)) return false;
    for (int64_t wanted = FramesWanted(v); wanted > 0 && !d.exhausted;) {
        const sf_count_t got = ReadBlock(d);
        if (got == 0) {
            d.exhausted = true;
            break;
        }
        if (!QueueBlock(v, d.block.data(), got)) return false;
        wanted -= got;
    }
    return true;
}

bool RestartStarvedStream(Voice &v) {
    if (v.disk->reading) return true; /* the engine's thread brings its blocks */
    return FillDiskStream(v) && Restart(v);
}

void FeedDiskStreams() {
    for (Voice &v : E().voices)
        if (v.disk && !v.ended) FillDiskStream(v);
}

std::vector<DiskRefill> TakeDiskRefills() {
    std::vector<DiskRefill> refills;
    for (Voice &v : E().voices) {
        if (!v.disk || v.ended || v.disk->reading) continue;
        RecycleProcessed(v);
        QueuePending(v);
        if (v.disk->exhausted) continue;
        const int64_t wanted = FramesWanted(v);
        if (wanted <= 0) continue;
        refills.push_back({v.disk, wanted});
        v.disk->reading = true;
    }
    return refills;
}

void ReadDiskRefills(std::vector<DiskRefill> &refills) {
    E().lock.ExpectNotHeld();
    for (DiskRefill &r : refills) {
        DiskStream &d = *r.disk;
        const size_t channels = size_t(d.media.info.channels);
        while (r.frames > 0) {
            const sf_count_t got = ReadBlock(d);
            if (got == 0) {
                d.exhausted = true;
                break;
            }
            d.pending.emplace_back(d.block.begin(), d.block.begin() + ptrdiff_t(size_t(got) * channels));
            r.frames -= got;
        }
    }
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
