/* Sounds of the reference engine: made and configured by name, their alternative files
   decoded with libsndfile into OpenAL buffers at login and freed at logout, and deletion. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "refEngine.h"

Clip::~Clip() {
    if (buffer != 0) alDeleteBuffers(1, &buffer);
}

namespace {

kroSound_Sound *ByName(const char *name) {
    if (name == nullptr) return nullptr;
    for (kroSound_Sound &s : E().sounds)
        if (s.name == name) return &s;
    return nullptr;
}

/* One file into an OpenAL buffer as 32-bit float, mono or stereo; null when unreadable. */
ClipRef Decode(const std::string &path) {
    SF_INFO info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        SetError("cannot read " + path + ": " + sf_strerror(nullptr));
        return nullptr;
    }
    ClipRef clip;
    if ((info.channels == 1 || info.channels == 2) && info.frames > 0 && info.samplerate > 0 &&
        info.frames < (int64_t(1) << 28) / info.channels) {
        std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
        const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
        if (got > 0) {
            clip = std::make_shared<Clip>();
            clip->channels = info.channels;
            alGetError();
            alGenBuffers(1, &clip->buffer);
            alBufferData(clip->buffer,
                         info.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32,
                         samples.data(), ALsizei(got * info.channels * sizeof(float)),
                         info.samplerate);
            if (alGetError() != AL_NO_ERROR) {
                SetError("OpenAL refuses the samples of " + path);
                clip.reset();
            }
        }
    } else {
        SetError(path + " is not a mono or stereo file with samples");
    }
    sf_close(file);
    return clip;
}

void SetFloatDistances(kroSound_Sound &s, float minDistance, float maxDistance) {
    s.minDistance = minDistance;
    s.maxDistance = maxDistance;
    for (Voice &v : E().voices)
        if (v.sound == &s) ApplyDistances(v);
}

} // namespace

kroSound_Sound *LiveSound(SoundHandle sound) {
    if (sound == nullptr || E().liveSounds.count(sound) == 0) return nullptr;
    return sound;
}

bool LoginSound(kroSound_Sound &s) {
    if (E().context == nullptr) {
        SetError("the engine is not initialised");
        return false;
    }
    if (!s.loggedIn) {
        s.clips.clear();
        for (const std::string &path : s.files)
            if (ClipRef clip = Decode(path)) s.clips.push_back(clip);
        s.loggedIn = true;
    }
    return !s.clips.empty();
}

void ForgetAllSounds() {
    E().sounds.clear();
    E().retiredSounds.clear();
    E().liveSounds.clear();
}

extern "C" {

XWSOUND_API void XW_CDECL kroSound_CreateNewSound(const char *name) {
    Guard g(E().lock);
    if (name == nullptr || ByName(name) != nullptr) return;
    E().sounds.emplace_back();
    E().sounds.back().name = name;
    E().liveSounds.insert(&E().sounds.back());
}

XWSOUND_API int32_t XW_CDECL kroSound_FindSound(const char *name, SoundHandle *handle) {
    Guard g(E().lock);
    kroSound_Sound *s = ByName(name);
    if (handle != nullptr) *handle = s;
    return s != nullptr ? KROSOUND_OK : KROSOUND_E_NOTFOUND;
}

XWSOUND_API int32_t XW_CDECL kroSound_AddFile(const char *name, const char *path) {
    Guard g(E().lock);
    kroSound_Sound *s = ByName(name);
    if (s == nullptr) return KROSOUND_E_NOTFOUND;
    if (path == nullptr) return KROSOUND_E_NOFILE;
    std::string posix = path;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    s->files.push_back(posix);
    if (s->loggedIn && E().context != nullptr)
        if (ClipRef clip = Decode(posix)) s->clips.push_back(clip);
    return KROSOUND_OK;
}

XWSOUND_API void XW_CDECL kroSound_SetSoundPlayMode(const char *name, SOUND_PLAYMODE mode) {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name))
        s->playMode = (mode == SOUND_PLAYMODE_RANDOM || mode == SOUND_PLAYMODE_SEQUENTIAL)
                          ? mode
                          : SOUND_PLAYMODE_FIRST;
}

XWSOUND_API void XW_CDECL kroSound_SetNumStreams(const char *name, int count) {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->numStreams = std::max(count, 1);
}

XWSOUND_API void XW_CDECL kroSound_SetLooped(const char *name, int looped) {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->looped = looped != 0;
}

XWSOUND_API void XW_CDECL kroSound_SetCrossed(const char *name, int crossed) {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->crossed = crossed != 0;
}

XWSOUND_API void XW_CDECL kroSound_Set3D(const char *name, int is3D) {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->is3D = is3D != 0;
}

XWSOUND_API void XW_CDECL kroSound_SetFrequency(const char *name, int frequency) {
    Guard g(E().lock);
    kroSound_Sound *s = ByName(name);
    if (s == nullptr) return;
    s->frequency = std::min(std::max(frequency, 1), 1000);
    for (Voice &v : E().voices)
        if (v.sound == s) ApplyPitch(v);
}

XWSOUND_API void XW_CDECL kroSound_SetDistances(const char *name, float minDistance, float maxDistance) {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) SetFloatDistances(*s, minDistance, maxDistance);
}

XWSOUND_API void XW_CDECL kroSound_SetSoundMinMaxDistances(SoundHandle sound, float minDistance,
                                                           float maxDistance) {
    Guard g(E().lock);
    if (kroSound_Sound *s = LiveSound(sound)) SetFloatDistances(*s, minDistance, maxDistance);
}

XWSOUND_API void XW_CDECL kroSound_DeleteSound(SoundHandle sound) {
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr) return;
    StopVoicesOf(*s);
    DetachStreamsOf(*s);
    for (Voice &v : E().voices)
        if (v.sound == s) v.sound = nullptr;
    E().liveSounds.erase(s);
    for (auto it = E().sounds.begin(); it != E().sounds.end(); ++it)
        if (&*it == s) {
            it->clips.clear();
            it->files.clear();
            E().retiredSounds.splice(E().retiredSounds.end(), E().sounds, it);
            break;
        }
}

XWSOUND_API int32_t XW_CDECL kroSound_LoginSound(SoundHandle sound) {
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr) return KROSOUND_E_NULL;
    if (E().context == nullptr) return KROSOUND_E_NODEVICE;
    return LoginSound(*s) ? KROSOUND_OK : KROSOUND_E_NOFILE;
}

XWSOUND_API int32_t XW_CDECL kroSound_LogoutSound(SoundHandle sound) {
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr) return KROSOUND_E_NULL;
    StopVoicesOf(*s);
    s->clips.clear();
    s->loggedIn = false;
    return KROSOUND_OK;
}

} // extern "C"
