/* The reference engine's own controls: the output, limits and generator chosen by a host or a
   test before or between calls, and the state it can read back. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <cstring>

#include "refEngine.h"

extern "C" {

// Lets a host adjust and inspect the engine through functions that hold the lock while they work
// on the shared state. The setters only store what is wanted, replacing some values by a default
// or refusing them with a status. The device queries go to OpenAL itself, once LoadOpenAL has
// succeeded. Each function body is a try block: an exception ends in Failed with the function's
// name and, where a result is due, a fallback. Locals are gone by then, so the Guard is destroyed
// before Failed runs.
XWSOUND_API int32_t xwRef_SetOfflineOutput(const char *wavPath, int sampleRate) try {
    Guard g(E().lock);
    // 0 asks for the default and has to be replaced before the range test, which would refuse it.
    // 8000 and 192000 themselves pass.
    if (sampleRate == 0) sampleRate = 48000;
    if (sampleRate < 8000 || sampleRate > 192000) return KROSOUND_E_OUTPUT;
    // A refused rate has returned by now, leaving the earlier settings whole. A null path
    // withdraws the wish for offline output, yet the rate is still stored.
    E().offlineWanted = wavPath != nullptr;
    E().wavPath = wavPath != nullptr ? wavPath : "";
    E().wantedRate = sampleRate;
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API int32_t xwRef_SetOfflineSampleBits(int bits) try {
    Guard g(E().lock);
    if (bits != 0 && bits != 16 && bits != 24) return KROSOUND_E_OUTPUT;
    E().wantedBits = bits;
    return KROSOUND_OK;
} catch (...) {
    return Failed<int32_t>(__func__, KROSOUND_E_RESOURCE);
}

XWSOUND_API void xwRef_SetOfflineDescriptor(int descriptor) try {
    Guard g(E().lock);
    // Negative descriptors all become -1, so code reading the field has one negative value to deal
    // with.
    E().wavDescriptor = descriptor >= 0 ? descriptor : -1;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetVoiceLimit(int sources) try {
    Guard g(E().lock);
    // Zero and negative limits are both stored as 0; xwRef_SetLiveRate treats its rate the same
    // way.
    E().voiceLimitWanted = sources > 0 ? sources : 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetDevice(const char *name) try {
    Guard g(E().lock);
    E().deviceWanted = name != nullptr ? name : "";
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetLiveRate(int hz) try {
    Guard g(E().lock);
    E().liveRateWanted = hz > 0 ? hz : 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetHrtf(int enable) try {
    Guard g(E().lock);
    E().hrtfWanted = enable != 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetBlockMerging(int enable) try {
    Guard g(E().lock);
    E().blockMerging = enable != 0;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetSeed(uint32_t seed) try {
    Guard g(E().lock);
    // Seed 0 is stored as 1, so both seeds start the generator alike and this call never sets its
    // state to 0.
    E().random = seed != 0 ? seed : 1;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetStreamingThreshold(int milliseconds) try {
    Guard g(E().lock);
    // Zero or less brings back the built-in threshold, so a caller can undo a change without
    // knowing the value. The decoded limit works the same way.
    E().streamAboveMs = milliseconds > 0 ? milliseconds : KROSOUND_STREAM_ABOVE_MS;
} catch (...) {
    Failed(__func__);
}

XWSOUND_API void xwRef_SetDecodedLimit(int64_t bytes) try {
    Guard g(E().lock);
    E().decodedLimit = bytes > 0 ? bytes : KROSOUND_DECODED_LIMIT;
} catch (...) {
    Failed(__func__);
}

/* Each text function answers with a copy of its own for the calling thread, so that another
   thread's next call cannot change the text under its reader. */
XWSOUND_API const char *xwRef_DeviceList(void) try {
    thread_local std::string list;
    // The string survives between calls on the same thread, so the earlier text has to go before
    // names are appended or an early return hands it out.
    list.clear();
    Guard g(E().lock);
    // Has to come before the first alc call. On failure the caller gets an empty list, not null.
    if (!LoadOpenAL()) return list.c_str();
    // Asked with a null device, so none has to be open. Where the extension is missing, the basic
    // device list is used.
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *names = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    /* OpenAL's list: names ended by a NUL each, the list by a second NUL. */
    for (const ALCchar *p = names; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
        list.append(p).append("\n");
    // Names A and B, held as A NUL B NUL NUL, come out as A and B, each followed by a newline.
    return list.c_str();
} catch (...) {
    return Failed(__func__, "");
}

XWSOUND_API const char *xwRef_DefaultDevice(void) try {
    thread_local std::string name;
    name.clear();
    Guard g(E().lock);
    if (!LoadOpenAL()) return name.c_str();
    // The same test as in xwRef_DeviceList, so the default's name comes from the same kind of list
    // and can be looked for there.
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *found =
        alcGetString(nullptr, all ? ALC_DEFAULT_ALL_DEVICES_SPECIFIER : ALC_DEFAULT_DEVICE_SPECIFIER);
    name = found != nullptr ? found : "";
    return name.c_str();
} catch (...) {
    return Failed(__func__, "");
}

XWSOUND_API const char *xwRef_DeviceHrtf(const char *name, int *enabled) try {
    thread_local std::string profiles;
    profiles.clear();
    // Set before the first return, so the caller reads 0 even when the answer is null.
    if (enabled != nullptr) *enabled = 0;
    Guard g(E().lock);
    if (!LoadOpenAL()) return nullptr;
    ALCdevice *device = alcOpenDevice(name);
    // Null tells that the device could not be opened; an opened device without profiles gives an
    // empty text. A null name opens OpenAL's default device.
    if (device == nullptr) return nullptr;
    // An extension function has to be looked up at run time. If it is missing, the block below is
    // skipped and *enabled stays 0.
    const auto profileName =
        reinterpret_cast<LPALCGETSTRINGISOFT>(alcGetProcAddress(device, "alcGetStringiSOFT"));
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF") == ALC_TRUE && profileName != nullptr) {
        // Stays 0 if the query writes nothing, and the loop then does not run.
        ALCint count = 0;
        alcGetIntegerv(device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
        for (ALCint i = 0; i < count; ++i) {
            const ALCchar *profile = profileName(device, ALC_HRTF_SPECIFIER_SOFT, i);
            if (profile != nullptr) profiles.append(profile).append("\n");
        }
        /* A context decides whether HRTF is on: one is made and let go without becoming
           current, so that the engine's own context, if any, stays as it is. */
        ALCcontext *context = alcCreateContext(device, nullptr);
        ALCint on = ALC_FALSE;
        alcGetIntegerv(device, ALC_HRTF_SOFT, 1, &on);
        if (enabled != nullptr) *enabled = on == ALC_TRUE ? 1 : 0;
        // The context must go before the device, as OpenAL refuses to close a device that still
        // has contexts.
        if (context != nullptr) alcDestroyContext(context);
    }
    alcCloseDevice(device);
    return profiles.c_str();
} catch (...) {
    return Failed(__func__, static_cast<const char *>(nullptr));
}

XWSOUND_API int64_t xwRef_DecodedBytes(void) try {
    Guard g(E().lock);
    return E().decodedBytes;
} catch (...) {
    return Failed<int64_t>(__func__, 0);
}

XWSOUND_API int64_t xwRef_StreamBufferBytes(void) try {
    Guard g(E().lock);
    return E().streamBufferBytes;
} catch (...) {
    return Failed<int64_t>(__func__, 0);
}

XWSOUND_API int xwRef_Hrtf(void) try {
    Guard g(E().lock);
    // hrtfOn counts only while the engine is initialized, so a value left from an earlier run
    // reads as 0.
    return E().initialized && E().hrtfOn ? 1 : 0;
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API uint64_t xwRef_FailureCount(void) try {
    Guard g(E().lock);
    return E().failureCount;
} catch (...) {
    return Failed<uint64_t>(__func__, 0);
}

XWSOUND_API int xwRef_IsOffline(void) try {
    Guard g(E().lock);
    // Goes by wavFile, not by the wish stored in xwRef_SetOfflineOutput, so the two can differ.
    return E().wavFile != nullptr ? 1 : 0;
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int xwRef_SampleRate(void) try {
    Guard g(E().lock);
    return E().rate;
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int64_t xwRef_RenderedFrames(void) try {
    Guard g(E().lock);
    return E().renderedFrames;
} catch (...) {
    return Failed<int64_t>(__func__, 0);
}

XWSOUND_API int xwRef_SourceLimit(void) try {
    Guard g(E().lock);
    return E().sourceLimit;
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int xwRef_VoiceCount(void) try {
    Guard g(E().lock);
    return CountVoices(false);
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int xwRef_PlayingVoices(void) try {
    Guard g(E().lock);
    return CountVoices(true);
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int xwRef_OutputLevel(float *left, float *right) try {
    Guard g(E().lock);
    float l = 0.0f, r = 0.0f;
    // Without a measurement the caller's values stay untouched, so the result has to be tested
    // before they are used. Either pointer may be null if one side is enough.
    if (!MeasureMonitor(l, r)) return 0;
    if (left != nullptr) *left = l;
    if (right != nullptr) *right = r;
    return 1;
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int xwRef_EndingVoices(void) try {
    Guard g(E().lock);
    return CountVoices(true, true);
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API int xwRef_DeviceConnected(void) try {
    Guard g(E().lock);
    // Without initialization or with file output there is no live device to lose, so the answer is
    // connected and the device is not queried.
    if (!E().initialized || E().wavFile != nullptr) return 1;
    // Starts as connected, so a query that writes nothing, as without the disconnect extension,
    // does not report a loss.
    ALCint connected = ALC_TRUE;
    alcGetIntegerv(E().device, ALC_CONNECTED, 1, &connected);
    return connected == ALC_TRUE ? 1 : 0;
} catch (...) {
    return Failed<int>(__func__, 1);
}

XWSOUND_API int xwRef_UpdateDelay(void) try {
    Guard g(E().lock);
    return E().updateDelayMs;
} catch (...) {
    return Failed<int>(__func__, 0);
}

XWSOUND_API const char *xwRef_DeviceName(void) try {
    thread_local std::string name;
    Guard g(E().lock);
    // Copied under the lock; the returned pointer stays good until this thread asks again.
    name = E().deviceName;
    return name.c_str();
} catch (...) {
    return Failed(__func__, "");
}

XWSOUND_API const char *xwRef_LastError(void) try {
    thread_local std::string error;
    Guard g(E().lock);
    error = E().lastError;
    return error.c_str();
} catch (...) {
    // The fallback is a literal and needs no allocation, which matters when the copy failed for
    // lack of memory.
    return Failed(__func__, "out of memory copying the engine's last error");
}

} // extern "C"
