/* Record access and reordering: counting, reading records by position and file name, the
   positional query, and placing records at positions with exchanges and appends. */
#include <algorithm>
#include <cctype>
#include "zorvTestSupport.h"

using namespace zorvtest;
using ::testing::ElementsAre;

namespace {

// Checks the registry through its record calls and through what loading a slot sends to the
// engine. A position has more than its record: GetSoundRec shows the record, LoadSound shows the
// handle, name and class in use, and UnregisterSound shows the number of holders. Tests mostly
// start from a few registrations, place or edit records, and then read these views back. The file
// name lookup has a fixture of its own, which writes raw name fields and compares the module's
// answer with a plain byte-by-byte search.
class Records : public ModuleTest {
protected:
    // Compares the whole record, including the bytes behind each terminator, so two records with
    // equal texts can still differ. A null pointer counts as different instead of being read.
    static bool SameBytes(const SoundRec_Struct *a, const SoundRec_Struct &b) {
        return a != nullptr && std::memcmp(a, &b, sizeof b) == 0;
    }
    /* Registers files a.wav, b.wav, c.wav in classes 3, 4, 5 as sound ids 1, 2, 3. */
    void RegisterThree() {
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, char('a' + i)) + ".wav";
            files.Add(name);
            // Sound ids start at 1, so position i has id i + 1. A failed ASSERT leaves only this
            // helper; the calling test goes on.
            ASSERT_EQ(Register(files.Spec(name), 3 + i), i + 1);
        }
    }
    /* The slot name entry of a slot, as loading hands it to the engine. */
    std::string LoadedName(int soundId) {
        xwRec_ClearCalls();
        kroZorvSound_LoadSound(soundId);
        // Call 1 is SetFrequency, whose text is the slot's name. It is made only when the slot's
        // class has a preset; for other classes a load ends after the login and there is no call
        // 1. Both helpers also drop whatever calls were recorded before.
        std::string name = CallAt(1).text[0];
        xwRec_ClearCalls();
        return name;
    }
    std::string LoadedHandle(int soundId) {
        xwRec_ClearCalls();
        kroZorvSound_LoadSound(soundId);
        // The login text shows which sound the slot's handle belongs to, for example
        // LoginSound(#ZorvSound003), or LoginSound(null) for a slot without one.
        std::string call = Calls().at(0);
        xwRec_ClearCalls();
        return call;
    }
};

TEST_F(Records, EmptyRegistryHasNothing) {
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    EXPECT_EQ(kroZorvSound_GetSoundRec(0), nullptr);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(""), nullptr);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(nullptr), nullptr);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(1), 0);
    const SoundRec_Struct r = MakeRecord("d/a.wav", "N", 0, 3);
    kroZorvSound_SetSoundRec(0, &r); /* no position exists */
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
}

TEST_F(Records, FinalisedRegistryHasNothing) {
    RegisterThree();
    // A name that was registered, so a lookup that still reached the old records would find it.
    // The child removes the directory itself because std::exit does not destroy the fixture; a
    // forked child shares that directory with the parent, so steps that need the files belong
    // before it.
    const std::string spec = files.Spec("a.wav");
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kroZorvSound_GetSoundRec(i), nullptr) << i;
    /* The lookups read records: they run in a child process, so that reading released
       memory fails this check instead of ending the program. */
    EXPECT_EXIT(
        {
            const bool empty = kroZorvSound_GetSoundRec_byFileName(spec.c_str()) == nullptr &&
                               kroZorvSound_IsSoundLocal(1) == 0;
            std::filesystem::remove_all(files.Dir());
            std::exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Records, RecordsAreReadByPositionAndCountIgnoresSetNumSounds) {
    RegisterThree();
    kroZorvSound_UnregisterSound(2);
    xwRec_ClearCalls();
    // Neither a smaller nor a larger number has an effect: the count below is still the three
    // registrations, with the released slot 2 among them.
    kroZorvSound_SetNumSounds(0);
    kroZorvSound_SetNumSounds(100);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 3); /* released slots count */
    const SoundRec_Struct *rec = kroZorvSound_GetSoundRec(0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->fileName, files.Spec("a.wav"));
    EXPECT_STREQ(rec->soundName, "ZorvSound001");
    EXPECT_EQ(rec->slotIndex, 0);
    EXPECT_EQ(rec->soundClass, 3);
    for (int bad : {-1, 3, INT32_MIN, INT32_MAX}) EXPECT_EQ(kroZorvSound_GetSoundRec(bad), nullptr) << bad;
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Records, LookupByFileNameIgnoresAsciiCaseOnly) {
    files.Add("Door.WAV");
    Register(files.Spec("Door.WAV"), 3);
    // The same file in another class gets a record of its own, so two records now match the name
    // and the lookup has to return the one at the lower position.
    Register(files.Spec("Door.WAV"), 4);
    const SoundRec_Struct *first = kroZorvSound_GetSoundRec(0);
    std::string upper = files.Spec("Door.WAV"), lower = upper;
    for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(upper.c_str()), first);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(lower.c_str()), first);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(files.Spec("Door.WA").c_str()), nullptr);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(files.Spec("Door.WAVx").c_str()), nullptr);
    std::string firstDiffers = files.Spec("Door.WAV");
    // Changes the first byte to a different letter whatever it was, leaving the tail equal, so a
    // comparison of the ending alone would wrongly match.
    firstDiffers[0] = firstDiffers[0] == 'x' ? 'y' : 'x';
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(firstDiffers.c_str()), nullptr);
    const std::string slashed = files.Spec("Door.WAV");
    // Where paths already use backslashes the two forms are the same text and there is nothing to
    // test. Elsewhere the lookup must treat the two separators as different bytes.
    if (Backslashed(slashed) != slashed) {
        EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(Backslashed(slashed).c_str()), nullptr);
    }
}

TEST_F(Records, LookupFoldsOnlyAsciiLetters) {
    // 0xC4 and 0xE4 differ only in the 0x20 bit, just as A and a do, so a fold that ignores the
    // letter range would make them equal.
    SoundRec_Struct r = MakeRecord("dir/\xC4.wav", "X", 0, 3);
    files.Add("a.wav");
    Register(files.Spec("a.wav"));
    kroZorvSound_SetSoundRec(0, &r); /* appended, then brought to position 0 */
    EXPECT_NE(kroZorvSound_GetSoundRec_byFileName("DIR/\xC4.WAV"), nullptr);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName("dir/\xE4.wav"), nullptr);
}

/* The lookup's comparison written plainly, one byte at a time on both sides, over fields of
   1024 bytes that hold the texts as Lookup::Hold writes them. */
int ReferenceLookup(const std::vector<std::string> &fields, const std::string &text) {
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string &f = fields[i];
        // Starting value for a field that matches through all 1024 bytes without a NUL: it equals
        // only a text of exactly 1024 bytes. With 1025 bytes the loop sees no difference either,
        // and this value makes the answer no.
        bool equal = text.size() == 1024; /* when the field holds no NUL */
        for (size_t k = 0; k < 1024; ++k) {
            // Rebuilds the byte Hold stores at k: the text, its NUL, then the filler. Behind the
            // searched text b is 0, so a shorter text meets the field's next character and differs
            // there.
            const unsigned char a = k < f.size() ? f[k] : k == f.size() ? 0 : 0x5A;
            const unsigned char b = k < text.size() ? text[k] : 0;
            if (fold(a) != fold(b)) {
                equal = false;
                break;
            }
            // The bytes have just compared equal, so both sides end here and what follows in the
            // field does not count.
            if (a == 0) {
                equal = true;
                break;
            }
        }
        if (equal) return int(i);
    }
    return -1;
}

/* Records whose fileName fields a host wrote through the pointers: each field is the text,
   then its terminator (unless it fills the field), then bytes that are not zero. */
class Lookup : public Records {
protected:
    // Needs an empty registry, since field i is written to position i. Each registration must also
    // add a new record, so the names r0.wav, r1.wav and so on must not match a field written
    // earlier.
    void Hold(const std::vector<std::string> &fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string name = "r" + std::to_string(i) + ".wav";
            files.Add(name);
            Register(files.Spec(name));
            // Fetched after the registration and used before the next one, so the pointer does not
            // have to outlive an append.
            SoundRec_Struct *rec = kroZorvSound_GetSoundRec(int(i));
            std::memset(rec->fileName, 0x5A, sizeof rec->fileName);
            std::memcpy(rec->fileName, fields[i].data(), std::min<size_t>(fields[i].size(), 1024));
            // A text of 1023 bytes gets its NUL in the last byte of the field; one of 1024 fills
            // the field and gets none.
            if (fields[i].size() < 1024) rec->fileName[fields[i].size()] = '\0';
        }
        held = fields;
    }
    int Find(const std::string &text) {
        const SoundRec_Struct *found = kroZorvSound_GetSoundRec_byFileName(text.c_str());
        // The records lie in one array, so the distance from the first one is the position; -1
        // stands for no match, as in ReferenceLookup.
        return found == nullptr ? -1 : int(found - kroZorvSound_GetSoundRec(0));
    }
    std::vector<std::string> held;
};

// One lookup: the fields to write, the text to search for, and the position expected, or -1. The
// what text also becomes the test's name.
struct LookupCase {
    const char *what;
    std::vector<std::string> fields;
    std::string text;
    int expected;
};

// GoogleTest picks this up to print a case; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.what; }

class LookupCases : public Lookup, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupCases, FindTheFirstEqualRecord) {
    const LookupCase &c = GetParam();
    Hold(c.fields);
    // The reference is held to the handwritten answer as well, so the drawn texts further down can
    // rely on it where no answer is written out.
    EXPECT_EQ(ReferenceLookup(c.fields, c.text), c.expected) << "the case itself";
    EXPECT_EQ(Find(c.text), c.expected);
}

// The longest text that leaves room for a NUL in a 1024-byte field, and the shortest that does
// not.
const std::string k1023(1023, 'c'), k1024(1024, 'b');
// Several cases aim at comparisons that take more than one byte at a time: a difference in the
// first, a middle or the last byte, and texts of seven and eight bytes, which with the NUL take
// eight and nine. In the neighbours case each pair, @ with ` and [ with {, differs only by 0x20,
// so setting that bit on every byte would give a false match.
INSTANTIATE_TEST_SUITE_P(Texts, LookupCases, ::testing::Values(
    LookupCase{"last byte", {"d/snd1.wav", "d/snd2.wav"}, "d/snd2.wav", 1},
    LookupCase{"first byte, same tail", {"xdir/a.wav", "ydir/a.wav"}, "YDIR/A.WAV", 1},
    LookupCase{"a middle word", {"dir/long_name_A_end.wav", "dir/long_name_B_end.wav"}, "DIR/long_name_b_end.wav", 1},
    LookupCase{"case only", {"Dir/A.wav"}, "dIR/a.WAV", 0},
    LookupCase{"short texts", {"a/b", "a/c"}, "A/C", 1},
    LookupCase{"seven and eight", {"ab/cdef", "ab/cdefg"}, "AB/CDEFG", 1},
    LookupCase{"seven of eight", {"ab/cdefg", "ab/cdef"}, "ab/cdef", 1},
    LookupCase{"empty text", {"a", ""}, "", 1},
    LookupCase{"a longer field", {"d/a.wav.bak"}, "d/a.wav", -1},
    LookupCase{"a shorter field", {"d/a.wav"}, "d/a.wav.bak", -1},
    LookupCase{"non-ASCII does not fold", {"d/\xC4.wav"}, "d/\xE4.wav", -1},
    LookupCase{"non-ASCII kept", {"d/\xC4x.wav"}, "D/\xC4X.WAV", 0},
    LookupCase{"high letters", {"d/\xC1\xDA"}, "d/\xE1\xFA", -1},
    LookupCase{"neighbours of the letters", {"d/@[`{"}, "d/`{@[", -1},
    LookupCase{"first equal wins", {"D/A.wav", "d/a.WAV"}, "d/a.wav", 0},
    LookupCase{"unterminated field", {"x", k1024}, std::string(1024, 'B'), 1},
    LookupCase{"unterminated field, shorter text", {k1024}, std::string(1023, 'b'), -1},
    LookupCase{"text longer than a field", {k1024}, std::string(1025, 'b'), -1},
    LookupCase{"terminator last", {k1023}, std::string(1023, 'C'), 0},
    LookupCase{"terminator last, longer text", {k1023}, k1023 + "c", -1}),
    [](const ::testing::TestParamInfo<LookupCase> &info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in a parameter name and wants
        // each name unique. "last byte" becomes last_byte; two texts that differ only in
        // punctuation would collide.
        for (const char *p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

/* Fields and texts drawn from bytes where folding can go wrong: letters of both cases, their
   neighbours, their high-bit twins; texts taken from the fields with case and bytes changed. */
TEST_F(Lookup, AgreesWithTheBytewiseComparisonOnDrawnTexts) {
    const std::string alphabet = "aAzZ@[`{\xC1\xE1\xDA\xFA/.";
    // A fixed seed and plain remainders give the same draws with every standard library; the
    // standard's distributions do not promise that.
    std::mt19937 random(21);
    const auto draw = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    std::vector<std::string> fields;
    // Lengths run from 0 to 23, so empty fields and equal fields can occur. The expected position
    // is therefore taken from the reference and not from the field the text was drawn from.
    for (int i = 0; i < 40; ++i) fields.push_back(draw(random() % 24));
    Hold(fields);
    int found = 0;
    for (int q = 0; q < 4000; ++q) {
        std::string text = fields[random() % fields.size()];
        if (!text.empty()) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
            // Flipping 0x20 turns a into A, which must still match, but @ into `, which must not.
            // No byte of the alphabet becomes NUL this way, so c_str() passes the whole text.
            case 0: text[at] = char(text[at] ^ 0x20); break;  /* case, or a neighbour */
            case 1: text[at] = alphabet[random() % alphabet.size()]; break;
            case 2: text.erase(at, 1); break;
            default: break;
            }
        }
        const int want = ReferenceLookup(held, text);
        found += want >= 0;
        ASSERT_EQ(Find(text), want) << "text of " << text.size() << " bytes, draw " << q;
    }
    EXPECT_GT(found, 1000); /* the draws reach both answers */
}

TEST_F(Records, IsSoundLocalFollowsSlotIndexAndClass) {
    // One file in three classes gives three records, so the answers can differ only through slot
    // and class: 2 and 14 are not local, 3 is.
    files.Add("a.wav");
    Register(files.Spec("a.wav"), 2);
    Register(files.Spec("a.wav"), 14);
    Register(files.Spec("a.wav"), 3);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(1), 0);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(2), 0);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(3), 1);
    for (int id : {0, 4, -1, INT32_MIN}) EXPECT_EQ(kroZorvSound_IsSoundLocal(id), 0) << id;
    kroZorvSound_UnregisterSound(3);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(3), 1); /* a released sound answers by its class */
    kroZorvSound_GetSoundRec(2)->soundClass = 99;   /* a class with no preset */
    EXPECT_EQ(kroZorvSound_IsSoundLocal(3), 0);
    // Two records now claim slot 2, the slot of id 3. The one at position 0 is found first, and
    // its class 2 makes the answer 0 until the next step changes it to 5.
    kroZorvSound_GetSoundRec(0)->slotIndex = 2;     /* the first record with that slot answers */
    EXPECT_EQ(kroZorvSound_IsSoundLocal(3), 0);
    kroZorvSound_GetSoundRec(0)->soundClass = 5;
    EXPECT_EQ(kroZorvSound_IsSoundLocal(3), 1);
    EXPECT_EQ(kroZorvSound_IsSoundLocal(1), 0);     /* no record holds slot 0 now */
    // INT32_MIN - 1 would wrap to INT32_MAX, the slot written here, so an id turned into a slot
    // without a range check would find this record.
    kroZorvSound_GetSoundRec(1)->slotIndex = INT32_MAX;
    EXPECT_EQ(kroZorvSound_IsSoundLocal(INT32_MIN), 0);
}

TEST_F(Records, PlacingOverTheSameFileCopiesTheRecordAndItsName) {
    RegisterThree();
    std::string spec = files.Spec("b.wav");
    // The last five characters are b.wav, so this index is the b.
    spec[spec.size() - 5] = 'B'; /* same file up to case */
    const SoundRec_Struct r = MakeRecord(spec, "Renamed", 7, 12);
    kroZorvSound_SetSoundRec(1, &r);
    // The record is stored as given: slotIndex 7 and class 12 stay, though the position is 1. The
    // load below still logs in the old handle, so only the record, name and class were replaced.
    EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(1), r));
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 3);
    kroZorvSound_LoadSound(2);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(#ZorvSound002)", "SetFrequency(Renamed, 100)",
                                     "SetDistances(Renamed, 30, 100)"));
}

TEST_F(Records, PlacingAFileHeldElsewhereExchangesTheTwoSlots) {
    RegisterThree();
    // Copied by value, because the placement overwrites the record behind the pointer.
    const SoundRec_Struct oldAtZero = *kroZorvSound_GetSoundRec(0);
    const SoundRec_Struct r = MakeRecord(files.Spec("c.wav"), "Placed", 2, 8);
    kroZorvSound_SetSoundRec(0, &r);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 3);
    EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(0), r));
    /* the record that was at 0 is at 2, with its class and the name that stays at 2 */
    SoundRec_Struct expectedAtTwo = oldAtZero;
    std::memset(expectedAtTwo.soundName, 0, sizeof expectedAtTwo.soundName);
    std::strcpy(expectedAtTwo.soundName, "ZorvSound003");
    // ZorvSound003 and its NUL take 13 bytes. From byte 13 on, the record that moved keeps what it
    // had, and its slotIndex stays 0 although it now lies at position 2.
    std::memcpy(expectedAtTwo.soundName + 13, oldAtZero.soundName + 13, sizeof oldAtZero.soundName - 13);
    EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(2), expectedAtTwo));
    /* handles were exchanged, names stayed with their positions, classes followed records */
    kroZorvSound_LoadSound(1);
    kroZorvSound_LoadSound(3);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(#ZorvSound003)", "SetFrequency(Placed, 100)",
                                     "SetDistances(Placed, 30, 800)", "LoginSound(#ZorvSound001)",
                                     "SetFrequency(ZorvSound003, 100)", "SetDistances(ZorvSound003, 30, 100)"));
    /* and so were the reference counts: position 0 now holds c's single holder */
    xwRec_ClearCalls();
    kroZorvSound_UnregisterSound(1);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound003)"));
}

TEST_F(Records, ExchangeWritesTheArrivingRecordsNameUpToItsTerminatorOnly) {
    RegisterThree();
    /* slot name entry 2 becomes "N3", over "ZorvSound003": its bytes after the NUL are not 0 */
    const SoundRec_Struct renamed = MakeRecord(files.Spec("c.wav"), "N3", 2, 5);
    kroZorvSound_SetSoundRec(2, &renamed);
    /* the record at 0 holds bytes of its own after its name's terminator */
    SoundRec_Struct *atZero = kroZorvSound_GetSoundRec(0);
    std::memset(atZero->soundName, 'x', sizeof atZero->soundName);
    std::strcpy(atZero->soundName, "A");
    SoundRec_Struct expected = *atZero;
    // Three bytes: N, 3 and the NUL. From byte 3 on the record keeps its own x bytes, whereas
    // copying the whole name entry would bring in the v left from ZorvSound003.
    std::memcpy(expected.soundName, "N3", 3);

    const SoundRec_Struct r = MakeRecord(files.Spec("c.wav"), "Placed", 2, 8);
    kroZorvSound_SetSoundRec(0, &r); /* exchanges positions 2 and 0 */
    const SoundRec_Struct *arrived = kroZorvSound_GetSoundRec(2);
    for (size_t i = 0; i < sizeof expected.soundName; ++i)
        ASSERT_EQ(arrived->soundName[i], expected.soundName[i]) << "soundName byte " << i;
    EXPECT_TRUE(SameBytes(arrived, expected));
}

TEST_F(Records, PlacingANewFileAppendsItAndBringsItToThePosition) {
    RegisterThree();
    Register(files.Spec("a.wav"), 3); /* slot 0 has two holders */
    const SoundRec_Struct oldAtZero = *kroZorvSound_GetSoundRec(0);
    // new.wav is named but not added to the files: placing a record appends it without the file,
    // and its slot has no sound yet.
    const SoundRec_Struct r = MakeRecord(files.Spec("new.wav"), "Saved", 0, 15);
    kroZorvSound_SetSoundRec(0, &r);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 4);
    EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(0), r));
    const SoundRec_Struct *last = kroZorvSound_GetSoundRec(3);
    EXPECT_EQ(last->fileName, std::string(oldAtZero.fileName));
    // The append gives position 3 the name Saved. The exchange with position 0 then moves record,
    // handle and holders but leaves names where they are, so a's record ends up under this name,
    // with its slotIndex still 0.
    EXPECT_STREQ(last->soundName, "Saved");
    EXPECT_EQ(last->soundClass, 3);
    EXPECT_EQ(last->slotIndex, 0);
    /* position 0: null handle, its own name and class; the last slot: a's sound and count */
    kroZorvSound_LoadSound(1);
    kroZorvSound_LoadSound(4);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(null)", "SetFrequency(Saved, 100)", "SetDistances(Saved, 60, 150)",
                                     "LoginSound(#ZorvSound001)", "SetFrequency(Saved, 100)",
                                     "SetDistances(Saved, 30, 100)"));
    xwRec_ClearCalls();
    kroZorvSound_UnregisterSound(4);
    EXPECT_TRUE(Calls().empty()); /* two holders moved with the sound */
    // The placed slot counts as having one holder, so a single release reaches the engine, with
    // the null handle it still has.
    kroZorvSound_UnregisterSound(1);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(null)"));
}

TEST_F(Records, PlacedRecordIsFoundByALaterRegistration) {
    RegisterThree();
    files.Add("saved.wav");
    const SoundRec_Struct r = MakeRecord(files.Spec("saved.wav"), "MySaved", 1, 13);
    kroZorvSound_SetSoundRec(1, &r);
    xwRec_ClearCalls();
    // The placed record matches by file and class, so the registration returns its id, 2, and adds
    // no slot. It creates the sound the slot was missing, under the name from the record.
    EXPECT_EQ(kroZorvSound_RegisterSound(files.Spec("saved.wav").c_str(), KROZORVSOUND_CLASS_13), 2);
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "CreateNewSound(MySaved)");
    EXPECT_EQ(calls.back(), "Set3D(MySaved, 1)");
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 4);
    xwRec_ClearCalls();
    /* count went from 1 to 2: two releases delete the sound */
    kroZorvSound_UnregisterSound(2);
    EXPECT_TRUE(Calls().empty());
    kroZorvSound_UnregisterSound(2);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#MySaved)"));
}

TEST_F(Records, SavedRecordsPutBackInOrderStayWhereTheyArePlaced) {
    RegisterThree();
    // From a, b, c the four placements give d b c a, then d c b a, then d c a b, and last d c a e
    // b. The two new files are appended before they are exchanged, which is also what makes
    // position 3 exist in time.
    std::vector<SoundRec_Struct> saved = {MakeRecord(files.Spec("d.wav"), "ZorvSound009", 3, 1),
                                          *kroZorvSound_GetSoundRec(2), *kroZorvSound_GetSoundRec(0),
                                          MakeRecord(files.Spec("e.wav"), "ZorvSound010", 4, 2)};
    for (int i = 0; i < int(saved.size()); ++i) {
        ASSERT_LT(i, kroZorvSound_GetNumSounds()) << "a position must exist before it is placed";
        kroZorvSound_SetSoundRec(i, &saved[size_t(i)]);
        // Checks the earlier positions again after each step, since a later exchange must not move
        // a record that is already in place.
        for (int j = 0; j <= i; ++j)
            EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(j), saved[size_t(j)])) << "after placing " << i << ", position " << j;
    }
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 5);
    for (int i = 0; i < int(saved.size()); ++i)
        EXPECT_EQ(LoadedName(i + 1), saved[size_t(i)].soundName) << i;
    EXPECT_EQ(kroZorvSound_GetSoundRec(4)->fileName, files.Spec("b.wav")); /* displaced to the end */
}

TEST_F(Records, RefusedPlacementsChangeNothing) {
    const SoundRec_Struct first = MakeRecord(files.Spec("z.wav"), "Z", 0, 3);
    kroZorvSound_SetSoundRec(0, &first);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0) << "a placement on an empty registry";
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    RegisterThree();
    SoundRec_Struct good = MakeRecord(files.Spec("z.wav"), "Z", 0, 3);
    SoundRec_Struct noFileNul = good;
    std::memset(noFileNul.fileName, 'f', sizeof noFileNul.fileName);
    SoundRec_Struct noNameNul = good;
    // Only the first 256 bytes of the name field count here: the terminator has to lie within
    // them, although the field is 1024 bytes long.
    std::memset(noNameNul.soundName, 'n', 256);
    SoundRec_Struct name300 = good;
    std::memset(name300.soundName, 'n', 300);
    SoundRec_Struct badClass = good;
    // One past the highest class accepted: 15 is placed in another test.
    badClass.soundClass = 16;
    SoundRec_Struct negClass = good;
    negClass.soundClass = -1;
    const struct {
        const char *why;
        int position;
        const SoundRec_Struct *record;
    } cases[] = {
        {"negative position", -1, &good}, {"position at count", 3, &good}, {"far position", INT32_MAX, &good},
        {"smallest position", INT32_MIN, &good},
        {"null record", 0, nullptr}, {"fileName without NUL", 0, &noFileNul},
        {"soundName without NUL in 256", 0, &noNameNul}, {"soundName of 300", 0, &name300}, {"class 16", 0, &badClass}, {"class -1", 0, &negClass},
    };
    std::vector<SoundRec_Struct> before;
    std::vector<std::string> loadsBefore; /* handle, name and class of each slot */
    for (int i = 0; i < 3; ++i) {
        before.push_back(*kroZorvSound_GetSoundRec(i));
        // Nine calls, three for each slot. They cover what the records cannot show: the handle,
        // and the name and class the load really uses.
        kroZorvSound_LoadSound(i + 1);
    }
    loadsBefore = Calls();
    xwRec_ClearCalls();
    for (const auto &c : cases) {
        kroZorvSound_SetSoundRec(c.position, c.record);
        EXPECT_EQ(kroZorvSound_GetNumSounds(), 3) << c.why;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(i), before[size_t(i)])) << c.why;
        EXPECT_TRUE(Calls().empty()) << c.why;
        // Loading again after each refusal catches a placement that left the records alone but had
        // already changed a name, class or handle.
        for (int i = 0; i < 3; ++i) kroZorvSound_LoadSound(i + 1);
        EXPECT_EQ(Calls(), loadsBefore) << c.why;
        xwRec_ClearCalls();
    }
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    /* a 255-character name fits */
    SoundRec_Struct longName = good;
    std::memset(longName.soundName, 'n', 255);
    kroZorvSound_SetSoundRec(0, &longName);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 4);
    EXPECT_EQ(LoadedName(1), std::string(255, 'n'));
}

TEST_F(Records, RecordFromInsideTheRegistryIsPlacedAsACopyWouldBe) {
    /* the registry after one placement, as records and as what loading each slot calls */
    auto snapshot = [this]() {
        std::vector<std::string> out;
        for (int i = 0; i < kroZorvSound_GetNumSounds(); ++i) {
            const SoundRec_Struct *r = kroZorvSound_GetSoundRec(i);
            // Built with an explicit length, so the NUL bytes inside the record do not end the
            // string.
            out.push_back(std::string(reinterpret_cast<const char *>(r), sizeof *r));
            out.push_back(LoadedHandle(i + 1) + " " + LoadedName(i + 1));
        }
        return out;
    };
    RegisterThree();
    const SoundRec_Struct copy = *kroZorvSound_GetSoundRec(2);
    kroZorvSound_SetSoundRec(0, &copy);
    const auto fromCopy = snapshot();

    // Starts over, so that the second run gives its sounds the same names and the two snapshots
    // can be compared as text. The files still exist; only the registrations are repeated.
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    for (int i = 0; i < 3; ++i)
        Register(files.Spec(std::string(1, char('a' + i)) + ".wav"), 3 + i);
    // The source is the registry's own record at position 2, which the exchange overwrites with
    // a's record. Unless its contents are saved first, position 0 could receive the wrong record.
    kroZorvSound_SetSoundRec(0, kroZorvSound_GetSoundRec(2));
    EXPECT_EQ(snapshot(), fromCopy);

    /* placing a record over itself changes nothing */
    kroZorvSound_SetSoundRec(1, kroZorvSound_GetSoundRec(1));
    EXPECT_EQ(snapshot(), fromCopy);
}

TEST_F(Records, PlacementThatCannotAppendChangesNothing) {
    ZORV_NEED_FAILURE_INJECTION();
    // With ten records held, the next append has to allocate, as the failure event below shows. If
    // the registry grew in other steps, this number would have to follow.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        files.Add(name);
        Register(files.Spec(name));
    }
    std::vector<SoundRec_Struct> before;
    for (int i = 0; i < 10; ++i) before.push_back(*kroZorvSound_GetSoundRec(i));
    const SoundRec_Struct r = MakeRecord(files.Spec("new.wav"), "New", 4, 3);
    FailNthAlloc(1);
    kroZorvSound_SetSoundRec(4, &r);
    // Ends the injected failure before the checks, so that it cannot hit a later allocation.
    FailNthAlloc(0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(i), before[size_t(i)])) << i;
    auto events = TrackerEvents();
    // Exactly one event: the placement gives up at the first failed allocation and tries no other.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, KROMEMLEAK_EVENT_ALLOC_FAILED);
    kroZorvSound_SetSoundRec(4, &r); /* and works once memory is there */
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 11);
    EXPECT_TRUE(SameBytes(kroZorvSound_GetSoundRec(4), r));
}

} // namespace
