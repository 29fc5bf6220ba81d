/* Voices of the reference engine: OpenAL sources taken from a fixed pool, the choice of a
   sound's file per play, the stealing rules, fades, reclaiming, and the fire-and-forget play. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <list>
#include <vector>

#include "refEngine.h"

namespace {

uint32_t Xorshift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/* The file the sound's next play picks, without taking it. */
const ClipRef &NextClip(const kroSound_Sound &s) {
    const size_t n = s.clips.size();
    switch (s.playMode) {
    case SOUND_PLAYMODE_RANDOM:
        return s.clips[Xorshift(E().random) % n];
    case SOUND_PLAYMODE_SEQUENTIAL:
        return s.clips[s.nextSequential % n];
    default:
        return s.clips[0];
    }
}

ClipRef PickClip(kroSound_Sound &s) {
    ClipRef clip = NextClip(s);
    if (s.playMode == SOUND_PLAYMODE_RANDOM) E().random = Xorshift(E().random);
    if (s.playMode == SOUND_PLAYMODE_SEQUENTIAL) ++s.nextSequential;
    return clip;
}

/* The voices a play is about to fade out, by start order: it decides them all before it
   touches any, so that a play refused on the way leaves every voice as it was. */
using Fading = std::vector<uint64_t>;

bool IsFading(const Fading &fading, const Voice &v) {
    return std::find(fading.begin(), fading.end(), v.order) != fading.end();
}

/* The oldest active voice that came from a play and is not yet to fade, of `sound` or of any
   sound when null. */
Voice *OldestPlayed(const kroSound_Sound *sound, const Fading &fading) {
    Voice *oldest = nullptr;
    for (Voice &v : E().voices)
        if (v.Active() && v.stream == nullptr && (sound == nullptr || v.sound == sound) &&
            !IsFading(fading, v) && (oldest == nullptr || v.order < oldest->order))
            oldest = &v;
    return oldest;
}

/* Active voices, of `sound` or of all when null, counting those to fade as faded. */
int ActiveVoices(const kroSound_Sound *sound, const Fading &fading) {
    int n = 0;
    for (const Voice &v : E().voices)
        if (v.Active() && (sound == nullptr || v.sound == sound) && !IsFading(fading, v)) ++n;
    return n;
}

void EndVoice(Voice &v) {
    alSourceStop(v.source);
    MixChanged();
    if (!v.ended) {
        if (v.endsOnItsOwn) --E().endingVoices;
        ++E().endedVoices;
    }
    v.ended = true;
    if (v.stream != nullptr) v.stream->voice = nullptr;
    v.stream = nullptr;
}

/* Gives the voice's source back to the pool and forgets the voice. */
void DropVoice(std::list<Voice>::iterator it) {
    if (!it->ended) EndVoice(*it);
    alSourcei(it->source, AL_BUFFER, 0);
    if (it->disk) CloseDiskStream(*it);
    MixChanged();
    E().freeSources.push_back(it->source);
    --E().endedVoices;
    E().voices.erase(it);
}

/* A free source; when none is left, the quietest voice fading out to stop is cut. */
ALuint TakeSource() {
    Engine &e = E();
    if (e.freeSources.empty()) ReclaimEnded();
    if (e.freeSources.empty()) {
        auto quietest = e.voices.end();
        for (auto it = e.voices.begin(); it != e.voices.end(); ++it)
            if (!it->Active() && (quietest == e.voices.end() || it->level < quietest->level))
                quietest = it;
        if (quietest == e.voices.end()) return 0;
        DropVoice(quietest);
    }
    const ALuint source = e.freeSources.back();
    e.freeSources.pop_back();
    return source;
}

/* What a fade does once the voice is silent. */
void FinishFade(Voice &v) {
    if (v.atSilence == AtSilence::Stop) {
        EndVoice(v);
    } else if (v.atSilence == AtSilence::Pause) {
        alSourcePause(v.source);
        MixChanged();
    }
    v.atSilence = AtSilence::Nothing;
}

} // namespace

void ApplyGain(Voice &v) {
    alSourcef(v.source, AL_GAIN, v.volume * float(v.level) / float(KROSOUND_FADE_MS));
    MixChanged();
}

void ApplyPitch(Voice &v) {
    if (v.sound == nullptr) return;
    alSourcef(v.source, AL_PITCH, float(v.sound->frequency) / 100.0f);
    MixChanged();
    if (v.disk) WakeEngineThread(); /* a higher pitch drains its queue sooner */
}

void ApplyDistances(Voice &v) {
    if (v.sound == nullptr) return;
    MixChanged();
    const float minDistance = v.sound->minDistance;
    if (!v.positional || !(minDistance > 0.0f) || !std::isfinite(minDistance)) {
        alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    float maxDistance = v.sound->maxDistance;
    if (std::isnan(maxDistance) || maxDistance < minDistance) maxDistance = minDistance;
    if (!std::isfinite(maxDistance)) maxDistance = FLT_MAX;
    alSourcef(v.source, AL_REFERENCE_DISTANCE, minDistance);
    alSourcef(v.source, AL_MAX_DISTANCE, maxDistance);
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
}

void PlaceVoice(Voice &v, bool positional, const Vector3 &position) {
    MixChanged();
    v.positional = positional;
    if (positional) {
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(v.source, AL_POSITION, position.x, position.y, position.z);
    } else {
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    }
    /* Without this OpenAL leaves stereo files unspatialised wherever they are placed. */
    if (E().spatializeExtension)
        alSourcei(v.source, AL_SOURCE_SPATIALIZE_SOFT, positional ? AL_TRUE : AL_FALSE);
    ApplyDistances(v);
}

bool ReadyToStart(const kroSound_Sound &s, bool loop, StreamedStart &start) {
    if (!s.loggedIn || s.clips.empty()) return true; /* StartVoice refuses it */
    const ClipRef &clip = NextClip(s);
    if (!clip->streamed) return true;
    if (start.read && start.clip == clip && start.loop == loop) return true;
    start = StreamedStart();
    start.clip = clip;
    start.loop = loop;
    start.frames = FirstFrames(*clip, s.frequency);
    return false;
}

void ReadStreamedStart(StreamedStart &start) {
    E().lock.ExpectNotHeld();
    start.disk = OpenDiskStream(*start.clip, start.loop, start.frames, start.reason);
    start.read = true;
}

Voice *StartVoice(kroSound_Sound &s, kroSound_Stream *stream, const Vector3 *position, bool loop,
                  float volume, StreamedStart &start, int32_t *status) {
    Engine &e = E();
    *status = KROSOUND_OK;
    /* Callers log the sound in beforehand, without the lock. */
    if (!s.loggedIn || s.clips.empty()) {
        *status = KROSOUND_E_NOFILE;
        return nullptr;
    }
    /* The file is picked, and a streamed one taken from `start` (opened and read by the caller
       without the lock), before anything is stolen: a play that is refused leaves the voices
       and the generator as they were. */
    const uint32_t random = e.random;
    const size_t sequential = s.nextSequential;
    const auto refuse = [&](int32_t why) -> Voice * {
        e.random = random;
        s.nextSequential = sequential;
        *status = why;
        return nullptr;
    };
    ClipRef clip = PickClip(s);
    std::shared_ptr<DiskStream> disk;
    if (clip->streamed) {
        assert(start.read && start.clip == clip);
        disk = std::move(start.disk);
        if (!disk) {
            SetError(start.reason);
            return refuse(KROSOUND_E_NOFILE);
        }
    }
    RefreshEnded(&s);
    /* What the play fades out: the voices a cross-fade replaces, then one to steal at each
       bound it would pass. Nothing is faded until the new voice is sounding. */
    Fading fading;
    if (s.crossed)
        for (const Voice &v : e.voices)
            if (v.sound == &s && v.stream == nullptr && v.Active()) fading.push_back(v.order);
    if (ActiveVoices(&s, fading) >= s.numStreams) {
        const Voice *victim = OldestPlayed(&s, fading);
        if (victim == nullptr) return refuse(KROSOUND_E_NOVOICE);
        fading.push_back(victim->order);
    }
    /* The other sounds' voices are asked whether they ended only when the device's bound
       looks reached. */
    const int reserve = std::max(1, e.sourceLimit / 8);
    if (ActiveVoices(nullptr, fading) >= e.sourceLimit - reserve) RefreshEnded();
    if (ActiveVoices(nullptr, fading) >= e.sourceLimit - reserve) {
        const Voice *victim = OldestPlayed(nullptr, fading);
        if (victim == nullptr) return refuse(KROSOUND_E_NOVOICE);
        fading.push_back(victim->order);
    }
    /* The voice is made before it takes a source, which then cannot be lost to a failed
       allocation. Taking a source may cut the quietest voice already fading out to stop
       (never one of those decided above, which are still active). */
    std::list<Voice> made(1);
    made.front().endsOnItsOwn = false; /* counted once it is decided below */
    const ALuint source = TakeSource();
    if (source == 0) return refuse(KROSOUND_E_NOVOICE);
    e.voices.splice(e.voices.end(), made);
    const auto it = std::prev(e.voices.end());
    Voice &v = *it;
    v.source = source;
    v.sound = &s;
    v.stream = stream;
    v.clip = clip;
    v.order = e.nextOrder++;
    v.volume = volume;
    /* Everything is set before the start, so the first sample has its place and gain. A
       streamed file loops by its reader, not by OpenAL. */
    v.disk = disk;
    if (disk) ++e.diskVoices;
    alSourcei(source, AL_BUFFER, disk ? 0 : ALint(clip->buffer));
    alSourcei(source, AL_LOOPING, loop && !disk ? AL_TRUE : AL_FALSE);
    /* A source that does not loop stops by itself; so does a streamed one whose queue runs
       dry, looping or not. Only such voices have their state asked of OpenAL. */
    v.endsOnItsOwn = !loop || disk != nullptr;
    if (v.endsOnItsOwn) ++e.endingVoices;
    v.looping = loop;
    ApplyPitch(v);
    ApplyGain(v);
    const bool positional = position != nullptr && s.is3D && std::isfinite(position->x) &&
                            std::isfinite(position->y) && std::isfinite(position->z);
    PlaceVoice(v, positional, positional ? *position : Vector3{0.0f, 0.0f, 0.0f});
    /* Filling is the one step after taking the source that can fail: the voice gives its
       source back, whether OpenAL refuses a buffer or an allocation fails. */
    bool filled = true;
    try {
        filled = !disk || QueueReadBlocks(v);
    } catch (...) {
        DropVoice(it);
        refuse(KROSOUND_E_RESOURCE);
        throw;
    }
    if (!filled) {
        DropVoice(it);
        Voice *refused = refuse(KROSOUND_E_NOFILE);
        SetError("OpenAL refuses the buffers of " + clip->path);
        return refused;
    }
    alSourcePlay(source);
    MixChanged();
    for (Voice &other : e.voices)
        if (IsFading(fading, other)) FadeOut(other, AtSilence::Stop);
    if (disk) WakeEngineThread(); /* its refills are the thread's */
    return &v;
}

void FadeOut(Voice &v, AtSilence then) {
    if (v.ended) return;
    if (v.atSilence != AtSilence::Stop) v.atSilence = then;
    v.targetLevel = 0;
    E().fadesPending = true;
    if (v.level == 0)
        FinishFade(v);
    else
        WakeEngineThread();
}

void FadeIn(Voice &v) {
    if (v.ended) return;
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(v.source);
    MixChanged();
    v.targetLevel = KROSOUND_FADE_MS;
    v.atSilence = AtSilence::Nothing;
    E().fadesPending = true;
    WakeEngineThread();
}

/* Whether StepFades has something to do for the voice. */
bool InFade(const Voice &v) {
    return !v.ended && (v.level != v.targetLevel || (v.level == 0 && v.atSilence != AtSilence::Nothing));
}

void StepFades() {
    Engine &e = E();
    e.lock.ExpectHeld();
    if (!e.fadesPending) return;
    bool pending = false;
    for (Voice &v : e.voices) {
        if (v.ended) continue;
        /* Stopped or paused one step after reaching 0, once the ramp down to 0 has played. */
        if (v.level == 0 && v.atSilence != AtSilence::Nothing) {
            FinishFade(v);
        } else if (v.level != v.targetLevel) {
            v.level += v.level < v.targetLevel ? 1 : -1;
            ApplyGain(v);
        }
        pending = pending || InFade(v);
    }
    e.fadesPending = pending;
}

bool StepDue() {
    Engine &e = E();
    if (!e.fadesPending) return false;
    for (const Voice &v : e.voices)
        if (InFade(v)) return true;
    e.fadesPending = false;
    return false;
}

/* A looping source plays until the engine stops it, so only the others are asked. */
void RefreshVoice(Voice &v) {
    if (v.ended || !v.endsOnItsOwn) return;
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED && !(v.disk && RestartStarvedStream(v))) EndVoice(v);
}

void RefreshEnded(const kroSound_Sound *sound) {
    if (E().endingVoices == 0) return;
    for (Voice &v : E().voices)
        if (sound == nullptr || v.sound == sound) RefreshVoice(v);
}

void ReclaimEnded() {
    RefreshEnded();
    if (E().endedVoices == 0) return;
    for (auto it = E().voices.begin(); it != E().voices.end();) {
        auto next = std::next(it);
        if (it->ended) DropVoice(it);
        it = next;
    }
}

void CutAllVoices() {
    while (!E().voices.empty()) DropVoice(E().voices.begin());
    assert(E().endingVoices == 0 && E().endedVoices == 0);
}

void StopVoicesOf(kroSound_Sound &s) {
    for (Voice &v : E().voices)
        if (v.sound == &s) FadeOut(v, AtSilence::Stop);
}

int CountVoices(bool playingOnly, bool endingOnly) {
    if (!playingOnly) return int(E().voices.size());
    RefreshEnded();
    int n = 0;
    for (const Voice &v : E().voices)
        if (!v.ended && v.targetLevel != 0 && (!endingOnly || !v.looping)) ++n;
    return n;
}

extern "C" {

XWSOUND_API int32_t XW_CDECL kroSound_PlaySound(SoundHandle sound, const Vector3 *position, int loops) try {
    LoginSoundUnlocked(sound); /* a play of a sound logged out logs it in first */
    StreamedStart start;
    for (;;) {
        {
            Guard g(E().lock);
            kroSound_Sound *s = LiveSound(sound);
            if (s == nullptr) return KROSOUND_E_NULL;
            if (E().context == nullptr) return KROSOUND_E_NODEVICE;
            const bool loop = loops < 0 ? s->looped : loops > 0;
            if (ReadyToStart(*s, loop, start)) {
                int32_t status = KROSOUND_OK;
                StartVoice(*s, nullptr, E().play3D ? position : nullptr, loop, 1.0f, start, &status);
                return status;
            }
        }
        ReadStreamedStart(start);
    }
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API void XW_CDECL kroSound_Enable3DPlay(int enable) try {
    Guard g(E().lock);
    E().play3D = enable != 0;
} catch (...) {
    Failed(__func__);
}

} // extern "C"
