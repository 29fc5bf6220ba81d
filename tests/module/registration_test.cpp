/* Registration and release: parsing of file specifications, the engine calls that make and
   configure a sound, sharing by reference count, re-creation, and refused inputs. */
#include <algorithm>
#include <map>
#include "zorvTestSupport.h"

using namespace zorvtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class Registration : public ModuleTest {
protected:
    int RegisterRaw(const std::string &spec, int soundClass = 3) {
        return kroZorvSound_RegisterSound(spec.c_str(), KROZORVSOUND_CLASS(soundClass));
    }
    /* A specification of exactly `length` characters whose alternatives keep every other limit. */
    std::string SpecOfLength(size_t length) {
        std::string spec = files.Dir() + "/";
        while (spec.size() < length) {
            size_t piece = std::min<size_t>(60, length - spec.size());
            spec += std::string(piece, 'q');
            if (spec.size() < length) spec += ";";
        }
        return spec;
    }
    /* How often Finalize hands each engine sound to kroSound_DeleteSound, by its journal text. */
    std::map<std::string, int> DeletesAtFinalize() {
        xwRec_ClearCalls();
        EXPECT_EQ(kroZorvSound_Finalize(), 0);
        std::map<std::string, int> out;
        for (const std::string &c : Calls())
            if (c.rfind("DeleteSound(", 0) == 0) out[c]++;
        return out;
    }
    std::vector<std::string> Configured(const std::string &name, const std::vector<std::string> &paths,
                                        int streams = 10, int looped = 0, int is3D = 1) {
        std::vector<std::string> out{"CreateNewSound(" + name + ")", "FindSound(" + name + ", &handle)"};
        for (const auto &p : paths) out.push_back("AddFile(" + name + ", " + Backslashed(p) + ")");
        out.push_back("SetSoundPlayMode(" + name + ", 1)");
        out.push_back("SetNumStreams(" + name + ", " + std::to_string(streams) + ")");
        out.push_back("SetLooped(" + name + ", " + std::to_string(looped) + ")");
        out.push_back("SetCrossed(" + name + ", 0)");
        out.push_back("Set3D(" + name + ", " + std::to_string(is3D) + ")");
        return out;
    }
};

TEST_F(Registration, NewSoundIsMadeFoundGivenItsFilesAndConfigured) {
    files.Add("a.wav");
    files.Add("b.wav");
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav;b.wav")), 1);
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound001", {files.Spec("a.wav"), files.Spec("b.wav")})));
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("b.wav")), 2);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound002)");
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 2);
}

TEST_F(Registration, RefusedInputsReturnZeroAndCallNothing) {
    files.Add("a.wav");
    const std::string longSpec = SpecOfLength(256);
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += (i ? ";" : "") + std::string("a.wav");
    const struct {
        const char *why;
        const char *spec;
        std::string text;
        int soundClass;
    } cases[] = {
        {"null", nullptr, "", 3},
        {"empty", "", "", 3},
        {"no separator", "a.wav;b.wav", "", 3},
        {"class 16", nullptr, files.Spec("a.wav"), 16},
        {"class -1", nullptr, files.Spec("a.wav"), -1},
        {"class max", nullptr, files.Spec("a.wav"), 0x7FFFFFFF},
        {"256 characters", nullptr, longSpec, 3},
        {"17 alternatives", nullptr, files.Spec(seventeen), 3},
        {"64-character alternative", nullptr, files.Spec(std::string(64, 'n')), 3},
    };
    ASSERT_EQ(longSpec.size(), 256u);
    for (const auto &c : cases) {
        const char *spec = c.spec != nullptr || c.text.empty() ? c.spec : c.text.c_str();
        EXPECT_EQ(kroZorvSound_RegisterSound(spec, KROZORVSOUND_CLASS(c.soundClass)), 0) << c.why;
        EXPECT_TRUE(Calls().empty()) << c.why;
    }
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
}

TEST_F(Registration, LimitsThemselvesAreAccepted) {
    const std::string name63(63, 'n');
    files.Add(name63);
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += (i ? ";" : "") + name63.substr(0, 5 - (i % 2));
    files.Add(name63.substr(0, 5));
    EXPECT_EQ(RegisterRaw(files.Spec(name63)), 1);
    EXPECT_EQ(RegisterRaw(files.Spec(sixteen)), 2);
    const std::string dir255 = SpecOfLength(255);
    ASSERT_EQ(dir255.size(), 255u);
    /* 255 characters are parsed and looked up (nothing exists there) */
    EXPECT_EQ(RegisterRaw(dir255), 0);
    EXPECT_EQ(Calls().back(), "DeleteSound(#ZorvSound003)");

    /* a 255-character specification whose one file exists: its path has 255 characters too */
    const std::string alternative = "long.wav";
    const size_t dirLength = 255 - 1 - alternative.size();
    const std::string deep = files.Dir() + "/" + std::string(dirLength - files.Dir().size() - 1, 'd');
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "/" + alternative) << "RIFF";
    const std::string spec255 = deep + "/" + alternative;
    ASSERT_EQ(spec255.size(), 255u);
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(spec255), 3);
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound003", {spec255})));

    /* the limits count what follows the last separator, a "\" as much as a "/" */
    const std::string longPart = files.Dir() + "/" + std::string(60, 'p');
    std::filesystem::create_directories(longPart);
    std::ofstream(longPart + "/a.wav") << "RIFF";
    EXPECT_EQ(RegisterRaw(longPart + "\\a.wav"), 4);
}

TEST_F(Registration, SlashesAreReadAsBackslashesButTheRecordKeepsTheCallersText) {
    files.Add("a.wav");
    const std::string slashed = files.Spec("a.wav");
    EXPECT_EQ(RegisterRaw(slashed), 1);
    EXPECT_EQ(Calls().at(2), "AddFile(ZorvSound001, " + Backslashed(slashed) + ")");
    EXPECT_EQ(kroZorvSound_GetSoundRec(0)->fileName, slashed);
    /* the same file written with backslashes is another registration */
    if (Backslashed(slashed) != slashed) {
        EXPECT_EQ(RegisterRaw(Backslashed(slashed)), 2);
    }
}

TEST_F(Registration, OnlyExistingAlternativesAreAdded) {
    files.Add("second.wav");
    EXPECT_EQ(RegisterRaw(files.Spec("first.wav;second.wav")), 1);
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound001", {files.Spec("second.wav")})));
}

TEST_F(Registration, NoExistingAlternativeDeletesTheSoundAndFreesTheName) {
    EXPECT_EQ(RegisterRaw(files.Spec("x.wav;y.wav")), 0);
    EXPECT_THAT(Calls(), ElementsAre("CreateNewSound(ZorvSound001)", "FindSound(ZorvSound001, &handle)",
                                     "DeleteSound(#ZorvSound001)"));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
    files.Add("z.wav");
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("z.wav")), 1);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound001)");
}

TEST_F(Registration, TrailingSeparatorIsOneEmptyAlternative) {
    /* the path is the directory and "\": on disk that is the directory itself */
    EXPECT_EQ(RegisterRaw(files.Dir() + "/"), 1);
    EXPECT_EQ(Calls().at(2), "AddFile(ZorvSound001, " + Backslashed(files.Dir()) + "\\)");
}

TEST_F(Registration, EmptyAlternativesAreLookedUpAsTheDirectory) {
    files.Add("a.wav");
    EXPECT_EQ(RegisterRaw(files.Spec(";a.wav;")), 1);
    const std::string dir = Backslashed(files.Dir());
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound001", {dir + "\\", dir + "\\a.wav", dir + "\\"})));
}

TEST_F(Registration, SemicolonBeforeTheLastSeparatorBelongsToTheDirectory) {
    files.Add("d;x");
    std::filesystem::remove(files.Dir() + "/d;x");
    std::filesystem::create_directories(files.Dir() + "/d;x");
    std::ofstream(files.Dir() + "/d;x/a.wav") << "x";
    EXPECT_EQ(RegisterRaw(files.Dir() + "/d;x/a.wav"), 1);
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound001", {files.Dir() + "/d;x/a.wav"})));
}

TEST_F(Registration, SameSpecificationInTwoClassesIsTwoSounds) {
    files.Add("a.wav");
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav"), 3), 1);
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav"), 4), 2);
    EXPECT_EQ(xwRec_LiveSounds(), 2);
}

TEST_F(Registration, OnlyTheWholeSpecificationMatches) {
    files.Add("a.wav");
    files.Add("b.wav");
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav;b.wav")), 1);
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 2);       /* a prefix of the first */
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav;b.wav;")), 3); /* the first is a prefix of it */
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 2);
    /* one character shorter than a registered text, the missing one being its last */
    EXPECT_EQ(RegisterRaw(files.Spec("b.wav;")), 4);
    EXPECT_EQ(RegisterRaw(files.Spec("b.wav")), 5);
    EXPECT_EQ(xwRec_LiveSounds(), 5);
}

/* Specifications that share all but a few bytes, each registered once and then again: the
   repeat finds its own sound id and makes no engine call. */
TEST_F(Registration, SearchTellsApartTextsThatShareMostBytes) {
    SoundDir other; /* a directory name of the same length: only middle bytes differ */
    for (const char *name : {"snd1.wav", "snd2.wav", "SND1.wav", "snd1.wa"}) {
        files.Add(name);
        other.Add(name);
    }
    const std::vector<std::pair<std::string, int>> specs = {
        {files.Spec("snd1.wav"), 3}, {files.Spec("snd2.wav"), 3}, /* the last byte but four */
        {files.Spec("SND1.wav"), 3},                              /* case only */
        {files.Spec("snd1.wav"), 4},                              /* the class only */
        {other.Spec("snd1.wav"), 3},                              /* the directory only */
        {files.Spec("snd1.wa"), 3},                               /* a prefix */
    };
    for (size_t i = 0; i < specs.size(); ++i)
        ASSERT_EQ(RegisterRaw(specs[i].first, specs[i].second), int(i) + 1) << specs[i].first;
    /* what follows a record's terminator is not part of its name */
    for (int i = 0; i < kroZorvSound_GetNumSounds(); ++i) {
        SoundRec_Struct *rec = kroZorvSound_GetSoundRec(i);
        const size_t length = std::strlen(rec->fileName);
        std::memset(rec->fileName + length + 1, 'v', sizeof rec->fileName - length - 1);
    }
    xwRec_ClearCalls();
    for (size_t i = specs.size(); i-- > 0;)
        EXPECT_EQ(RegisterRaw(specs[i].first, specs[i].second), int(i) + 1) << specs[i].first;
    EXPECT_TRUE(Calls().empty());
}

/* A specification shorter than one compared word, brought in by a placed record. */
TEST_F(Registration, ShortSpecificationsAreMatchedWholeOnly) {
    files.Add("a.wav");
    Register(files.Spec("a.wav"));
    const SoundRec_Struct placed = MakeRecord("d/a", "Placed", 1, 3);
    kroZorvSound_SetSoundRec(0, &placed); /* appended as slot 1, then exchanged to 0 */
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw("d/b"), 0); /* not the record's: a new one, with no file */
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound003)");
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw("d/a"), 2); /* the record's: slot 1 holds a's live sound */
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(RegisterRaw("d/a", 4), 0); /* another class */
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound003)");
}

/* A host can write a record's name or slot through the pointer it was given; the sound made
   again under such a name can be another slot's, or become the one a later new registration
   asks for: each is refused, as for names brought in by placed records. */
TEST_F(Registration, NamesAndSlotsWrittenThroughPointersCannotShareASound) {
    for (const char *name : {"a.wav", "b.wav", "c.wav"}) files.Add(name);
    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    kroZorvSound_UnregisterSound(2);

    /* b's record now names a's live sound */
    std::strcpy(kroZorvSound_GetSoundRec(1)->soundName, "ZorvSound001");
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("b.wav")), KROZORVSOUND_E_FAIL);
    std::strcpy(kroZorvSound_GetSoundRec(1)->soundName, "ZorvSound002");

    /* a's record sent to b's released slot, still under a's name */
    kroZorvSound_GetSoundRec(0)->slotIndex = 1;
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), KROZORVSOUND_E_FAIL);
    kroZorvSound_GetSoundRec(0)->slotIndex = 0;

    /* b made again under the name the next new registration will generate */
    std::strcpy(kroZorvSound_GetSoundRec(1)->soundName, "ZorvSound003");
    EXPECT_EQ(RegisterRaw(files.Spec("b.wav")), 2);
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("c.wav")), KROZORVSOUND_E_FAIL);
    EXPECT_THAT(Calls(), ElementsAre("CreateNewSound(ZorvSound003)", "FindSound(ZorvSound003, &handle)"));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 2);
    EXPECT_EQ(xwRec_LiveSounds(), 2);
}

TEST_F(Registration, RepeatOfLiveSoundOnlyCountsAHolder) {
    files.Add("a.wav");
    Register(files.Spec("a.wav"));
    files.Remove("a.wav"); /* not looked at again */
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 1);
    EXPECT_TRUE(Calls().empty());
    kroZorvSound_UnregisterSound(1);
    EXPECT_TRUE(Calls().empty()); /* two holders: the first release deletes nothing */
    kroZorvSound_UnregisterSound(1);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)"));
}

TEST_F(Registration, EngineThatCannotFindTheNewSoundFails) {
    files.Add("a.wav");
    xwRec_SetFindStatus(-2);
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), KROZORVSOUND_E_FAIL);
    EXPECT_THAT(Calls(), ElementsAre("CreateNewSound(ZorvSound001)", "FindSound(ZorvSound001, &handle)"));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 0);
}

TEST_F(Registration, ReleasedSoundIsMadeAgainUnderItsOldNameAndId) {
    files.Add("a.wav");
    files.Add("b.wav");
    Register(files.Spec("a.wav"));
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 1);
    Register(files.Spec("b.wav"));
    kroZorvSound_UnregisterSound(1);
    kroZorvSound_UnregisterSound(1);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)"));
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 1);
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound001", {files.Spec("a.wav")})));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 2);
    xwRec_ClearCalls();
    kroZorvSound_UnregisterSound(1); /* one holder again */
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)"));
}

/* A placed record can bring another engine name into a released slot: the slot takes the
   name it is made again under, and loading reaches that sound. */
TEST_F(Registration, RecreationGivesTheSlotTheRecordsName) {
    for (const char *name : {"a.wav", "b.wav", "p.wav"}) files.Add(name);
    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    kroZorvSound_UnregisterSound(2);
    /* at position 0, naming b's released slot 1 */
    const SoundRec_Struct placed = MakeRecord(files.Spec("p.wav"), "Renamed", 1, 3);
    kroZorvSound_SetSoundRec(0, &placed);
    xwRec_ClearCalls();
    ASSERT_EQ(RegisterRaw(files.Spec("p.wav")), 2);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(Renamed)");
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(2);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(#Renamed)", "SetFrequency(Renamed, 100)",
                                     "SetDistances(Renamed, 30, 100)"));
}

TEST_F(Registration, ReleaseOutOfRangeDoesNothing) {
    files.Add("a.wav");
    Register(files.Spec("a.wav"));
    for (int id : {0, -1, 2, INT32_MIN, INT32_MAX}) kroZorvSound_UnregisterSound(id);
    EXPECT_TRUE(Calls().empty());
    kroZorvSound_UnregisterSound(1);
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(Registration, CountsNeverGoBelowZero) {
    files.Add("a.wav");
    Register(files.Spec("a.wav"));
    kroZorvSound_UnregisterSound(1);
    xwRec_ClearCalls();
    kroZorvSound_UnregisterSound(1);
    kroZorvSound_UnregisterSound(1);
    EXPECT_TRUE(Calls().empty());
    Register(files.Spec("a.wav")); /* re-created with one holder */
    kroZorvSound_UnregisterSound(1);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)"));
}

TEST_F(Registration, FailedRecreationLeavesTheCountAlone) {
    files.Add("a.wav");
    Register(files.Spec("a.wav"));
    kroZorvSound_UnregisterSound(1);
    files.Remove("a.wav");
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 0);
    xwRec_SetFindStatus(-1);
    files.Add("a.wav");
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), KROZORVSOUND_E_FAIL);
    xwRec_SetFindStatus(0);
    Register(files.Spec("a.wav"));
    kroZorvSound_UnregisterSound(1); /* the one holder of the re-created sound */
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)"));
}

TEST_F(Registration, RecordsWrittenThroughPointersCannotMisleadTheSearch) {
    files.Add("a.wav");
    files.Add("b.wav");
    Register(files.Spec("a.wav"));
    Register(files.Spec("b.wav"));
    SoundRec_Struct *first = kroZorvSound_GetSoundRec(0);
    first->slotIndex = 99; /* names no slot: not a match */
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 3);
    xwRec_ClearCalls();

    SoundRec_Struct *second = kroZorvSound_GetSoundRec(1);
    std::memset(second->fileName, 'b', sizeof second->fileName); /* no terminator */
    EXPECT_EQ(Register(files.Spec("b.wav")), 4);

    kroZorvSound_UnregisterSound(3);
    SoundRec_Struct *third = kroZorvSound_GetSoundRec(2);
    std::memset(third->soundName, 'n', sizeof third->soundName); /* re-created name too long */
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 0);
    EXPECT_TRUE(Calls().empty());
    third->soundName[255] = '\0'; /* 255 characters are a name */
    EXPECT_EQ(RegisterRaw(files.Spec("a.wav")), 3);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(" + std::string(255, 'n') + ")");
}

TEST_F(Registration, PlacedRecordNamingTheNextSlotIsPassedOver) {
    files.Add("a.wav");
    files.Add("p.wav");
    Register(files.Spec("a.wav"));
    /* placed at 0: appended as slot 1, so slot index 2 is the slot count, no slot */
    const SoundRec_Struct r = MakeRecord(files.Spec("p.wav"), "Placed", 2, 3);
    kroZorvSound_SetSoundRec(0, &r);
    ASSERT_EQ(kroZorvSound_GetNumSounds(), 2);
    xwRec_ClearCalls();
    EXPECT_EQ(RegisterRaw(files.Spec("p.wav")), 3); /* a new registration, not the record's */
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 3);
    EXPECT_EQ(Calls().at(0), "CreateNewSound(ZorvSound003)");
    const SoundRec_Struct *appended = kroZorvSound_GetSoundRec(2);
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(appended->fileName, files.Spec("p.wav"));
    EXPECT_EQ(appended->slotIndex, 2);
}

TEST_F(Registration, TextsBeyondTheLimitsAreRefusedWhateverTheRecordsHold) {
    files.Add("a.wav");
    ASSERT_EQ(Register(files.Spec("a.wav")), 1);
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += (i ? ";" : "") + std::string("a.wav");
    const std::string tooLong = SpecOfLength(256);
    const std::string texts[] = {files.Spec(seventeen), files.Spec(std::string(64, 'n')), tooLong};
    /* Each placed at 0 with slot index 1: the first placement moves a's live sound to slot
       1, so a registration that reached the search would match the placed record. */
    for (const std::string &text : texts) {
        const SoundRec_Struct r = MakeRecord(text, "Placed", 1, 3);
        kroZorvSound_SetSoundRec(0, &r);
        ASSERT_EQ(kroZorvSound_GetSoundRec(0)->fileName, text);
    }
    ASSERT_EQ(kroZorvSound_GetSoundRec(1)->fileName, files.Spec("a.wav"));
    xwRec_ClearCalls();
    kroMemLeak_ClearEvents();
    for (const std::string &text : texts) {
        EXPECT_EQ(RegisterRaw(text), 0) << text.size() << " characters";
        EXPECT_TRUE(Calls().empty());
    }
    /* a text within the limits, placed the same way, is found */
    const SoundRec_Struct ok = MakeRecord(files.Spec("placed.wav"), "Placed", 1, 3);
    kroZorvSound_SetSoundRec(0, &ok);
    EXPECT_EQ(RegisterRaw(files.Spec("placed.wav")), 2);
    EXPECT_TRUE(Calls().empty());
    /* a's sound has the holder of that registration and its own, none more */
    kroZorvSound_UnregisterSound(2);
    EXPECT_TRUE(Calls().empty());
    kroZorvSound_UnregisterSound(2);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(#ZorvSound001)"));
}

/* The limits are counted exactly, on every alternative and after either separator: a text at
   a limit is registered, one character or alternative beyond it is not. The same texts held
   by placed records of a live slot show the count before the search, which alone stands
   between such a text and a match there. */
TEST_F(Registration, LimitsAreCountedExactlyOnEveryAlternative) {
    const std::string n63(63, 'n'), n64(64, 'n');
    std::string sixteen = "a.wav";
    for (int i = 1; i < 16; ++i) sixteen += ";a.wav";
    const std::string seventeen = sixteen + ";a.wav";
    for (const std::string &name : {n63, std::string("a.wav"), std::string("b.wav")}) files.Add(name);
    std::filesystem::create_directories(files.Dir() + "/x");
    std::ofstream(files.Dir() + "/x/" + n63) << "RIFF";
    const struct {
        std::string text;
        bool fits;
    } cases[] = {
        {files.Spec(n63 + ";b.wav"), true},       {files.Spec("b.wav;" + n63), true},
        {files.Spec("a.wav;" + n63 + ";b.wav"), true},
        {files.Dir() + "\\" + n63, true},          {files.Spec("x\\" + n63), true},
        {files.Spec(sixteen), true},
        {files.Spec(n64 + ";a.wav"), false},      {files.Spec("a.wav;" + n64), false},
        {files.Spec("a.wav;" + n64 + ";b.wav"), false},
        {files.Dir() + "\\" + n64, false},         {files.Spec("x\\" + n64), false},
        {files.Spec(seventeen), false},
    };
    /* As new registrations (class 4), with every file there. */
    int next = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(files.Dir().size()));
        xwRec_ClearCalls();
        EXPECT_EQ(RegisterRaw(c.text, 4), c.fits ? next : 0);
        if (c.fits) ++next;
        EXPECT_EQ(Calls().empty(), !c.fits);
    }
    /* As records placed at 0 in a fresh session, naming slot 1: the first placement moves
       b's live sound there. A text without a separator is found too. */
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    ASSERT_EQ(Register(files.Spec("b.wav")), 1);
    const auto placedAndRegistered = [&](const std::string &text) {
        const SoundRec_Struct r = MakeRecord(text, "Placed", 1, 3);
        kroZorvSound_SetSoundRec(0, &r);
        EXPECT_EQ(kroZorvSound_GetSoundRec(0)->fileName, text);
        xwRec_ClearCalls();
        const int id = RegisterRaw(text, 3);
        EXPECT_TRUE(Calls().empty());
        return id;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(files.Dir().size()));
        EXPECT_EQ(placedAndRegistered(c.text), c.fits ? 2 : 0);
    }
    EXPECT_EQ(placedAndRegistered("plain.wav"), 2);
}

/* Records put back into a fresh session can bring in the engine name of a live slot; the
   engine then answers with that slot's sound, which no second slot may take. */
TEST_F(Registration, RecreationThatFindsAnotherSlotsSoundFails) {
    for (const char *name : {"door.wav", "hum.wav", "click.wav"}) files.Add(name);
    Register(files.Spec("door.wav"), 12);
    Register(files.Spec("hum.wav"), 14);
    const SoundRec_Struct door = *kroZorvSound_GetSoundRec(0);
    ASSERT_EQ(kroZorvSound_Finalize(), 0);
    ASSERT_EQ(kroZorvSound_Initialize(TestWindow()), 0);
    ASSERT_EQ(Register(files.Spec("click.wav"), 0), 1); /* made as ZorvSound001 */
    kroZorvSound_SetSoundRec(0, &door);                /* click's sound moves to id 2 */
    std::vector<SoundRec_Struct> before(kroZorvSound_GetSoundRec(0), kroZorvSound_GetSoundRec(0) + 2);
    xwRec_ClearCalls();
    kroMemLeak_ClearEvents();

    EXPECT_EQ(RegisterRaw(files.Spec("door.wav"), 12), KROZORVSOUND_E_FAIL);
    /* no file added, no preset applied, nothing deleted, the registry as it was */
    EXPECT_THAT(Calls(), ElementsAre("CreateNewSound(ZorvSound001)", "FindSound(ZorvSound001, &handle)"));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 2);
    EXPECT_EQ(std::memcmp(before.data(), kroZorvSound_GetSoundRec(0), 2 * sizeof(SoundRec_Struct)), 0);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(1);
    kroZorvSound_LoadSound(2);
    EXPECT_THAT(Calls(), ElementsAre("LoginSound(null)", "SetFrequency(ZorvSound001, 100)",
                                     "SetDistances(ZorvSound001, 30, 100)", "LoginSound(#ZorvSound001)",
                                     "SetFrequency(ZorvSound001, 100)", "SetDistances(ZorvSound001, 30, 100)"));
    /* door's slot still has its one holder: one release deletes its (null) sound */
    xwRec_ClearCalls();
    kroZorvSound_UnregisterSound(1);
    EXPECT_THAT(Calls(), ElementsAre("DeleteSound(null)"));
    EXPECT_EQ(DeletesAtFinalize(), (std::map<std::string, int>{{"DeleteSound(#ZorvSound001)", 1},
                                                               {"DeleteSound(null)", 1}}));
}

TEST_F(Registration, NewRegistrationWhoseNameAPlacedRecordBroughtInFails) {
    for (const char *name : {"a.wav", "p.wav", "b.wav"}) files.Add(name);
    Register(files.Spec("a.wav"));
    const SoundRec_Struct p = MakeRecord(files.Spec("p.wav"), "ZorvSound003", 0, 3);
    kroZorvSound_SetSoundRec(0, &p);
    ASSERT_EQ(Register(files.Spec("p.wav")), 1); /* made again as ZorvSound003, two slots */
    xwRec_ClearCalls();
    kroMemLeak_ClearEvents();

    EXPECT_EQ(RegisterRaw(files.Spec("b.wav")), KROZORVSOUND_E_FAIL); /* would be ZorvSound003 */
    EXPECT_THAT(Calls(), ElementsAre("CreateNewSound(ZorvSound003)", "FindSound(ZorvSound003, &handle)"));
    EXPECT_EQ(kroZorvSound_GetNumSounds(), 2);
    EXPECT_EQ(kroZorvSound_GetSoundRec_byFileName(files.Spec("b.wav").c_str()), nullptr);
    EXPECT_EQ(kroMemLeak_EventCount(), 0);
    EXPECT_EQ(xwRec_LiveSounds(), 2);
    EXPECT_EQ(DeletesAtFinalize(), (std::map<std::string, int>{{"DeleteSound(#ZorvSound001)", 1},
                                                               {"DeleteSound(#ZorvSound003)", 1}}));
}

/* Presets of every class, as registration, loading and the positional query see them. */
struct ClassCase {
    int soundClass;
    int streams, looped, is3D;
    float minDistance, maxDistance;
};

class ClassPreset : public Registration, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassPreset, ReachesTheEngine) {
    const ClassCase &c = GetParam();
    files.Add("a.wav");
    ASSERT_EQ(RegisterRaw(files.Spec("a.wav"), c.soundClass), 1);
    EXPECT_THAT(Calls(), ElementsAreArray(Configured("ZorvSound001", {files.Spec("a.wav")}, c.streams, c.looped, c.is3D)));
    xwRec_ClearCalls();
    kroZorvSound_LoadSound(1);
    ASSERT_EQ(xwRec_CallCount(), 3);
    EXPECT_EQ(Calls()[1], "SetFrequency(ZorvSound001, 100)");
    xwRec_Call distances = CallAt(2);
    EXPECT_STREQ(distances.function, "SetDistances");
    EXPECT_EQ(Bits(distances.floats[0]), Bits(c.minDistance));
    EXPECT_EQ(Bits(distances.floats[1]), Bits(c.maxDistance));
    EXPECT_EQ(kroZorvSound_IsSoundLocal(1), c.is3D);
}

INSTANTIATE_TEST_SUITE_P(AllSixteen, ClassPreset, ::testing::Values(
    ClassCase{0, 10, 0, 1, 30, 100}, ClassCase{1, 10, 0, 1, 30, 100}, ClassCase{2, 10, 0, 0, 0, 0},
    ClassCase{3, 10, 0, 1, 30, 100}, ClassCase{4, 10, 0, 1, 30, 100}, ClassCase{5, 10, 0, 1, 30, 100},
    ClassCase{6, 10, 0, 1, 30, 100}, ClassCase{7, 10, 0, 1, 30, 100}, ClassCase{8, 10, 0, 1, 30, 800},
    ClassCase{9, 10, 0, 1, 30, 100}, ClassCase{10, 10, 0, 1, 30, 100}, ClassCase{11, 10, 0, 1, 30, 100},
    ClassCase{12, 20, 1, 1, 30, 100}, ClassCase{13, 20, 0, 1, 30, 100}, ClassCase{14, 20, 1, 0, 0, 0},
    ClassCase{15, 20, 1, 1, 60, 150}));

} // namespace
