/* Streams of the reference engine: voices that a caller drives by handle, with play, stop,
   pause, resume, volume in percent and position, made from a sound and released by the caller. */
#include <algorithm>
#include <cmath>

#include "refEngine.h"

namespace {

/* The stream, with its voice asked whether it ended: a stream call asks OpenAL about no other. */
kroSound_Stream *LiveStream(StreamHandle stream) {
    kroSound_Stream *st = E().streams.Find(reinterpret_cast<uintptr_t>(stream));
    if (st == nullptr) return nullptr;
    // RefreshVoice may end a voice whose source has stopped; EndVoice then clears st->voice, so
    // callers test the pointer again after this call.
    if (st->voice != nullptr) RefreshVoice(*st->voice);
    return st;
}

} // namespace

// The streams stay in the table with a null sound: their handles still resolve, but
// kroSound_PlayStream answers KROSOUND_E_NULL.
void DetachStreamsOf(kroSound_Sound &s) {
    E().streams.ForEach([&](kroSound_Stream &st) {
        if (st.sound != &s) return;
        if (st.voice != nullptr) FadeOut(*st.voice, AtSilence::Stop);
        st.sound = nullptr;
    });
}

// EndVoice writes through a voice's stream pointer, so voices that belong to streams have to be
// dropped before this runs.
void ForgetAllStreams() {
    E().streams.Clear();
}

extern "C" {

// Takes no voice and reads no file; both wait for the play. With a null or stale sound, *extra is
// left unwritten.
XWSOUND_API StreamHandle XW_CDECL kroSound_QueryStream(SoundHandle sound, void **extra, uint32_t flags) try {
    Guard g(E().lock);
    kroSound_Sound *s = LiveSound(sound);
    if (s == nullptr) return nullptr;
    kroSound_Stream &st = E().streams.Make();
    st.sound = s;
    st.loop = (flags & KROSOUND_STREAM_LOOP) != 0;
    const StreamHandle handle = reinterpret_cast<StreamHandle>(st.handle);
    if (extra != nullptr) *extra = handle;
    return handle;
} catch (...) {
    return Failed<StreamHandle>(__func__, nullptr);
}

XWSOUND_API int32_t XW_CDECL kroSound_PlayStream(StreamHandle stream) try {
    // The handle, not a pointer, leaves the locked block, because the sound may be deleted once
    // the lock is released.
    SoundHandle sound = nullptr;
    {
        Guard g(E().lock);
        if (kroSound_Stream *st = E().streams.Find(reinterpret_cast<uintptr_t>(stream)))
            if (st->sound != nullptr) sound = HandleOf(*st->sound);
    }
    if (sound != nullptr) LoginSoundUnlocked(sound); /* as a play, logs its sound in first */
    StreamedStart start;
    // A decoded file starts on the first pass. For a streamed one ReadyToStart notes the clip in
    // `start`, the blocks are read unlocked, and the next pass looks everything up again. If
    // another play has meanwhile moved a sequential sound from file 0 to file 1, the clip no
    // longer matches and the read is repeated.
    for (;;) {
        {
            Guard g(E().lock);
            kroSound_Stream *st = LiveStream(stream);
            if (st == nullptr || st->sound == nullptr) return KROSOUND_E_NULL;
            if (E().context == nullptr) return KROSOUND_E_NODEVICE;
            const bool loop = st->loop || st->sound->looped;
            if (ReadyToStart(*st->sound, loop, start)) {
                if (st->voice != nullptr) {
                    Voice *old = st->voice;
                    // Cleared before the fade: otherwise EndVoice, when the old voice finishes,
                    // would null st->voice, which by then points to the new one.
                    old->stream = nullptr; /* fades out on its own while the new voice starts */
                    FadeOut(*old, AtSilence::Stop);
                    st->voice = nullptr;
                }
                int32_t status = KROSOUND_OK;
                // A refusal returns null, leaving the stream without a voice, since the old one is
                // already fading.
                st->voice = StartVoice(*st->sound, st, st->positioned ? &st->position : nullptr, loop,
                                       st->volume, start, &status);
                return status;
            }
        }
        ReadStreamedStart(start);
    }
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_StopStream(StreamHandle stream) try {
    Guard g(E().lock);
    kroSound_Stream *st = LiveStream(stream);
    if (st == nullptr) return KROSOUND_E_NULL;
    // From level 5, five steps reach silence and the sixth ends the voice; a paused voice, already
    // at level 0, ends within this call.
    if (st->voice != nullptr) FadeOut(*st->voice, AtSilence::Stop);
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_PauseStream(StreamHandle stream) try {
    Guard g(E().lock);
    kroSound_Stream *st = LiveStream(stream);
    if (st == nullptr) return KROSOUND_E_NULL;
    // A stop already under way wins: FadeOut does not replace AtSilence::Stop with Pause.
    if (st->voice != nullptr) FadeOut(*st->voice, AtSilence::Pause);
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_ResumeStream(StreamHandle stream) try {
    Guard g(E().lock);
    kroSound_Stream *st = LiveStream(stream);
    if (st == nullptr) return KROSOUND_E_NULL;
    // FadeIn resets atSilence, so without this test a resume would revive a stopping voice.
    // Resumed halfway through a pause, at level 2, the voice climbs back from 2.
    if (st->voice != nullptr && st->voice->atSilence != AtSilence::Stop) FadeIn(*st->voice);
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_SetStreamVolume2(StreamHandle stream, int volume) try {
    Guard g(E().lock);
    kroSound_Stream *st = LiveStream(stream);
    if (st == nullptr) return KROSOUND_E_NULL;
    // 150 gives 1.0, -5 gives 0 and 50 gives 0.5; kept in the stream, it also applies to later
    // plays.
    st->volume = float(std::min(std::max(volume, 0), 100)) / 100.0f;
    if (st->voice != nullptr) {
        st->voice->volume = st->volume;
        // The gain includes the fade level, so a change during a fade does not jump to full:
        // volume 0.5 at level 2 of 5 gives 0.2.
        ApplyGain(*st->voice);
    }
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t XW_CDECL kroSound_SetStreamPosition(StreamHandle stream, const Vector3 *position) try {
    Guard g(E().lock);
    kroSound_Stream *st = LiveStream(stream);
    if (st == nullptr || position == nullptr) return KROSOUND_E_NULL;
    // Refused before anything is stored, so the previous position stays in force.
    if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(position->z))
        return KROSOUND_E_NULL;
    st->position = *position;
    st->positioned = true;
    // A voice can still be fading after its sound was detached, and is3D is then out of reach.
    if (st->voice != nullptr && st->sound != nullptr)
        PlaceVoice(*st->voice, st->sound->is3D, st->position);
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API void XW_CDECL kroSound_ReleaseStream(StreamHandle stream) try {
    Guard g(E().lock);
    kroSound_Stream *st = LiveStream(stream);
    if (st == nullptr) return;
    if (st->voice != nullptr) {
        // The voice outlives the stream while it fades; a pointer left here would let EndVoice
        // write into a place already freed or reused.
        st->voice->stream = nullptr;
        FadeOut(*st->voice, AtSilence::Stop);
    }
    E().streams.Free(*st); /* its place is used again; its handle leads nowhere from now on */
} catch (...) {
    Failed(__func__);
}

} // extern "C"
