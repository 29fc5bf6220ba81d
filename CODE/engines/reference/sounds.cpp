/* Sounds of the reference engine: made and configured by name, their alternative files
   decoded (outside the lock) into OpenAL buffers at login or kept to be streamed, freed at
   logout, and deletion. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "refEngine.h"

Clip::~Clip() {
    if (buffer != 0) alDeleteBuffers(1, &buffer);
    E().decodedBytes -= bytes;
}

namespace {

/* Found through the index, so a by-name call costs the same however many sounds exist. */
kroSound_Sound *ByName(const char *name) {
    if (name == nullptr) return nullptr;
    const auto it = E().soundsByName.find(std::string_view(name));
    return it != E().soundsByName.end() ? it->second : nullptr;
}

/* What the cap leaves for decoding, read under the lock before decoding without it. */
DecodeLimits CurrentLimits() {
    DecodeLimits limits;
    limits.streamAboveMs = E().streamAboveMs;
    limits.capBytes = E().decodedLimit;
    limits.budgetBytes = E().decodedLimit - E().decodedBytes;
    return limits;
}

/* A decoded file kept as a clip, under the lock: into an OpenAL buffer within the cap, or as a
   file to stream. Null, with the error set, when it cannot be kept. */
ClipRef KeepDecoded(DecodedFile &d) {
    Engine &e = E();
    auto clip = std::make_shared<Clip>();
    clip->channels = d.channels;
    clip->rate = d.rate;
    if (d.streamed) {
        clip->streamed = true;
        clip->path = d.path;
        return clip;
    }
    const int64_t bytes = int64_t(d.samples.size() * sizeof(float));
    if (e.decodedBytes + bytes > e.decodedLimit) {
        SetError("cannot decode " + d.path + ": the engine's decoded sounds would exceed " +
                 std::to_string(e.decodedLimit) + " bytes");
        return nullptr;
    }
    alGetError();
    alGenBuffers(1, &clip->buffer);
    alBufferData(clip->buffer, d.channels == 1 ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32,
                 d.samples.data(), ALsizei(bytes), d.rate);
    if (alGetError() != AL_NO_ERROR) {
        SetError("OpenAL refuses the samples of " + d.path);
        return nullptr;
    }
    clip->bytes = bytes;
    e.decodedBytes += bytes;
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
    return E().sounds.Find(reinterpret_cast<uintptr_t>(sound));
}

/* The files are decoded with the lock released, so that the fades and other threads go on; the
   result is kept only if the sound is still there and its files have not changed meanwhile
   (else the files are read again). */
int32_t LoginSoundUnlocked(SoundHandle sound) {
    E().lock.ExpectNotHeld();
    for (;;) {
        std::vector<std::string> paths;
        uint64_t filesVersion = 0;
        DecodeLimits limits;
        {
            Guard g(E().lock);
            kroSound_Sound *s = LiveSound(sound);
            if (s == nullptr) return KROSOUND_E_NULL;
            if (E().context == nullptr) return KROSOUND_E_NODEVICE;
            if (s->loggedIn) return s->clips.empty() ? KROSOUND_E_NOFILE : KROSOUND_OK;
            paths = s->files;
            filesVersion = s->filesVersion;
            limits = CurrentLimits();
        }
        std::vector<DecodedFile> decoded;
        std::vector<std::string> reasons;
        for (const std::string &path : paths) {
            decoded.emplace_back();
            std::string reason;
            if (DecodeFile(path, limits, decoded.back(), reason)) {
                limits.budgetBytes -= int64_t(decoded.back().samples.size() * sizeof(float));
            } else {
                decoded.pop_back();
                reasons.push_back(reason);
            }
        }
        Guard g(E().lock);
        kroSound_Sound *s = LiveSound(sound);
        if (s == nullptr) return KROSOUND_E_NULL;
        if (E().context == nullptr) return KROSOUND_E_NODEVICE;
        if (s->loggedIn) return s->clips.empty() ? KROSOUND_E_NOFILE : KROSOUND_OK;
        if (s->filesVersion != filesVersion) continue;
        for (const std::string &reason : reasons) SetError(reason);
        s->clips.clear();
        for (DecodedFile &d : decoded)
            if (ClipRef clip = KeepDecoded(d)) s->clips.push_back(clip);
        s->loggedIn = true;
        ++s->loginVersion;
        return s->clips.empty() ? KROSOUND_E_NOFILE : KROSOUND_OK;
    }
}

void ForgetAllSounds() {
    E().soundsByName.clear();
    E().sounds.Clear();
}

extern "C" {

XWSOUND_API void XW_CDECL kroSound_CreateNewSound(const char *name) try {
    Guard g(E().lock);
    if (name == nullptr || ByName(name) != nullptr) return;
    kroSound_Sound &s = E().sounds.Make();
    try {
        s.name = name;
        E().soundsByName.emplace(std::string_view(s.name), &s);
    } catch (...) {
        E().sounds.Free(s); /* a failed allocation leaves no half sound */
        throw;
    }
} catch (...) {
    Failed(__func__);
}

XWSOUND_API int32_t XW_CDECL kroSound_FindSound(const char *name, SoundHandle *handle) try {
    Guard g(E().lock);
    kroSound_Sound *s = ByName(name);
    if (handle != nullptr) *handle = s != nullptr ? HandleOf(*s) : nullptr;
    return s != nullptr ? KROSOUND_OK : KROSOUND_E_NOTFOUND;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

/* A file added while the sound is logged in is decoded at once, without the lock, and kept
   unless the sound was logged out or deleted meanwhile. */
XWSOUND_API int32_t XW_CDECL kroSound_AddFile(const char *name, const char *path) try {
    SoundHandle sound = nullptr;
    std::string posix;
    uint64_t loginVersion = 0;
    DecodeLimits limits;
    {
        Guard g(E().lock);
        kroSound_Sound *s = ByName(name);
        if (s == nullptr) return KROSOUND_E_NOTFOUND;
        if (path == nullptr) return KROSOUND_E_NOFILE;
        posix = path;
        std::replace(posix.begin(), posix.end(), '\\', '/');
        s->files.push_back(posix);
        ++s->filesVersion;
        if (!s->loggedIn || E().context == nullptr) return KROSOUND_OK;
        sound = HandleOf(*s);
        loginVersion = s->loginVersion;
        limits = CurrentLimits();
    }
    DecodedFile decoded;
    std::string reason;
    const bool ok = DecodeFile(posix, limits, decoded, reason);
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr || !s->loggedIn || s->loginVersion != loginVersion || E().context == nullptr)
        return KROSOUND_OK;
    if (!ok)
        SetError(reason);
    else if (ClipRef clip = KeepDecoded(decoded))
        s->clips.push_back(clip);
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API void XW_CDECL kroSound_SetSoundPlayMode(const char *name, SOUND_PLAYMODE mode) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name))
        s->playMode = (mode == SOUND_PLAYMODE_RANDOM || mode == SOUND_PLAYMODE_SEQUENTIAL)
                          ? mode
                          : SOUND_PLAYMODE_FIRST;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_SetNumStreams(const char *name, int count) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->numStreams = std::max(count, 1);
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_SetLooped(const char *name, int looped) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->looped = looped != 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_SetCrossed(const char *name, int crossed) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->crossed = crossed != 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_Set3D(const char *name, int is3D) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) s->is3D = is3D != 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_SetFrequency(const char *name, int frequency) try {
    Guard g(E().lock);
    kroSound_Sound *s = ByName(name);
    if (s == nullptr) return;
    s->frequency = std::min(std::max(frequency, 1), 1000);
    for (Voice &v : E().voices)
        if (v.sound == s) ApplyPitch(v);
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_SetDistances(const char *name, float minDistance, float maxDistance) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = ByName(name)) SetFloatDistances(*s, minDistance, maxDistance);
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_SetSoundMinMaxDistances(SoundHandle sound, float minDistance,
                                                           float maxDistance) try {
    Guard g(E().lock);
    if (kroSound_Sound *s = LiveSound(sound)) SetFloatDistances(*s, minDistance, maxDistance);
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void XW_CDECL kroSound_DeleteSound(SoundHandle sound) try {
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr) return;
    StopVoicesOf(*s);
    DetachStreamsOf(*s);
    for (Voice &v : E().voices)
        if (v.sound == s) v.sound = nullptr;
    E().soundsByName.erase(std::string_view(s->name));
    E().sounds.Free(*s); /* its place is used again; its handle leads nowhere from now on */
} catch (...) {
    Failed(__func__);
}

XWSOUND_API int32_t XW_CDECL kroSound_LoginSound(SoundHandle sound) try {
    return LoginSoundUnlocked(sound);
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_LogoutSound(SoundHandle sound) try {
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr) return KROSOUND_E_NULL;
    StopVoicesOf(*s);
    s->clips.clear();
    s->loggedIn = false;
    ++s->loginVersion;
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

} // extern "C"
