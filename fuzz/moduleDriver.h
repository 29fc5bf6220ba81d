/* The driver shared by the fuzz targets: decodes an input into calls of the module's exported
   interface and, after every call, checks from outside what must hold whatever the input. */
#ifndef MODULEDRIVER_H
#define MODULEDRIVER_H

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checkingEngine.h"
#include "fakeFileSystem.h"
#include "fuzzInput.h"
#include "kroZorvSound.h"
#include "xwKernelControl.h"
#include "xwMemLeakControl.h"
#include "xwWinMem.h"

namespace zorvfuzz {

constexpr size_t kMaxInput = 4096; /* longer inputs are ignored: they only make runs slower */

// Aborting at the broken check, instead of returning an error, stops the process on the very input
// that caused it, with the message already flushed.
[[noreturn]] inline void Fail(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
inline void Check(bool ok, const char *what) {
    if (!ok) Fail(what);
}

// A non-null handle made from a plain number. It is only handed to the initialisation, and nothing
// in this driver reads through it.
inline HWND Window() { return reinterpret_cast<HWND>(uintptr_t(0x5150)); }

inline void SetSwitch(const char *text) { kroConsole_ExecuteCommand("zorvsound:enablemodule", text); }

/* The console command exists from the first initialisation on; the fuzz inputs all start
   from a module that has been initialised once and finalised again. */
inline void InitializeOnce() {
    Check(kroZorvSound_Initialize(Window()) == 0, "first initialisation fails");
    Check(kroZorvSound_Finalize() == 0, "first finalisation fails");
    // The journal of this first round is dropped, so that event positions counted later start from
    // zero.
    kroMemLeak_ClearEvents();
}

/* ---- Generators ---------------------------------------------------------------------- */

/* A class as a C caller passes it: any 32-bit value, mostly a valid one. */
inline int32_t MakeClass(FuzzInput &in) {
    // Bytes 0 to 239 give the valid classes 0 to 15 equally often, and 240 to 255 choose from this
    // table. Byte 245, for example, has remainder 5 and gives INT32_MIN.
    static const int32_t kOdd[] = {-1, 16, 17, 255, 1000, INT32_MIN, INT32_MAX, -16};
    const uint8_t b = in.Byte();
    if (b < 240) return b % 16;
    return kOdd[b % 8];
}

/* A file specification: raw bytes, or a directory and alternatives from small tables so that
   repeats, case variants, missing files and every length limit come up often. */
inline std::string MakeSpec(FuzzInput &in) {
    // The long entries straddle the 255 characters that Register() accepts. The last directory has
    // 192 characters, so with a separator and the name of 63 it makes 256, one too many, while
    // with "a.wav" it makes 198 and passes. The entry with ";" puts the alternatives' separator
    // inside the directory part.
    static const std::string kDirs[] = {"snd", "snd/sub", "", "a;b", "SND", "x\\y",
                                        std::string(200, 'd'), std::string(190, 'e') + "/f"};
    static const std::string kNames[] = {"a.wav", "b.wav", "-gone.wav", "A.WAV", "",
                                         std::string(63, 'n'), std::string(64, 'm'), "-"};
    // One time in four the text is raw input, up to 300 bytes and thus also beyond the accepted
    // length.
    if (in.Pick(4) == 0) return in.Text(300);
    std::string spec = kDirs[in.Pick(8)];
    spec += in.Bit() ? '/' : '\\';
    const size_t count = 1 + in.Pick(18);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) spec += ';';
        spec += kNames[in.Pick(8)];
    }
    return spec;
}

// One mask byte serves the whole text, its bits repeating every eight characters: mask 1 turns
// "snd/a.wav" into "Snd/a.waV". Only ASCII letters change, so the result still equals the original
// under EqualsIgnoringCase().
inline std::string FlipCase(std::string s, FuzzInput &in) {
    const uint8_t mask = in.Byte();
    for (size_t i = 0; i < s.size(); ++i)
        if ((mask >> (i % 8)) & 1) {
            char &c = s[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
    return s;
}

/* A text field of `capacity` bytes: a text (NUL-terminated when it fits) or the whole field
   filled without a NUL. Bytes after the NUL come from the input. */
inline void FillField(char *field, size_t capacity, const std::string &text, FuzzInput &in) {
    std::memset(field, 0, capacity);
    // The field without any NUL, which SetRec() expects the module to refuse. A text at least as
    // long as the field produces the same case further down.
    if (in.Pick(8) == 0) {
        std::memset(field, 'u', capacity);
        return;
    }
    const size_t n = text.size() < capacity ? text.size() : capacity;
    std::memcpy(field, text.data(), n);
    if (n < capacity && in.Bit()) {
        // Setting the lowest bit keeps the filler from being NUL. It starts at n + 1 so that the
        // terminator at n stays, and the text still reads the same while the bytes behind it
        // differ.
        const char junk = char(in.Byte() | 1);
        for (size_t i = n + 1; i < capacity; ++i) field[i] = junk;
    }
}

// Three draws in eight fall inside the range, the others at or beyond its edges or anywhere. With
// a count of 0 the inside case gives 0, which is then itself out of range. Pick() reads one byte,
// so the inside case reaches only the first 256 positions.
inline int32_t MakeIndex(FuzzInput &in, int32_t count) {
    switch (in.Pick(8)) {
    case 0: return -1;
    case 1: return count;
    case 2: return count + 1;
    case 3: return in.I32();
    case 4: return INT32_MIN;
    default: return count > 0 ? int32_t(in.Pick(size_t(count))) : 0;
    }
}

// 255 characters are the longest name that still fits its 256-byte field with a NUL; 256 fill it
// without one. The numbered names come from only 40 values, so that several records often share a
// name.
inline std::string MakeSoundName(FuzzInput &in) {
    switch (in.Pick(6)) {
    case 0: return in.Text(300);
    case 1: return std::string(255, 's');
    case 2: return std::string(256, 't');
    default: {
        char name[32];
        std::snprintf(name, sizeof name, "ZorvSound%03d", int(in.Pick(40)));
        return name;
    }
    }
}

/* ---- Views of the module from outside ------------------------------------------------- */

inline std::vector<SoundRec_Struct> Snapshot() {
    // The records are copied by value, because the module's pointers may not outlive the next
    // change to the registry.
    std::vector<SoundRec_Struct> out;
    for (int i = 0; i < kroZorvSound_GetNumSounds(); ++i) out.push_back(*kroZorvSound_GetSoundRec(i));
    return out;
}

inline bool SameRecords(const std::vector<SoundRec_Struct> &a, const std::vector<SoundRec_Struct> &b) {
    // Whole records are compared byte for byte, including what lies behind the NUL of a text. The
    // empty case is settled first so that memcmp is not given the null data pointers of empty
    // vectors.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(SoundRec_Struct)) == 0);
}

// A result equal to the capacity means that the field has no NUL; callers use this to tell an
// unterminated field from a text that fits.
inline size_t BoundedLength(const char *field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n] != '\0') ++n;
    return n;
}

/* The record comparison of the lookups: same length, ASCII letters without case. */
inline bool EqualsIgnoringCase(const char *field, const std::string &text) {
    const size_t n = BoundedLength(field, 1024);
    if (n != text.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(field[i]), b = static_cast<unsigned char>(text[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// `fromEvent` is the journal's length before the call under test, so only failures since then
// count. The loop ends at the first position for which the tracker has no event.
inline int32_t CountAllocFailures(int32_t fromEvent) {
    int32_t failures = 0;
    kroMemLeak_Event e;
    for (int32_t i = fromEvent; kroMemLeak_GetEvent(i, &e) == 0; ++i)
        if (e.kind == KROMEMLEAK_EVENT_ALLOC_FAILED) ++failures;
    return failures;
}

/* The decimal reading of the console argument, saturated to 32 bits. */
inline int32_t ExpectedSwitch(const char *text) {
    // strtoll skips leading blanks, stops at the first character that is no digit and gives 0 when
    // there is none. So "  7x" reads as 7, "+" as 0, and "2147483648" is cut to INT32_MAX below.
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

/* What holds after every call: the record count equals the slot count and the records form
   one array; every tracked block is a live global-memory block, and the registry holds at
   most its four arrays (exactly four while it has slots); an uninitialised module is empty. */
inline void CheckInvariants(bool initialized) {
    const int n = kroZorvSound_GetNumSounds();
    Check(n >= 0, "negative slot count");
    Check(kroZorvSound_GetSoundRec(-1) == nullptr, "a record at position -1");
    Check(kroZorvSound_GetSoundRec(n) == nullptr, "more records than slots");
    if (n > 0) {
        SoundRec_Struct *first = kroZorvSound_GetSoundRec(0);
        // Comparing the last record's address with the first one's plus n - 1 shows that a host
        // may step through the records as one array.
        Check(first != nullptr && kroZorvSound_GetSoundRec(n - 1) == first + (n - 1),
              "fewer records than slots, or records not in one array");
    }
    const int32_t live = kroMemLeak_LiveCount();
    Check(live == int32_t(xwWinMem_LiveBlocks()), "tracker and global memory disagree on live blocks");
    // With no slots, anything from none to four blocks passes; as soon as one slot exists, all
    // four arrays must be there.
    Check(live <= 4 && (n == 0 || live == 4), "registry blocks other than its four arrays");
    if (!initialized) Check(n == 0, "slots while uninitialised");
}

/* ---- The driver ----------------------------------------------------------------------- */

enum Op {
    // The order carries meaning. Step() takes a byte modulo the number of operations allowed, so a
    // target can be limited only to a leading part of this list. Inserting or moving an entry also
    // changes what existing fuzz inputs do.
    OP_REGISTER, OP_UNREGISTER, OP_GET_REC, OP_GET_REC_BY_NAME, OP_SET_REC, OP_SET_REC_FROM_REGISTRY,
    OP_WRITE_THROUGH_POINTER, OP_IS_LOCAL, OP_SET_NUM_SOUNDS,
    /* the record-placement target stops here */
    OP_LOAD, OP_UNLOAD, OP_PLAY, OP_MIN_MAX, OP_QUERY_STREAM, OP_STREAM_CONTROL, OP_STREAM_POSITION,
    OP_STREAM_VELOCITY, OP_UPDATE, OP_CONSOLE, OP_INITIALIZE, OP_FINALIZE, OP_ENGINE_FIND_FAILS,
    OP_ENGINE_INIT_STATUS, OP_FAIL_ALLOCATION,
    OP_COUNT
};
// This gives 9 operations. With it an operation byte of 9 wraps round to OP_REGISTER, while with
// the full list the same byte means OP_LOAD.
constexpr int kRecordOps = OP_SET_NUM_SOUNDS + 1;

// Turns input bytes into calls and keeps its own small model of the state: whether the module is
// initialised, whether engine finds fail, which streams were handed out. Each operation predicts
// the result and the number of engine calls from that model and compares them with what happened.
class Driver {
public:
    explicit Driver(FuzzInput &in) : in_(in) {}

    /* Every input starts from the same state: finalised, switch on, engine and file system
       fresh, no allocation failing, the tracker's journal empty and no block live. */
    void Begin(bool initialize) {
        // The result is ignored on purpose: the module may or may not be initialised here, and
        // finalising an uninitialised one reports failure.
        kroZorvSound_Finalize();
        xwWinMem_FailNthAlloc(0);
        xwCheck_Reset();
        xwFakeFS_Reset();
        Check(kroMemLeak_LiveCount() == 0, "blocks live before the input");
        kroMemLeak_ClearEvents();
        // The switch outlives a finalisation, so a value left by an earlier input would otherwise
        // change this one.
        SetSwitch("1");
        Mark();
        if (initialize) Initialize();
    }

    void End() {
        // Finalize() compares engine calls against the last mark, so a fresh one is needed to
        // leave out those of the last step.
        Mark();
        if (initialized_) Finalize();
        xwWinMem_FailNthAlloc(0);
        Check(kroMemLeak_LiveCount() == 0 && xwWinMem_LiveBlocks() == 0, "blocks live after the input");
    }

    void Step(int opCount) {
        const int op = int(in_.Pick(size_t(opCount)));
        // The mark comes before the operation, since both the engine call counts and AllocFailed()
        // are measured from it.
        Mark();
        switch (op) {
        case OP_REGISTER: Register(); break;
        case OP_UNREGISTER: Unregister(); break;
        case OP_GET_REC: GetRec(); break;
        case OP_GET_REC_BY_NAME: GetRecByName(); break;
        case OP_SET_REC: SetRec(false); break;
        case OP_SET_REC_FROM_REGISTRY: SetRec(true); break;
        case OP_WRITE_THROUGH_POINTER: WriteThroughPointer(); break;
        case OP_IS_LOCAL: IsLocal(); break;
        case OP_SET_NUM_SOUNDS: {
            const int n = kroZorvSound_GetNumSounds();
            kroZorvSound_SetNumSounds(in_.I32());
            // The setter is expected to accept any value and leave the count as it was.
            Check(kroZorvSound_GetNumSounds() == n, "SetNumSounds changed the count");
            break;
        }
        case OP_LOAD: Load(); break;
        case OP_UNLOAD: {
            const int id = Id();
            kroZorvSound_UnloadSound(id);
            // The enable switch plays no part here: a valid id costs one engine call even while
            // the module is switched off, unlike in Load() and Play().
            ExpectEngineCalls(ValidId(id) ? 1 : 0, "UnloadSound");
            break;
        }
        case OP_PLAY: Play(); break;
        case OP_MIN_MAX: {
            const int id = Id();
            kroZorvSound_SetSoundMinMaxDistances(id, in_.Float(), in_.Float());
            ExpectEngineCalls(ValidId(id) ? 1 : 0, "SetSoundMinMaxDistances");
            break;
        }
        case OP_QUERY_STREAM: QueryStream(); break;
        case OP_STREAM_CONTROL: StreamControl(); break;
        case OP_STREAM_POSITION: {
            Vector3 v{in_.Float(), in_.Float(), in_.Float()};
            const bool null = in_.Pick(4) == 0;
            kroZorvSound_SetStreamPosition(Stream(), null ? nullptr : &v);
            // Only the vector decides. A null stream with a position still counts one engine call,
            // whereas StreamControl() expects none for a null stream.
            ExpectEngineCalls(null ? 0 : 1, "SetStreamPosition");
            break;
        }
        case OP_STREAM_VELOCITY: {
            Vector3 v{in_.Float(), in_.Float(), in_.Float()};
            kroZorvSound_SetStreamVelocity(Stream(), in_.Bit() ? &v : nullptr);
            ExpectEngineCalls(0, "SetStreamVelocity");
            break;
        }
        case OP_UPDATE: Update(); break;
        case OP_CONSOLE: Console(); break;
        case OP_INITIALIZE: Initialize(); break;
        case OP_FINALIZE: Finalize(); break;
        case OP_ENGINE_FIND_FAILS:
            findFails_ = in_.Pick(4) == 0;
            // This stays set for the rest of the input, even when finds work again, because a
            // sound left behind earlier is still in the engine when Finalize() counts.
            if (findFails_) engineMayKeepSounds_ = true; /* a failed find deletes nothing */
            xwCheck_SetFindFails(findFails_);
            break;
        // Either success or a negative status from -1 to -100, matching the rule in Initialize()
        // that a status is never positive.
        case OP_ENGINE_INIT_STATUS: xwCheck_SetInitializeStatus(in_.Bit() ? 0 : -int32_t(1 + in_.Pick(100))); break;
        // The numbers 1 to 4 match the registry's four arrays, so the failure can meet a different
        // one of them each time.
        case OP_FAIL_ALLOCATION: xwWinMem_FailNthAlloc(long(1 + in_.Pick(4))); break;
        }
        CheckInvariants(initialized_);
    }

private:
    /* Where the engine's and the tracker's counts stand before a call. */
    void Mark() {
        engineCallsBefore_ = xwCheck_CallCount();
        eventsBefore_ = kroMemLeak_EventCount();
    }
    bool ValidId(int id) const { return id >= 1 && id <= kroZorvSound_GetNumSounds(); }
    // Ids are positions plus one. The addition is unsigned so that INT32_MAX wraps instead of
    // overflowing; -1 becomes id 0 and the count becomes the first id beyond the slots.
    int Id() { return int(uint32_t(MakeIndex(in_, kroZorvSound_GetNumSounds())) + 1u); }
    int64_t EngineCalls() const { return xwCheck_CallCount() - engineCallsBefore_; }
    bool AllocFailed() const { return CountAllocFailures(eventsBefore_) > 0; }

    void ExpectEngineCalls(int64_t n, const char *what) {
        if (EngineCalls() != n) {
            std::fprintf(stderr, "%s: %lld engine calls, expected %lld\n", what, (long long)EngineCalls(),
                         (long long)n);
            Fail("engine calls");
        }
    }

    void Register() {
        const bool null = in_.Pick(16) == 0;
        const std::string spec = MakeSpec(in_);
        const int32_t cls = MakeClass(in_);
        const int n = kroZorvSound_GetNumSounds();
        // These counts are taken before the call, so that a failed registration can be checked for
        // what it left behind in the engine.
        const int64_t deletes = xwCheck_DeleteCount(), queries = xwFakeFS_QueryCount();
        const int64_t adds = xwCheck_AddFileCount();
        const int32_t liveSounds = xwCheck_LiveSounds();
        const int r = kroZorvSound_RegisterSound(null ? nullptr : spec.c_str(), KROZORVSOUND_CLASS(cls));
        const int after = kroZorvSound_GetNumSounds();

        // The module's refusals, restated independently. A refusal must come before any work:
        // neither the engine nor the file system may have been asked.
        const bool refused = !initialized_ || null || spec.empty() || spec.size() > 255 ||
                             cls < 0 || cls > 15;
        if (refused) {
            Check(r == 0, "a refused registration returned other than 0");
            Check(EngineCalls() == 0 && xwFakeFS_QueryCount() == queries, "a refused registration called out");
        }
        // Ids are handed out in order. With 3 slots, a registration either leaves 3 or makes 4 and
        // returns 4.
        Check(after == n || (after == n + 1 && r == after), "slot count changed other than by one new id");
        if (r == KROZORVSOUND_E_FAIL) {
            /* The engine answered with a sound it held already, under a name a placed record
               brought in: nothing may be made, added, deleted or appended. */
            const bool held = !findFails_ && !AllocFailed() && xwCheck_LiveSounds() == liveSounds;
            Check(findFails_ || AllocFailed() || held,
                  "0x80004005 without an engine or allocation failure or another id's sound");
            if (held) {
                Check(after == n && xwCheck_AddFileCount() == adds && xwCheck_DeleteCount() == deletes,
                      "a registration that found another id's sound changed something");
            } else if (!findFails_) {
                // With the other two causes ruled out, an allocation failed. The engine sound
                // existed by then, so exactly one delete must take it back. While finds fail,
                // neither point is checked.
                Check(after == n, "a failed append added a slot");
                Check(xwCheck_DeleteCount() == deletes + 1, "a failed append did not delete its engine sound");
            }
            return;
        }
        Check(r >= 0 && r <= after, "registration returned an id outside 1 to the slot count");
        if (r > 0) {
            bool found = false;
            for (int i = 0; i < after && !found; ++i) {
                const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
                // The record is sought by its slot index, not by its position, because placed
                // records can stand anywhere. The text must match exactly here, case included,
                // unlike in the lookups.
                found = rec->slotIndex == r - 1 && rec->soundClass == cls &&
                        BoundedLength(rec->fileName, 1024) == spec.size() &&
                        std::memcmp(rec->fileName, spec.data(), spec.size()) == 0;
            }
            Check(found, "no record of the returned id holds the specification and class");
        }
    }

    void Unregister() {
        const int id = Id();
        const int n = kroZorvSound_GetNumSounds();
        const std::vector<SoundRec_Struct> before = Snapshot();
        kroZorvSound_UnregisterSound(id);
        // A release gives up a holder, not the slot: records and count stay, so the ids of the
        // other sounds keep their meaning.
        Check(SameRecords(before, Snapshot()), "a release changed the records");
        // One call at most, for the deletion when the last holder lets go. An id outside the slots
        // must not reach the engine.
        Check(EngineCalls() <= (ValidId(id) ? 1 : 0), "a release made more than one engine call");
        Check(kroZorvSound_GetNumSounds() == n, "a release changed the slot count");
    }

    void GetRec() {
        const int at = MakeIndex(in_, kroZorvSound_GetNumSounds());
        SoundRec_Struct *rec = kroZorvSound_GetSoundRec(at);
        const bool valid = at >= 0 && at < kroZorvSound_GetNumSounds();
        Check((rec != nullptr) == valid, "GetSoundRec answered outside 0 to the count");
    }

    /* A file name that some record holds, with its letters' case flipped at random, or a
       new specification. */
    std::string HeldOrNewFileName() {
        const int n = kroZorvSound_GetNumSounds();
        if (n > 0 && in_.Bit()) {
            const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(int(in_.Pick(size_t(n))));
            return FlipCase(std::string(rec->fileName, BoundedLength(rec->fileName, 1024)), in_);
        }
        return MakeSpec(in_);
    }

    void GetRecByName() {
        const std::string text = HeldOrNewFileName();
        const int n = kroZorvSound_GetNumSounds();
        const bool null = in_.Pick(16) == 0;
        const SoundRec_Struct *found = kroZorvSound_GetSoundRec_byFileName(null ? nullptr : text.c_str());
        int expected = -1;
        // A plain scan from the front serves as the reference answer. It stops at the first equal
        // record, so with duplicates the lowest position must win; a null name must find nothing.
        for (int i = 0; !null && i < n && expected < 0; ++i)
            if (EqualsIgnoringCase(kroZorvSound_GetSoundRec(i)->fileName, text)) expected = i;
        Check(found == (expected < 0 ? nullptr : kroZorvSound_GetSoundRec(expected)),
              "GetSoundRec_byFileName found other than the first equal record");
    }

    void MakeRecord(SoundRec_Struct &rec) {
        const int n = kroZorvSound_GetNumSounds();
        FillField(rec.fileName, sizeof rec.fileName, HeldOrNewFileName(), in_);
        FillField(rec.soundName, sizeof rec.soundName, MakeSoundName(in_), in_);
        // Half of the slot indexes lie in or near the range and half are arbitrary, since a
        // placement is expected to take any slot index.
        rec.slotIndex = in_.Bit() ? MakeIndex(in_, n) : in_.I32();
        rec.soundClass = MakeClass(in_);
    }

    void SetRec(bool fromRegistry) {
        const int n = kroZorvSound_GetNumSounds();
        const int at = MakeIndex(in_, n);
        SoundRec_Struct own;
        // Clearing the whole record gives every byte a known value, which the later comparison by
        // memcmp needs.
        std::memset(&own, 0, sizeof own);
        const SoundRec_Struct *passed = &own;
        if (fromRegistry) {
            if (n == 0) return;
            // Here the argument points into the registry that the call is about to change. The
            // copy in `own` keeps the original contents for the check, even if the arrays move or
            // the source record is overwritten.
            passed = kroZorvSound_GetSoundRec(int(in_.Pick(size_t(n))));
            own = *passed;
        } else if (in_.Pick(16) == 0) {
            passed = nullptr;
        } else {
            MakeRecord(own);
        }
        const std::vector<SoundRec_Struct> before = Snapshot();
        bool held = false;
        for (const SoundRec_Struct &rec : before)
            held = held || EqualsIgnoringCase(rec.fileName, std::string(own.fileName, BoundedLength(own.fileName, 1024)));

        kroZorvSound_SetSoundRec(at, passed);

        ExpectEngineCalls(0, "SetSoundRec");
        // A placement needs an existing position, both texts terminated inside their fields and a
        // class from 0 to 15. Position n is refused too: placing does not itself open a slot.
        const bool valid = passed != nullptr && at >= 0 && at < n &&
                           BoundedLength(own.fileName, 1024) < 1024 && BoundedLength(own.soundName, 256) < 256 &&
                           own.soundClass >= 0 && own.soundClass <= 15;
        const int after = kroZorvSound_GetNumSounds();
        if (!valid || AllocFailed()) {
            // A placement is all or nothing: after a refusal or a failed allocation not one byte
            // of the records may differ.
            Check(SameRecords(before, Snapshot()), "a refused or failed placement changed the records");
            return;
        }
        Check(std::memcmp(kroZorvSound_GetSoundRec(at), &own, sizeof own) == 0,
              "the placed record is not at its position byte for byte");
        // Whether a slot is added depends on the file name alone. With 3 records, placing a name
        // that one of them held leaves 3, and placing a new one makes 4. `held` was worked out
        // before the call, because the placement may overwrite the only match.
        Check(after == (held ? n : n + 1), "a placement changed the count other than by its append");
    }

    // A host can change records through the pointer it was given, without the module noticing.
    // This puts unterminated texts, stray slot indexes and invalid classes into the registry for
    // later operations to meet; its own check is CheckInvariants() after the step.
    void WriteThroughPointer() {
        const int n = kroZorvSound_GetNumSounds();
        if (n == 0) return;
        SoundRec_Struct *rec = kroZorvSound_GetSoundRec(int(in_.Pick(size_t(n))));
        switch (in_.Pick(4)) {
        case 0: FillField(rec->fileName, sizeof rec->fileName, MakeSpec(in_), in_); break;
        case 1: FillField(rec->soundName, sizeof rec->soundName, MakeSoundName(in_), in_); break;
        case 2: rec->slotIndex = in_.Bit() ? MakeIndex(in_, n) : in_.I32(); break;
        case 3: rec->soundClass = MakeClass(in_); break;
        }
    }

    void IsLocal() {
        const int id = Id();
        int expected = 0;
        for (int i = 0; i < kroZorvSound_GetNumSounds(); ++i) {
            const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
            // The comparison is done in 64 bits because id - 1 would overflow for INT32_MIN.
            if (int64_t(rec->slotIndex) == int64_t(id) - 1) {
                const int32_t c = rec->soundClass;
                // Classes 2 and 14 are the two valid ones that are not local. The first record
                // with the slot index decides, and an id without a record, or with a class outside
                // 0 to 15, gives 0.
                expected = (c >= 0 && c <= 15 && c != 2 && c != 14) ? 1 : 0;
                break;
            }
        }
        Check(kroZorvSound_IsSoundLocal(id) == expected, "IsSoundLocal answered other than the record's class");
    }

    bool Enabled() const { return kroZorvSound_GetModuleEnabled() != 0; }

    void Load() {
        const int id = Id();
        kroZorvSound_LoadSound(id);
        // Nothing may reach the engine while switched off or for an invalid id. Otherwise the
        // login either stands alone or is followed by the two settings of the class, hence 1 or 3.
        if (!Enabled() || !ValidId(id)) ExpectEngineCalls(0, "LoadSound");
        else Check(EngineCalls() == 1 || EngineCalls() == 3, "LoadSound made other than 1 or 3 engine calls");
    }

    void Play() {
        const int id = Id();
        Vector3 v{in_.Float(), in_.Float(), in_.Float()};
        const bool null = in_.Bit();
        kroZorvSound_PlaySound(id, null ? nullptr : &v);
        // Playing without a position takes three engine calls, with one a single call. The
        // coordinates come from raw bits, so infinities and NaN occur as well.
        ExpectEngineCalls(!Enabled() || !ValidId(id) ? 0 : (null ? 3 : 1), "PlaySound");
    }

    void QueryStream() {
        const int id = Id();
        void *stream = kroZorvSound_QueryStream(id, in_.U32());
        ExpectEngineCalls(ValidId(id) ? 1 : 0, "QueryStream");
        if (!ValidId(id)) Check(stream == nullptr, "a stream for an id outside the slots");
        if (stream != nullptr) streams_.push_back(stream);
    }

    void *Stream() {
        switch (in_.Pick(4)) {
        case 0: return nullptr;
        // An arbitrary handle, kept from being null by its lowest bit, so that the null case stays
        // separate.
        case 1: return reinterpret_cast<void *>(uintptr_t(in_.U32()) | 1);
        default: return streams_.empty() ? nullptr : streams_[in_.Pick(streams_.size())];
        }
    }

    void StreamControl() {
        void *stream = Stream();
        const int which = int(in_.Pick(6));
        switch (which) {
        case 0: kroZorvSound_PlayStream(stream); break;
        case 1: kroZorvSound_StopStream(stream); break;
        case 2: kroZorvSound_PauseStream(stream); break;
        case 3: kroZorvSound_ResumeStream(stream); break;
        case 4: kroZorvSound_SetStreamVolume(stream, in_.I32()); break;
        // The handle stays in `streams_`, so later steps can pass it again after its release.
        case 5: kroZorvSound_ReleaseStream(stream); break;
        }
        // Releasing is the one control that ignores the switch, so a host can give its streams
        // back while the module is off.
        const bool gated = which != 5 && !Enabled();
        ExpectEngineCalls(stream == nullptr || gated ? 0 : 1, "stream control");
    }

    void Update() {
        Vector3 v[3];
        const void *p[3];
        for (int i = 0; i < 3; ++i) {
            switch (in_.Pick(8)) {
            // A zero vector has no direction, which matters for the two direction arguments. Most
            // draws are small whole numbers from -128 to 127, which keep the usual case ordinary.
            case 0: v[i] = Vector3{0.0f, 0.0f, 0.0f}; break;
            case 1: v[i] = Vector3{in_.Float(), in_.Float(), in_.Float()}; break;
            default: v[i] = Vector3{float(int8_t(in_.Byte())), float(int8_t(in_.Byte())), float(int8_t(in_.Byte()))};
            }
            p[i] = &v[i];
        }
        /* the same vector in two places, or a null one */
        const int shape = int(in_.Pick(8));
        // The three places are eye, forward and up. This makes up equal to forward, so that the
        // two directions no longer span a plane.
        if (shape == 0) p[2] = p[1];
        if (shape == 1) p[1] = p[0];
        if (shape == 2) p[in_.Pick(3)] = nullptr;
        const bool complete = p[0] != nullptr && p[1] != nullptr && p[2] != nullptr;
        kroZorvSound_Update(p[0], p[1], p[2]);
        // A missing vector drops one of the two engine calls but not the other.
        ExpectEngineCalls(complete ? 2 : 1, "Update");
    }

    void Console() {
        static const char *kTexts[] = {"0", "1", "-1", "  7x", "2147483648", "-99999999999", "", "+"};
        const int before = kroZorvSound_GetModuleEnabled();
        std::string text = in_.Bit() ? std::string(kTexts[in_.Pick(8)]) : in_.Text(24);
        const bool null = in_.Pick(8) == 0;
        kroConsole_ExecuteCommand("zorvsound:enablemodule", null ? nullptr : text.c_str());
        // A null argument must leave the switch alone, while an empty text counts as a value and
        // sets it to 0.
        Check(kroZorvSound_GetModuleEnabled() == (null ? before : ExpectedSwitch(text.c_str())),
              "the switch holds other than the argument's decimal value");
        ExpectEngineCalls(0, "console command");
    }

    void Initialize() {
        const int32_t r = kroZorvSound_Initialize(Window());
        if (initialized_) {
            // Initialising again while running must succeed without touching the engine, so the
            // registered sounds stay.
            Check(r == 0, "a second initialisation failed");
            ExpectEngineCalls(0, "second Initialize");
            return;
        }
        Check(r <= 0, "initialisation returned a positive status");
        // A negative status is an accepted outcome, since the engine can be told to refuse. The
        // model then stays uninitialised, and later operations expect refusals.
        initialized_ = r == 0;
        if (initialized_) Check(kroZorvSound_GetNumSounds() == 0, "initialisation began with slots");
    }

    void Finalize() {
        const int n = kroZorvSound_GetNumSounds();
        const int32_t r = kroZorvSound_Finalize();
        if (!initialized_) {
            Check(r == KROZORVSOUND_E_FAIL, "finalising an uninitialised module did not fail");
            ExpectEngineCalls(0, "Finalize while uninitialised");
            return;
        }
        Check(r == 0, "finalisation failed");
        // One engine call for each slot and one for the engine itself: 3 slots make 4 calls. Slots
        // whose sound was released count as well, and `n` is read beforehand because finalising
        // empties the registry.
        ExpectEngineCalls(n + 1, "Finalize");
        initialized_ = false;
        streams_.clear();
        Check(kroMemLeak_LiveCount() == 0, "tracked blocks live after Finalize");
        Check(xwWinMem_LiveBlocks() == 0, "global memory live after Finalize");
        if (!engineMayKeepSounds_) Check(xwCheck_LiveSounds() == 0, "engine sounds left after Finalize");
        kroMemLeak_ClearEvents();
        // The journal has just been emptied, so the old starting position would skip events
        // recorded from now on.
        eventsBefore_ = 0;
    }

    // Only a reference is held, so the input must outlive the driver; RunInput() declares it first
    // for that reason.
    FuzzInput &in_;
    bool initialized_ = false;
    bool findFails_ = false;
    bool engineMayKeepSounds_ = false;
    std::vector<void *> streams_;
    int64_t engineCallsBefore_ = 0;
    int32_t eventsBefore_ = 0;
};

/* One fuzz input: a driver that begins (initialising the module first when asked), runs
   calls drawn from the first `opCount` operations until the input is used up, and ends. */
inline int RunInput(const uint8_t *data, size_t size, bool initialize, int opCount) {
    if (size > kMaxInput) return 0;
    // Each step reads at least its operation byte and beginning reads none, so the loop below ends
    // after at most `size` steps. A step that runs out of bytes halfway completes with zeros.
    FuzzInput in(data, size);
    Driver driver(in);
    driver.Begin(initialize);
    while (!in.Empty()) driver.Step(opCount);
    driver.End();
    return 0;
}

} // namespace zorvfuzz

#endif
