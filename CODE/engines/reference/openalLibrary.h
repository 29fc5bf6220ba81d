/* OpenAL as the reference engine reaches it: linked on Linux; on Windows loaded from the
   user's OpenAL32.dll when the engine starts, each function the engine calls looked up by name. */
#ifndef REFENGINE_OPENAL_LIBRARY_H
#define REFENGINE_OPENAL_LIBRARY_H

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#if defined(_WIN32)

/* Every OpenAL function the engine calls: the core ones, exported by any OpenAL32.dll, and
   the loopback device's, which OpenAL Soft answers through alcGetProcAddress. */
#define XW_OPENAL_CORE_FUNCTIONS(F)                                                          \
    F(LPALGETERROR, alGetError) F(LPALISEXTENSIONPRESENT, alIsExtensionPresent)              \
    F(LPALDISTANCEMODEL, alDistanceModel) F(LPALGENSOURCES, alGenSources)                    \
    F(LPALDELETESOURCES, alDeleteSources) F(LPALGENBUFFERS, alGenBuffers)                    \
    F(LPALDELETEBUFFERS, alDeleteBuffers) F(LPALBUFFERDATA, alBufferData)                    \
    F(LPALSOURCEF, alSourcef) F(LPALSOURCEI, alSourcei) F(LPALSOURCE3F, alSource3f)          \
    F(LPALGETSOURCEF, alGetSourcef) F(LPALGETSOURCEI, alGetSourcei)                          \
    F(LPALSOURCEPLAY, alSourcePlay) F(LPALSOURCEPAUSE, alSourcePause)                        \
    F(LPALSOURCESTOP, alSourceStop) F(LPALSOURCEQUEUEBUFFERS, alSourceQueueBuffers)          \
    F(LPALSOURCEUNQUEUEBUFFERS, alSourceUnqueueBuffers) F(LPALLISTENER3F, alListener3f)      \
    F(LPALLISTENERFV, alListenerfv) F(LPALCOPENDEVICE, alcOpenDevice)                        \
    F(LPALCCLOSEDEVICE, alcCloseDevice) F(LPALCCREATECONTEXT, alcCreateContext)              \
    F(LPALCDESTROYCONTEXT, alcDestroyContext) F(LPALCMAKECONTEXTCURRENT, alcMakeContextCurrent) \
    F(LPALCGETINTEGERV, alcGetIntegerv) F(LPALCGETSTRING, alcGetString)                      \
    F(LPALCISEXTENSIONPRESENT, alcIsExtensionPresent) F(LPALCGETPROCADDRESS, alcGetProcAddress)
#define XW_OPENAL_LOOPBACK_FUNCTIONS(F)                                                      \
    F(LPALCLOOPBACKOPENDEVICESOFT, alcLoopbackOpenDeviceSOFT)                                \
    F(LPALCISRENDERFORMATSUPPORTEDSOFT, alcIsRenderFormatSupportedSOFT)                      \
    F(LPALCRENDERSAMPLESSOFT, alcRenderSamplesSOFT)

#define XW_OPENAL_POINTER(type, name) extern type xwOpenAL_##name;
XW_OPENAL_CORE_FUNCTIONS(XW_OPENAL_POINTER)
XW_OPENAL_LOOPBACK_FUNCTIONS(XW_OPENAL_POINTER)
#undef XW_OPENAL_POINTER

/* The engine's calls by their OpenAL names go through the pointers. */
#define alGetError xwOpenAL_alGetError
#define alIsExtensionPresent xwOpenAL_alIsExtensionPresent
#define alDistanceModel xwOpenAL_alDistanceModel
#define alGenSources xwOpenAL_alGenSources
#define alDeleteSources xwOpenAL_alDeleteSources
#define alGenBuffers xwOpenAL_alGenBuffers
#define alDeleteBuffers xwOpenAL_alDeleteBuffers
#define alBufferData xwOpenAL_alBufferData
#define alSourcef xwOpenAL_alSourcef
#define alSourcei xwOpenAL_alSourcei
#define alSource3f xwOpenAL_alSource3f
#define alGetSourcef xwOpenAL_alGetSourcef
#define alGetSourcei xwOpenAL_alGetSourcei
#define alSourcePlay xwOpenAL_alSourcePlay
#define alSourcePause xwOpenAL_alSourcePause
#define alSourceStop xwOpenAL_alSourceStop
#define alSourceQueueBuffers xwOpenAL_alSourceQueueBuffers
#define alSourceUnqueueBuffers xwOpenAL_alSourceUnqueueBuffers
#define alListener3f xwOpenAL_alListener3f
#define alListenerfv xwOpenAL_alListenerfv
#define alcOpenDevice xwOpenAL_alcOpenDevice
#define alcCloseDevice xwOpenAL_alcCloseDevice
#define alcCreateContext xwOpenAL_alcCreateContext
#define alcDestroyContext xwOpenAL_alcDestroyContext
#define alcMakeContextCurrent xwOpenAL_alcMakeContextCurrent
#define alcGetIntegerv xwOpenAL_alcGetIntegerv
#define alcGetString xwOpenAL_alcGetString
#define alcIsExtensionPresent xwOpenAL_alcIsExtensionPresent
#define alcGetProcAddress xwOpenAL_alcGetProcAddress
#define alcLoopbackOpenDeviceSOFT xwOpenAL_alcLoopbackOpenDeviceSOFT
#define alcIsRenderFormatSupportedSOFT xwOpenAL_alcIsRenderFormatSupportedSOFT
#define alcRenderSamplesSOFT xwOpenAL_alcRenderSamplesSOFT

/* Loads OpenAL32.dll and its functions once; on failure records the reason and answers false.
   The caller holds the engine's lock. */
bool LoadOpenAL();

#else

inline bool LoadOpenAL() { return true; }

#endif

#endif
