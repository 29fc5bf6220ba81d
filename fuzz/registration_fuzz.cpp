/* Fuzz target of registration: arbitrary bytes as file specifications and classes, with
   repeats and releases, against the fake file system; every result is compared with a
   model of registration kept beside the module. */
#include "moduleDriver.h"

namespace {

using zorvfuzz::Check;

// The slot at index i stands for id i + 1. Between registrations live is true exactly when count
// is above 0; a released slot stays in place with count 0, so its id can come back.
struct Slot {
    std::string spec;
    int32_t soundClass;
    int count;
    bool live;
};

/* Expected outcome of one registration, computed from the text alone. */
struct Parse {
    bool ok = false;                /* a separator, at most 16 alternatives of at most 63 */
    std::vector<std::string> paths; /* directory "\" alternative, one per alternative */
    // Alternatives expected to be found. A leading '-' marks one that is not, and an empty
    // alternative counts as found.
    int existing = 0;
};

// For example "a/b/x;-y" gives directory "a\b", paths "a\b\x" and "a\b\-y", and existing 1. On an
// early return ok stays false and paths may be partly filled, so test ok before using the rest.
Parse ParseModel(const std::string &spec) {
    Parse p;
    std::string work = spec;
    for (char &c : work)
        if (c == '/') c = '\\';
    // Only text after the last separator is split, so a ';' in the directory part is kept: "a;b/c"
    // has the single alternative "c".
    const size_t sep = work.rfind('\\');
    if (sep == std::string::npos) return p;
    const std::string dir = work.substr(0, sep), files = work.substr(sep + 1);
    std::vector<std::string> alternatives;
    size_t from = 0;
    // Empty pieces are kept: "x;" yields "x" and "", and a specification ending in a separator
    // yields one empty alternative.
    for (;;) {
        const size_t semi = files.find(';', from);
        alternatives.push_back(files.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    if (alternatives.size() > 16) return p;
    for (const std::string &a : alternatives) {
        if (a.size() > 63) return p;
        p.paths.push_back(dir + "\\" + a);
        if (a.empty() || a[0] != '-') ++p.existing;
    }
    p.ok = true;
    return p;
}

// Pads to three digits at least: 7 gives ZorvSound007, 1000 gives ZorvSound1000.
std::string GeneratedName(size_t id) {
    char name[32];
    std::snprintf(name, sizeof name, "ZorvSound%03d", int(id));
    return name;
}

class Model {
public:
    void Register(const std::string &spec, int32_t cls) {
        // The counters run on across calls, so they are read before the registration and only
        // differences are checked.
        const int64_t calls = xwCheck_CallCount(), deletes = xwCheck_DeleteCount(),
                      adds = xwCheck_AddFileCount(), queries = xwFakeFS_QueryCount();
        const int r = kroZorvSound_RegisterSound(spec.c_str(), KROZORVSOUND_CLASS(cls));
        const int64_t engineCalls = xwCheck_CallCount() - calls;

        int expected = 0;
        // The value slots_.size() means not found. The match needs the same text and the same
        // class, so one specification under two classes takes two slots.
        size_t found = slots_.size();
        const bool acceptable = !spec.empty() && spec.size() <= 255 && cls >= 0 && cls <= 15;
        for (size_t i = 0; acceptable && i < slots_.size() && found == slots_.size(); ++i)
            if (slots_[i].spec == spec && slots_[i].soundClass == cls) found = i;
        const Parse parse = acceptable ? ParseModel(spec) : Parse{};

        // Three cases end here without an engine call: refused arguments, a sound already live,
        // and text that does not parse. Only the live one yields an id and raises the count; the
        // others expect 0.
        if (!acceptable || (found < slots_.size() && slots_[found].live) || !parse.ok) {
            Check(engineCalls == 0 && xwFakeFS_QueryCount() == queries,
                  "a registration settled without the engine called out");
            if (acceptable && found < slots_.size() && slots_[found].live) {
                expected = int(found) + 1;
                slots_[found].count++;
            }
        } else {
            Check(xwFakeFS_QueryCount() - queries == int64_t(parse.paths.size()), "one file query per alternative");
            Check(xwCheck_AddFileCount() - adds == parse.existing, "one added file per existing alternative");
            // With nothing to play the sound made for the attempt must be deleted again. The
            // result is 0 and the slots stay as they were.
            if (parse.existing == 0) {
                Check(xwCheck_DeleteCount() == deletes + 1, "a sound without files was not deleted");
            } else if (found < slots_.size()) {
                // A released slot is revived under its old id: register, release and register
                // again returns the same number, with count back at 1.
                expected = int(found) + 1;
                slots_[found].count++;
                slots_[found].live = true;
            } else {
                slots_.push_back(Slot{spec, cls, 1, true});
                expected = int(slots_.size());
            }
        }
        if (r != expected) {
            std::fprintf(stderr, "registration of \"%.300s\" class %d: %d, expected %d\n", spec.c_str(),
                         int(cls), r, expected);
            zorvfuzz::Fail("registration result");
        }
        // Ids start at 1 and record positions at 0. The file name is compared with the text as
        // passed, before '/' was turned into '\'.
        if (r > 0) {
            const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(r - 1);
            Check(rec->slotIndex == r - 1 && rec->soundClass == cls && spec == rec->fileName &&
                      GeneratedName(size_t(r)) == rec->soundName,
                  "the record does not hold the registration");
        }
        CheckSlots();
    }

    void Release(int id) {
        const int64_t calls = xwCheck_CallCount(), deletes = xwCheck_DeleteCount();
        kroZorvSound_UnregisterSound(id);
        bool deleted = false;
        // Id 0, an id past the last slot and a slot already at count 0 must all leave the engine
        // untouched. With count 2 the first release only lowers it and the second deletes.
        if (id >= 1 && size_t(id) <= slots_.size() && slots_[size_t(id) - 1].count > 0) {
            Slot &s = slots_[size_t(id) - 1];
            deleted = --s.count == 0;
            if (deleted) s.live = false;
        }
        Check(xwCheck_DeleteCount() - deletes == (deleted ? 1 : 0), "a release deleted other than at count 0");
        Check(xwCheck_CallCount() - calls == (deleted ? 1 : 0), "a release made other calls");
        CheckSlots();
    }

    const std::vector<Slot> &Slots() const { return slots_; }

private:
    /* One slot per model slot, and one live engine sound per live slot. */
    void CheckSlots() {
        // Released slots are included in this count, unlike the engine's live sounds below.
        Check(kroZorvSound_GetNumSounds() == int(slots_.size()), "slot count differs from the model");
        int live = 0;
        for (const Slot &s : slots_) live += s.live ? 1 : 0;
        Check(xwCheck_LiveSounds() == live, "engine sounds differ from the live slots");
        zorvfuzz::CheckInvariants(true);
    }

    // Only ever appended to, since erasing or reordering would shift the ids.
    std::vector<Slot> slots_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zorvfuzz::InitializeOnce();
    return 0;
}

/* The input is a sequence of entries: a control byte, a class byte, then the specification's
   bytes up to a NUL. The control byte's low two bits choose: register the bytes, register an
   earlier specification again, release an id, or register with the class byte taken raw. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > zorvfuzz::kMaxInput) return 0;
    FuzzInput in(data, size);
    zorvfuzz::Driver driver(in);
    // Must come before the first registration: the model starts with no slots and is compared with
    // the module's count after every step.
    driver.Begin(true);
    Model model;
    std::vector<std::string> history;
    while (!in.Empty()) {
        const uint8_t control = in.Byte();
        switch (control & 3) {
        case 0:
        case 3: {
            const int32_t cls = (control & 3) == 0 ? in.Byte() % 16 : zorvfuzz::MakeClass(in);
            // The limit of 300 lies above the accepted 255, so overlong text is tried too.
            const std::string spec = in.Text(300);
            // Refused specifications are remembered as well, so a repeat can retry them.
            history.push_back(spec);
            model.Register(spec, cls);
            break;
        }
        case 1:
            if (!history.empty()) model.Register(history[in.Pick(history.size())], in.Byte() % 16);
            break;
        case 2:
            // The range runs from 0 to one past the last id, so both invalid neighbours get
            // released too.
            model.Release(int(in.Pick(model.Slots().size() + 2)));
            break;
        }
    }
    driver.End();
    return 0;
}
