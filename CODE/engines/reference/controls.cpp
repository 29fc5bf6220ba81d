/* The reference engine's own controls: the output, limits and generator chosen by a host or a
   test before or between calls, and the state it can read back. */
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>

#include <cstring>

#include "refEngine.h"

extern "C" {

XWSOUND_API int32_t xwRef_SetOfflineOutput(const char *wavPath, int sampleRate) {
    Guard g(E().lock);
    if (sampleRate == 0) sampleRate = 48000;
    if (sampleRate < 8000 || sampleRate > 192000) return KROSOUND_E_OUTPUT;
    E().offlineWanted = wavPath != nullptr;
    E().wavPath = wavPath != nullptr ? wavPath : "";
    E().wantedRate = sampleRate;
    return KROSOUND_OK;
}

XWSOUND_API void xwRef_SetVoiceLimit(int sources) {
    Guard g(E().lock);
    E().voiceLimitWanted = sources > 0 ? sources : 0;
}

XWSOUND_API void xwRef_SetDevice(const char *name) {
    Guard g(E().lock);
    E().deviceWanted = name != nullptr ? name : "";
}

XWSOUND_API void xwRef_SetHrtf(int enable) {
    Guard g(E().lock);
    E().hrtfWanted = enable != 0;
}

XWSOUND_API void xwRef_SetBlockMerging(int enable) {
    Guard g(E().lock);
    E().blockMerging = enable != 0;
}

XWSOUND_API void xwRef_SetSeed(uint32_t seed) {
    Guard g(E().lock);
    E().random = seed != 0 ? seed : 1;
}

XWSOUND_API void xwRef_SetStreamingThreshold(int milliseconds) {
    Guard g(E().lock);
    E().streamAboveMs = milliseconds > 0 ? milliseconds : KROSOUND_STREAM_ABOVE_MS;
}

XWSOUND_API void xwRef_SetDecodedLimit(int64_t bytes) {
    Guard g(E().lock);
    E().decodedLimit = bytes > 0 ? bytes : KROSOUND_DECODED_LIMIT;
}

/* Each text function answers with a copy of its own for the calling thread, so that another
   thread's next call cannot change the text under its reader. */
XWSOUND_API const char *xwRef_DeviceList(void) {
    thread_local std::string list;
    list.clear();
    Guard g(E().lock);
    const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE;
    const ALCchar *names = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
    /* OpenAL's list: names ended by a NUL each, the list by a second NUL. */
    for (const ALCchar *p = names; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
        list.append(p).append("\n");
    return list.c_str();
}

XWSOUND_API int64_t xwRef_DecodedBytes(void) {
    Guard g(E().lock);
    return E().decodedBytes;
}

XWSOUND_API int64_t xwRef_StreamBufferBytes(void) {
    Guard g(E().lock);
    return E().streamBufferBytes;
}

XWSOUND_API int xwRef_Hrtf(void) {
    Guard g(E().lock);
    return E().initialized && E().hrtfOn ? 1 : 0;
}

XWSOUND_API uint64_t xwRef_FailureCount(void) {
    Guard g(E().lock);
    return E().failureCount;
}

XWSOUND_API int xwRef_IsOffline(void) {
    Guard g(E().lock);
    return E().wavFile != nullptr ? 1 : 0;
}

XWSOUND_API int xwRef_SampleRate(void) {
    Guard g(E().lock);
    return E().rate;
}

XWSOUND_API int64_t xwRef_RenderedFrames(void) {
    Guard g(E().lock);
    return E().renderedFrames;
}

XWSOUND_API int xwRef_SourceLimit(void) {
    Guard g(E().lock);
    return E().sourceLimit;
}

XWSOUND_API int xwRef_VoiceCount(void) {
    Guard g(E().lock);
    return CountVoices(false);
}

XWSOUND_API int xwRef_PlayingVoices(void) {
    Guard g(E().lock);
    return CountVoices(true);
}

XWSOUND_API int xwRef_UpdateDelay(void) {
    Guard g(E().lock);
    return E().updateDelayMs;
}

XWSOUND_API const char *xwRef_DeviceName(void) {
    thread_local std::string name;
    Guard g(E().lock);
    name = E().deviceName;
    return name.c_str();
}

XWSOUND_API const char *xwRef_LastError(void) {
    thread_local std::string error;
    Guard g(E().lock);
    error = E().lastError;
    return error.c_str();
}

} // extern "C"
