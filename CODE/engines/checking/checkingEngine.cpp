/* The checking engine: an xwSound that holds sounds by name, hands out opaque handles and
   streams, and aborts with a message when an argument breaks the engine contract. */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include "checkingEngine.h"

namespace {

// Stands in for the sound library and turns misuse of its interface into an abort. A kroSound
// function first goes through Call, which counts it and enforces the window in which 3D play is
// off, then through its argument checks, and only then changes the shared Engine state or answers.
// CreateNewSound puts a name and a fresh handle in the live map, FindSound reads the handle back,
// and DeleteSound takes the entry out. The xwCheck functions bypass Call, so reading a counter or
// setting an answer is neither counted nor checked.
constexpr size_t kMaxText = 255;            /* names and paths the engine accepts */
constexpr uintptr_t kFirstHandle = 0x10000; /* handles: kFirstHandle + 16 n, never dereferenced */
/* streams: the sound's handle with the top bit set, above every handle at either pointer size */
constexpr uintptr_t kStreamBit = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

// The whole state of the engine, reached through E(). nextHandle only grows, even across
// xwCheck_Reset, so CheckHandle can tell a handle that was once made from an invented one.
struct Engine {
    std::map<std::string, uintptr_t> live; /* sound name -> handle */
    uintptr_t nextHandle = kFirstHandle;
    int64_t calls = 0, deletes = 0, addFiles = 0;
    // Null both before the first delete and after a delete of a null handle; the deletes counter
    // tells the two apart.
    uintptr_t lastDeleted = 0;
    int32_t initializeStatus = 0;
    bool findFails = false;
    bool playWithout3D = false; /* between Enable3DPlay(0) and Enable3DPlay(1) */
    bool playedWithout3D = false;
};

// Allocated on first use and not freed, so the state is still there if a call arrives while static
// objects are being destroyed at exit.
Engine &E() {
    static Engine *engine = new Engine;
    return *engine;
}

// Because this does not return, callers use a pointer or handle right after its test, without an
// else branch.
[[noreturn]] void Breach(const char *function, const char *what) {
    std::fprintf(stderr, "engine contract broken: kroSound_%s: %s\n", function, what);
    std::fflush(stderr);
    std::abort();
}

// Runs before the argument checks, so a call made in the wrong state is reported as that, whatever
// its arguments are. After Enable3DPlay(0) just PlaySound and Enable3DPlay get through; Update,
// for example, aborts until Enable3DPlay(1).
void Call(const char *function) {
    ++E().calls;
    if (E().playWithout3D && std::strcmp(function, "PlaySound") != 0 &&
        std::strcmp(function, "Enable3DPlay") != 0)
        Breach(function, "called while 3D play is switched off for a play without position");
}

void CheckText(const char *function, const char *text, const char *what) {
    if (text == nullptr) Breach(function, what);
    // strnlen stops after 256 characters, so an unterminated text is not read beyond that. A text
    // of 255 characters passes; one of 256 or more gives 256 and aborts.
    if (strnlen(text, kMaxText + 1) > kMaxText) Breach(function, what);
}

void CheckName(const char *function, const char *name) {
    CheckText(function, name, "null name or name longer than 255 characters");
}

/* A handle is null or one this engine made (it may have been deleted since). */
void CheckHandle(const char *function, SoundHandle sound) {
    const uintptr_t h = reinterpret_cast<uintptr_t>(sound);
    if (h == 0) return;
    // With two sounds made, nextHandle is 0x10020: 0x10000 and 0x10010 pass, 0x10008 fails on the
    // remainder 8, and 0x10020 fails as not yet given out.
    if (h < kFirstHandle || h >= E().nextHandle || (h - kFirstHandle) % 16 != 0)
        Breach(function, "a sound handle this engine never made");
}

void CheckStream(const char *function, StreamHandle stream) {
    if (stream == nullptr) Breach(function, "null stream");
}

void CheckUnitOrZero(const char *function, const Vector3 *v) {
    if (v == nullptr) Breach(function, "null orientation vector");
    // Needed before the length test: a NaN component makes squared NaN, and the comparison with
    // 1e-5 would then be false and let the vector through.
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
        Breach(function, "orientation vector not finite");
    // Doubles keep the squares of extreme floats in range. A component of 1e-30 squares to 1e-60
    // instead of vanishing, so such a vector is not taken for the zero vector.
    const double x = v->x, y = v->y, z = v->z;
    const double squared = x * x + y * y + z * z;
    // (0.6, 0.8, 0) sums to about 1 and passes; (1, 1, 0) sums to 2 and aborts. The tolerance
    // applies to the squared length, which allows about 5e-6 on the length itself.
    if (squared != 0.0 && std::fabs(squared - 1.0) > 1e-5)
        Breach(function, "orientation vector neither zero nor of unit length");
}

} // namespace

extern "C" {

XWSOUND_API int32_t XW_CDECL kroSound_Initialize(HWND, int flags) {
    Call("Initialize");
    if (flags != 0) Breach("Initialize", "flags other than 0");
    return E().initializeStatus;
}

XWSOUND_API int32_t XW_CDECL kroSound_Finalize(void) {
    Call("Finalize");
    return 0;
}

XWSOUND_API void XW_CDECL kroSound_CreateNewSound(const char *name) {
    Call("CreateNewSound");
    CheckName("CreateNewSound", name);
    // Creating an existing name again is no breach and keeps its handle. A name deleted and
    // created again gets a new one.
    if (E().live.count(name) == 0) {
        E().live[name] = E().nextHandle;
        E().nextHandle += 16;
    }
}

XWSOUND_API int32_t XW_CDECL kroSound_FindSound(const char *name, SoundHandle *handle) {
    Call("FindSound");
    CheckName("FindSound", name);
    if (handle == nullptr) Breach("FindSound", "null handle address");
    // The forced failure comes after the argument checks, so a bad argument still aborts, and
    // before the lookup, so an unknown name does not. The caller's handle is left as it was.
    if (E().findFails) return -1;
    auto it = E().live.find(name);
    if (it == E().live.end()) Breach("FindSound", "a sound that was not created just before");
    *handle = reinterpret_cast<SoundHandle>(it->second);
    return 0;
}

XWSOUND_API int32_t XW_CDECL kroSound_AddFile(const char *name, const char *path) {
    Call("AddFile");
    CheckName("AddFile", name);
    CheckText("AddFile", path, "null path or path longer than 255 characters");
    if (E().live.count(name) == 0) Breach("AddFile", "a file added to a sound that does not exist");
    ++E().addFiles;
    return 0;
}

// Shared by the setters that need a live sound: they have to come after CreateNewSound and before
// DeleteSound. The value being set is neither checked nor kept.
static void Configure(const char *function, const char *name) {
    Call(function);
    CheckName(function, name);
    if (E().live.count(name) == 0) Breach(function, "a sound that does not exist is configured");
}

XWSOUND_API void XW_CDECL kroSound_SetSoundPlayMode(const char *name, SOUND_PLAYMODE) { Configure("SetSoundPlayMode", name); }
XWSOUND_API void XW_CDECL kroSound_SetNumStreams(const char *name, int) { Configure("SetNumStreams", name); }
XWSOUND_API void XW_CDECL kroSound_SetLooped(const char *name, int) { Configure("SetLooped", name); }
XWSOUND_API void XW_CDECL kroSound_SetCrossed(const char *name, int) { Configure("SetCrossed", name); }
XWSOUND_API void XW_CDECL kroSound_Set3D(const char *name, int) { Configure("Set3D", name); }

/* Loading names the slot's sound, which may have been deleted since: only the text is checked. */
XWSOUND_API void XW_CDECL kroSound_SetFrequency(const char *name, int) {
    Call("SetFrequency");
    CheckName("SetFrequency", name);
}

XWSOUND_API void XW_CDECL kroSound_SetDistances(const char *name, float, float) {
    Call("SetDistances");
    CheckName("SetDistances", name);
}

// Null and already deleted handles are accepted and counted. They match no live entry, since
// handles start at kFirstHandle and are not reused, so just the counters and lastDeleted change.
XWSOUND_API void XW_CDECL kroSound_DeleteSound(SoundHandle sound) {
    Call("DeleteSound");
    CheckHandle("DeleteSound", sound);
    ++E().deletes;
    E().lastDeleted = reinterpret_cast<uintptr_t>(sound);
    for (auto it = E().live.begin(); it != E().live.end(); ++it)
        if (it->second == reinterpret_cast<uintptr_t>(sound)) {
            // The map is keyed by name, so the handle is searched by value. erase invalidates the
            // iterator, so the loop must stop here.
            E().live.erase(it);
            break;
        }
}

XWSOUND_API int32_t XW_CDECL kroSound_LoginSound(SoundHandle sound) {
    Call("LoginSound");
    CheckHandle("LoginSound", sound);
    return 0;
}

XWSOUND_API int32_t XW_CDECL kroSound_LogoutSound(SoundHandle sound) {
    Call("LogoutSound");
    CheckHandle("LogoutSound", sound);
    return 0;
}

XWSOUND_API int32_t XW_CDECL kroSound_PlaySound(SoundHandle sound, const Vector3 *position, int loops) {
    Call("PlaySound");
    CheckHandle("PlaySound", sound);
    if (loops != -1) Breach("PlaySound", "loops other than -1");
    // Both sides must agree: a null position needs 3D play off, a given position needs it on.
    if ((position == nullptr) != E().playWithout3D)
        Breach("PlaySound", "3D play must be off exactly for a play without position");
    if (E().playWithout3D) E().playedWithout3D = true;
    return 0;
}

// Accepts the order 0, at least one PlaySound with a null position, then 1.
XWSOUND_API void XW_CDECL kroSound_Enable3DPlay(int enable) {
    Call("Enable3DPlay");
    if (enable == 0) {
        if (E().playWithout3D) Breach("Enable3DPlay", "switched off twice");
        E().playWithout3D = true;
        // Cleared for each window, so a play from an earlier window cannot satisfy the check on
        // switching back on.
        E().playedWithout3D = false;
    } else if (enable == 1) {
        if (!E().playWithout3D || !E().playedWithout3D)
            Breach("Enable3DPlay", "switched on without a play without position before");
        E().playWithout3D = false;
    } else {
        Breach("Enable3DPlay", "a value other than 0 or 1");
    }
}

XWSOUND_API void XW_CDECL kroSound_SetSoundMinMaxDistances(SoundHandle sound, float, float) {
    Call("SetSoundMinMaxDistances");
    CheckHandle("SetSoundMinMaxDistances", sound);
}

/* A stream of a sound is a handle of its own; a null sound has none. */
XWSOUND_API StreamHandle XW_CDECL kroSound_QueryStream(SoundHandle sound, void **extra, uint32_t) {
    Call("QueryStream");
    CheckHandle("QueryStream", sound);
    // Checked before a null sound returns, so extra must be valid even when no stream results.
    if (extra == nullptr || *extra != nullptr) Breach("QueryStream", "extra pointer not pointing to null");
    if (sound == nullptr) return nullptr;
    // On a 64-bit build 0x10010 becomes 0x8000000000010010. That lies above nextHandle, so
    // CheckHandle refuses a stream passed where a sound is due.
    return reinterpret_cast<StreamHandle>(reinterpret_cast<uintptr_t>(sound) | kStreamBit);
}

XWSOUND_API int32_t XW_CDECL kroSound_PlayStream(StreamHandle s) { Call("PlayStream"); CheckStream("PlayStream", s); return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_StopStream(StreamHandle s) { Call("StopStream"); CheckStream("StopStream", s); return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_PauseStream(StreamHandle s) { Call("PauseStream"); CheckStream("PauseStream", s); return 0; }
XWSOUND_API int32_t XW_CDECL kroSound_ResumeStream(StreamHandle s) { Call("ResumeStream"); CheckStream("ResumeStream", s); return 0; }
XWSOUND_API void XW_CDECL kroSound_ReleaseStream(StreamHandle s) { Call("ReleaseStream"); CheckStream("ReleaseStream", s); }

XWSOUND_API int32_t XW_CDECL kroSound_SetStreamVolume2(StreamHandle s, int) {
    Call("SetStreamVolume2");
    CheckStream("SetStreamVolume2", s);
    return 0;
}

/* The stream may be null here; the position may not. */
XWSOUND_API int32_t XW_CDECL kroSound_SetStreamPosition(StreamHandle, const Vector3 *position) {
    Call("SetStreamPosition");
    if (position == nullptr) Breach("SetStreamPosition", "null position");
    return 0;
}

XWSOUND_API int32_t XW_CDECL kroSound_SetEarsPosition(const Vector3 *position, const Vector3 *forward, const Vector3 *up) {
    Call("SetEarsPosition");
    if (position == nullptr) Breach("SetEarsPosition", "null position");
    CheckUnitOrZero("SetEarsPosition", forward);
    CheckUnitOrZero("SetEarsPosition", up);
    return 0;
}

XWSOUND_API void XW_CDECL kroSound_Update(void) { Call("Update"); }

XWSOUND_API void xwCheck_Reset(void) {
    // Also ends an open 3D window, so a run cut short after Enable3DPlay(0) does not make the next
    // run abort.
    Engine &e = E();
    e.live.clear();
    e.calls = e.deletes = e.addFiles = 0;
    e.lastDeleted = 0;
    e.initializeStatus = 0;
    e.findFails = false;
    e.playWithout3D = e.playedWithout3D = false;
}

XWSOUND_API int64_t xwCheck_CallCount(void) { return E().calls; }
XWSOUND_API int32_t xwCheck_LiveSounds(void) { return int32_t(E().live.size()); }
XWSOUND_API void xwCheck_SetInitializeStatus(int32_t status) { E().initializeStatus = status; }
XWSOUND_API void xwCheck_SetFindFails(int fails) { E().findFails = fails != 0; }
XWSOUND_API int64_t xwCheck_DeleteCount(void) { return E().deletes; }
XWSOUND_API SoundHandle xwCheck_LastDeleted(void) { return reinterpret_cast<SoundHandle>(E().lastDeleted); }
XWSOUND_API int64_t xwCheck_AddFileCount(void) { return E().addFiles; }

} // extern "C"
