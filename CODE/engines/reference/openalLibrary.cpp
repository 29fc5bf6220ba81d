/* The engine's OpenAL on Windows: OpenAL32.dll, the user's (games ship OpenAL Soft's build or
   another), loaded at the first start and kept; each function the engine calls taken by name. */
#include <windows.h>

#include <string>

#include "refEngine.h"

#define XW_OPENAL_POINTER(type, name) type xwOpenAL_##name = nullptr;
XW_OPENAL_CORE_FUNCTIONS(XW_OPENAL_POINTER)
XW_OPENAL_LOOPBACK_FUNCTIONS(XW_OPENAL_POINTER)
#undef XW_OPENAL_POINTER

namespace {

/* An OpenAL without the loopback device still plays live; offline output then fails to open
   the device, with the engine's usual reason. */
ALCdevice *ALC_APIENTRY NoLoopbackDevice(const ALCchar *) { return nullptr; }
ALCboolean ALC_APIENTRY NoRenderFormat(ALCdevice *, ALCsizei, ALCenum, ALCenum) { return ALC_FALSE; }
void ALC_APIENTRY NoRender(ALCdevice *, ALCvoid *, ALCsizei) {}

HMODULE library = nullptr;

} // namespace

bool LoadOpenAL() {
    if (library != nullptr) return true;
    HMODULE loaded = LoadLibraryW(L"OpenAL32.dll");
    if (loaded == nullptr) {
        SetError("OpenAL32.dll cannot be loaded (Windows error " + std::to_string(GetLastError()) +
                 "): the engine plays through OpenAL, which it finds as OpenAL32.dll beside the "
                 "program or in the system's folders");
        return false;
    }
    std::string missing;
#define XW_OPENAL_LOAD(type, name)                                                           \
    xwOpenAL_##name = reinterpret_cast<type>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, #name))); \
    if (xwOpenAL_##name == nullptr) missing += std::string(missing.empty() ? "" : ", ") + #name;
    XW_OPENAL_CORE_FUNCTIONS(XW_OPENAL_LOAD)
#undef XW_OPENAL_LOAD
    if (!missing.empty()) {
        FreeLibrary(loaded);
        SetError("OpenAL32.dll lacks " + missing);
        return false;
    }
#define XW_OPENAL_EXTENSION(type, name)                                                       \
    xwOpenAL_##name = reinterpret_cast<type>(xwOpenAL_alcGetProcAddress(nullptr, #name));
    XW_OPENAL_LOOPBACK_FUNCTIONS(XW_OPENAL_EXTENSION)
#undef XW_OPENAL_EXTENSION
    if (xwOpenAL_alcLoopbackOpenDeviceSOFT == nullptr || xwOpenAL_alcIsRenderFormatSupportedSOFT == nullptr ||
        xwOpenAL_alcRenderSamplesSOFT == nullptr) {
        xwOpenAL_alcLoopbackOpenDeviceSOFT = NoLoopbackDevice;
        xwOpenAL_alcIsRenderFormatSupportedSOFT = NoRenderFormat;
        xwOpenAL_alcRenderSamplesSOFT = NoRender;
    }
    library = loaded;
    return true;
}
