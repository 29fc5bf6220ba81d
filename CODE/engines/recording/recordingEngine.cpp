/* The recording engine: every xwSound function appends its call and arguments to a journal
   and answers as the test has set it; sounds exist by name so handles can be shown by name. */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "xwSoundRecorder.h"

// Logs the calls made to the sound library and gives preset answers, so that a test can compare
// the exact sequence. Each engine function gets a zeroed journal entry from Record, fills the
// slots its arguments use, and returns the status set for it, if it returns one. The live map
// serves lookups by name, while everMade holds the objects of deleted sounds too, so their handles
// still print as names. Format turns an entry back into text and relies on the function names and
// slot numbers used when recording, so both sides have to change together.
struct kroSound_Sound {
    std::string name;
};

namespace {

// Shared by the engine functions and the xwRec controls through R(). Sound objects are not freed,
// so a new sound cannot get the address of a deleted one.
struct Recorder {
    std::vector<xwRec_Call> calls;
    std::map<std::string, kroSound_Sound *> live; /* by name */
    std::vector<kroSound_Sound *> everMade;       /* kept so handles stay unique and nameable */
    int32_t initializeStatus = 0, findStatus = 0, status = 0;
    StreamHandle queryResult = nullptr;
    // Holds the text that xwRec_FormatCall points its caller to, since a local string would be
    // gone on return.
    std::string formatted;
};

Recorder &R() {
    static Recorder *recorder = new Recorder;
    return *recorder;
}

// The reference points into the calls vector, so it holds only until the next Record or a clear,
// which may move or destroy the entry. Callers fill it before anything else is recorded.
xwRec_Call &Record(const char *function) {
    R().calls.emplace_back();
    xwRec_Call &c = R().calls.back();
    // Slots that an engine function does not fill read as null, 0 or empty text; the cut name
    // below leaves room for 39 characters.
    std::memset(&c, 0, sizeof c);
    std::snprintf(c.function, sizeof c.function, "%s", function);
    return c;
}

// The pointer is kept beside the copy because null and an empty text both leave text[i] empty. It
// serves for comparison only: the caller's text may be gone when the journal is read.
void SetText(xwRec_Call &c, int i, const char *text) {
    c.textPtr[i] = text;
    if (text != nullptr) std::snprintf(c.text[i], sizeof c.text[i], "%s", text);
}

void SetVec(xwRec_Call &c, int i, const Vector3 *v) {
    // hasVec[i] stays 0 from Record, so ShowVec prints null instead of (0, 0, 0).
    if (v == nullptr) return;
    c.hasVec[i] = 1;
    c.vec[i] = *v;
}

/* "0x" and lower-case hex digits without leading zeros, the same on every system (the C
   library's "%p" is not: glibc writes "0x1234", the Windows runtime "0000000000001234"). */
std::string ShowPtr(const void *p) {
    if (p == nullptr) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

std::string ShowSound(const void *p) {
    if (p == nullptr) return "null";
    // Compares addresses without following p, so a handle this engine never made falls through to
    // the hex form. Two sounds made one after the other under the same name print alike.
    for (kroSound_Sound *s : R().everMade)
        if (s == p) return "#" + s->name;
    return ShowPtr(p);
}

std::string ShowFloat(float f) {
    char buf[32];
    // For example, 0.1f prints as 0.100000001 and 1.0f as 1.
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

std::string ShowVec(const xwRec_Call &c, int i) {
    if (!c.hasVec[i]) return "null";
    const Vector3 &v = c.vec[i];
    return "(" + ShowFloat(v.x) + ", " + ShowFloat(v.y) + ", " + ShowFloat(v.z) + ")";
}

/* Argument layout of each function, as used by the text form. */
std::string Format(const xwRec_Call &c) {
    // As a std::string, f is compared with the literals by characters; two plain pointers would be
    // compared by address.
    const std::string f = c.function;
    auto i0 = std::to_string(c.ints[0]);
    std::string args;
    // Finalize and Update have no branch and print empty brackets. A null name prints as nothing,
    // so creating one shows as CreateNewSound(). A new engine function needs a branch here for its
    // arguments to show.
    if (f == "Initialize") args = ShowPtr(c.ptr[0]) + ", " + i0;
    else if (f == "CreateNewSound") args = c.text[0];
    else if (f == "FindSound") args = std::string(c.text[0]) + ", " + (c.ptr[0] ? "&handle" : "null");
    else if (f == "AddFile") args = std::string(c.text[0]) + ", " + c.text[1];
    else if (f == "SetSoundPlayMode" || f == "SetNumStreams" || f == "SetLooped" ||
             f == "SetCrossed" || f == "Set3D" || f == "SetFrequency")
        args = std::string(c.text[0]) + ", " + i0;
    else if (f == "SetDistances")
        args = std::string(c.text[0]) + ", " + ShowFloat(c.floats[0]) + ", " + ShowFloat(c.floats[1]);
    else if (f == "DeleteSound" || f == "LoginSound" || f == "LogoutSound") args = ShowSound(c.ptr[0]);
    else if (f == "PlaySound") args = ShowSound(c.ptr[0]) + ", " + ShowVec(c, 0) + ", " + i0;
    else if (f == "Enable3DPlay") args = i0;
    else if (f == "SetSoundMinMaxDistances")
        args = ShowSound(c.ptr[0]) + ", " + ShowFloat(c.floats[0]) + ", " + ShowFloat(c.floats[1]);
    else if (f == "QueryStream")
        args = ShowSound(c.ptr[0]) + ", " + (c.ptr[1] ? (c.hasPtrValue && c.ptrValue == nullptr ? "&null" : "&" + ShowPtr(c.ptrValue)) : "null") +
               ", " + i0;
    else if (f == "SetStreamVolume2") args = ShowPtr(c.ptr[0]) + ", " + i0;
    else if (f == "SetStreamPosition") args = ShowPtr(c.ptr[0]) + ", " + ShowVec(c, 0);
    else if (f == "SetEarsPosition") args = ShowVec(c, 0) + ", " + ShowVec(c, 1) + ", " + ShowVec(c, 2);
    else if (f == "PlayStream" || f == "StopStream" || f == "PauseStream" || f == "ResumeStream" ||
             f == "ReleaseStream")
        args = ShowPtr(c.ptr[0]);
    // SetDistances recorded with Gun, 1.5 and 40 comes out as SetDistances(Gun, 1.5, 40).
    return f + "(" + args + ")";
}

// Serves the setters that take a name and one whole number. Nothing is checked here: the name may
// be null or belong to no live sound.
void NameCall(const char *function, const char *name, int64_t value) {
    xwRec_Call &c = Record(function);
    SetText(c, 0, name);
    c.ints[0] = value;
}

} // namespace

extern "C" {

XWSOUND_API int32_t XW_CDECL kroSound_Initialize(HWND window, int flags) {
    xwRec_Call &c = Record("Initialize");
    c.ptr[0] = window;
    c.ints[0] = flags;
    // Kept apart from the general status, so a test can let the start fail while later calls
    // succeed, or the reverse.
    return R().initializeStatus;
}

XWSOUND_API int32_t XW_CDECL kroSound_Finalize(void) {
    Record("Finalize");
    return R().status;
}

XWSOUND_API void XW_CDECL kroSound_CreateNewSound(const char *name) {
    xwRec_Call &c = Record("CreateNewSound");
    SetText(c, 0, name);
    // The call is already in the journal, so a test sees null and repeated names although they
    // create nothing. The null test must come first, as a std::string cannot be built from null.
    if (name == nullptr || R().live.count(name) != 0) return;
    kroSound_Sound *s = new kroSound_Sound{name};
    R().everMade.push_back(s);
    R().live[name] = s;
}

XWSOUND_API int32_t XW_CDECL kroSound_FindSound(const char *name, SoundHandle *handle) {
    xwRec_Call &c = Record("FindSound");
    SetText(c, 0, name);
    // This is the address of the caller's variable, not the handle put into it; Format shows only
    // whether it was null.
    c.ptr[0] = handle;
    // A negative findStatus fails even for a live sound and leaves *handle as it was. Other values
    // apply only when the sound is found: with 1 set, a live name returns 1 and an unknown one
    // XWREC_E_NOTFOUND.
    if (R().findStatus < 0) return R().findStatus;
    auto it = name != nullptr ? R().live.find(name) : R().live.end();
    if (it == R().live.end()) return XWREC_E_NOTFOUND;
    if (handle != nullptr) *handle = it->second;
    return R().findStatus;
}

XWSOUND_API int32_t XW_CDECL kroSound_AddFile(const char *name, const char *path) {
    xwRec_Call &c = Record("AddFile");
    SetText(c, 0, name);
    SetText(c, 1, path);
    return R().status;
}

XWSOUND_API void XW_CDECL kroSound_SetSoundPlayMode(const char *name, SOUND_PLAYMODE mode) { NameCall("SetSoundPlayMode", name, mode); }
XWSOUND_API void XW_CDECL kroSound_SetNumStreams(const char *name, int count) { NameCall("SetNumStreams", name, count); }
XWSOUND_API void XW_CDECL kroSound_SetLooped(const char *name, int looped) { NameCall("SetLooped", name, looped); }
XWSOUND_API void XW_CDECL kroSound_SetCrossed(const char *name, int crossed) { NameCall("SetCrossed", name, crossed); }
XWSOUND_API void XW_CDECL kroSound_Set3D(const char *name, int is3D) { NameCall("Set3D", name, is3D); }
XWSOUND_API void XW_CDECL kroSound_SetFrequency(const char *name, int frequency) { NameCall("SetFrequency", name, frequency); }

XWSOUND_API void XW_CDECL kroSound_SetDistances(const char *name, float minDistance, float maxDistance) {
    xwRec_Call &c = Record("SetDistances");
    SetText(c, 0, name);
    c.floats[0] = minDistance;
    c.floats[1] = maxDistance;
}

XWSOUND_API void XW_CDECL kroSound_DeleteSound(SoundHandle sound) {
    Record("DeleteSound").ptr[0] = sound;
    for (auto it = R().live.begin(); it != R().live.end(); ++it)
        if (it->second == sound) {
            // Only the name is forgotten; the object stays in everMade. A null, unknown or already
            // deleted handle never gets here and is just recorded. The loop must stop now, because
            // erase invalidates the iterator.
            R().live.erase(it);
            break;
        }
}

XWSOUND_API int32_t XW_CDECL kroSound_LoginSound(SoundHandle sound) {
    Record("LoginSound").ptr[0] = sound;
    return R().status;
}

XWSOUND_API int32_t XW_CDECL kroSound_LogoutSound(SoundHandle sound) {
    Record("LogoutSound").ptr[0] = sound;
    return R().status;
}

XWSOUND_API int32_t XW_CDECL kroSound_PlaySound(SoundHandle sound, const Vector3 *position, int loops) {
    xwRec_Call &c = Record("PlaySound");
    c.ptr[0] = sound;
    SetVec(c, 0, position);
    c.ints[0] = loops;
    return R().status;
}

XWSOUND_API void XW_CDECL kroSound_Enable3DPlay(int enable) { Record("Enable3DPlay").ints[0] = enable; }

XWSOUND_API void XW_CDECL kroSound_SetSoundMinMaxDistances(SoundHandle sound, float minDistance, float maxDistance) {
    xwRec_Call &c = Record("SetSoundMinMaxDistances");
    c.ptr[0] = sound;
    c.floats[0] = minDistance;
    c.floats[1] = maxDistance;
}

XWSOUND_API StreamHandle XW_CDECL kroSound_QueryStream(SoundHandle sound, void **extra, uint32_t flags) {
    xwRec_Call &c = Record("QueryStream");
    c.ptr[0] = sound;
    c.ptr[1] = extra;
    // *extra is read now because the caller's variable may change later. hasPtrValue separates a
    // null found there from a null extra: Format prints &null for the first and null for the
    // second.
    if (extra != nullptr) {
        c.hasPtrValue = 1;
        c.ptrValue = *extra;
    }
    // Widened from 32 unsigned bits, so a set top bit does not turn negative: 0x80000000 prints as
    // 2147483648.
    c.ints[0] = flags;
    // The same preset answer for whichever sound was asked about, a null one included.
    return R().queryResult;
}

// Covers the calls whose sole argument is a stream. The stream is stored but not followed, so a
// test may use an invented pointer; ReleaseStream drops the status.
static int32_t StreamCall(const char *function, StreamHandle stream) {
    Record(function).ptr[0] = stream;
    return R().status;
}

XWSOUND_API int32_t XW_CDECL kroSound_PlayStream(StreamHandle stream) { return StreamCall("PlayStream", stream); }
XWSOUND_API int32_t XW_CDECL kroSound_StopStream(StreamHandle stream) { return StreamCall("StopStream", stream); }
XWSOUND_API int32_t XW_CDECL kroSound_PauseStream(StreamHandle stream) { return StreamCall("PauseStream", stream); }
XWSOUND_API int32_t XW_CDECL kroSound_ResumeStream(StreamHandle stream) { return StreamCall("ResumeStream", stream); }
XWSOUND_API void XW_CDECL kroSound_ReleaseStream(StreamHandle stream) { StreamCall("ReleaseStream", stream); }

XWSOUND_API int32_t XW_CDECL kroSound_SetStreamVolume2(StreamHandle stream, int volume) {
    xwRec_Call &c = Record("SetStreamVolume2");
    c.ptr[0] = stream;
    c.ints[0] = volume;
    return R().status;
}

XWSOUND_API int32_t XW_CDECL kroSound_SetStreamPosition(StreamHandle stream, const Vector3 *position) {
    xwRec_Call &c = Record("SetStreamPosition");
    c.ptr[0] = stream;
    SetVec(c, 0, position);
    return R().status;
}

XWSOUND_API int32_t XW_CDECL kroSound_SetEarsPosition(const Vector3 *position, const Vector3 *forward, const Vector3 *up) {
    xwRec_Call &c = Record("SetEarsPosition");
    // Slots 0, 1 and 2 keep the argument order that Format prints; a null vector leaves just its
    // own slot unset.
    SetVec(c, 0, position);
    SetVec(c, 1, forward);
    SetVec(c, 2, up);
    return R().status;
}

XWSOUND_API void XW_CDECL kroSound_Update(void) { Record("Update"); }

XWSOUND_API void XW_CDECL xwRec_Reset(void) {
    // everMade is left alone, so handles from before the reset still print by name.
    Recorder &r = R();
    r.calls.clear();
    r.live.clear();
    r.initializeStatus = r.findStatus = r.status = 0;
    r.queryResult = nullptr;
}

// Keeps the sounds and the preset answers, so a test can drop its setup calls and look only at
// what follows.
XWSOUND_API void XW_CDECL xwRec_ClearCalls(void) { R().calls.clear(); }
XWSOUND_API int32_t XW_CDECL xwRec_CallCount(void) { return int32_t(R().calls.size()); }

XWSOUND_API int32_t XW_CDECL xwRec_GetCall(int32_t index, xwRec_Call *out) {
    if (out == nullptr || index < 0 || size_t(index) >= R().calls.size()) return XWREC_E_RANGE;
    *out = R().calls[size_t(index)];
    return XWREC_OK;
}

XWSOUND_API const char *XW_CDECL xwRec_FormatCall(int32_t index) {
    // Out of range gives an empty text instead of null and leaves the text of an earlier call
    // intact.
    if (index < 0 || size_t(index) >= R().calls.size()) return "";
    R().formatted = Format(R().calls[size_t(index)]);
    return R().formatted.c_str();
}

XWSOUND_API void XW_CDECL xwRec_SetInitializeStatus(int32_t status) { R().initializeStatus = status; }
XWSOUND_API void XW_CDECL xwRec_SetFindStatus(int32_t status) { R().findStatus = status; }
XWSOUND_API void XW_CDECL xwRec_SetStatus(int32_t status) { R().status = status; }
XWSOUND_API void XW_CDECL xwRec_SetQueryStreamResult(StreamHandle stream) { R().queryResult = stream; }

// Looks in live without recording anything, so asking does not disturb the journal. A deleted name
// gives null although its object still exists.
XWSOUND_API SoundHandle XW_CDECL xwRec_HandleOf(const char *name) {
    if (name == nullptr) return nullptr;
    auto it = R().live.find(name);
    return it == R().live.end() ? nullptr : it->second;
}

XWSOUND_API int32_t XW_CDECL xwRec_LiveSounds(void) { return int32_t(R().live.size()); }

} // extern "C"
