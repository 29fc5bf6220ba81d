/* Texts matched against the records' fileName fields eight bytes at a time: the exact key of
   registration's search and the case-folded key of the lookups, each tested tail first. */
#ifndef FIELDMATCH_H
#define FIELDMATCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "kroZorvSound.h"

constexpr size_t kFileNameCapacity = sizeof(SoundRec_Struct::fileName);

inline uint64_t LoadWord(const void *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

/* Every ASCII letter A to Z of the eight bytes made lower case; all other bytes, those of
   128 and above included, unchanged. No byte's arithmetic carries into its neighbour. */
inline uint64_t FoldWord(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x80 * ones;
    const uint64_t low7 = x & ~high;
    const uint64_t atLeastA = low7 + (0x80 - 'A') * ones;   /* high bit: low7 >= 'A' */
    const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones; /* high bit: low7 > 'Z' */
    return x | ((atLeastA & ~aboveZ & ~x & high) >> 2);
}

/* The last eight bytes of a text's compared span [0, end), or all of a shorter span: where
   a field's bytes differ most often when texts share a directory and an extension. */
struct TailWord {
    size_t offset; /* of the word within the span */
    uint64_t word; /* the text's bytes there, zero beyond the span */
    uint64_t mask; /* the bytes that belong to the span */
};

inline TailWord MakeTailWord(const unsigned char *span, size_t end) {
    TailWord t;
    t.offset = end >= 8 ? end - 8 : 0;
    const size_t n = end - t.offset;
    unsigned char word[8] = {}, mask[8] = {};
    std::memcpy(word, span + t.offset, n);
    std::memset(mask, 0xFF, n);
    t.word = LoadWord(word);
    t.mask = LoadWord(mask);
    return t;
}

/* Registration's key: the specification exactly, case significant, terminator included. */
struct ExactKey {
    const char *text;
    size_t length; /* less than the field's capacity */
    TailWord tail;
};

inline ExactKey MakeExactKey(const char *text, size_t length) {
    return ExactKey{text, length,
                    MakeTailWord(reinterpret_cast<const unsigned char *>(text), length + 1)};
}

/* Whether the eight bytes at the key's tail can be the field's: a cheap test that most
   fields fail; the field's bytes there lie inside it. */
inline bool TailMatches(const ExactKey &k, const char *field) {
    return ((LoadWord(field + k.tail.offset) ^ k.tail.word) & k.tail.mask) == 0;
}

/* The whole test, once TailMatches has held (the terminator's place is in the tail). */
inline bool RestMatches(const ExactKey &k, const char *field) {
    return std::memcmp(field, k.text, k.length) == 0;
}

/* The lookups' key: the text with its ASCII letters folded, in a buffer of its own padded with
   zeros, so that whole words of it can be read. A field equals the text when its first `end`
   bytes fold to the key's: the text and its terminator, or 1024 bytes that hold no NUL when
   the text is as long as the field. */
struct FoldedKey {
    size_t end; /* bytes compared, at most the field's capacity */
    TailWord tail;
    alignas(8) unsigned char folded[kFileNameCapacity + 8];
};

/* False for a text longer than the field, which no field equals. */
inline bool MakeFoldedKey(const char *text, FoldedKey &k) {
    const void *nul = std::memchr(text, '\0', kFileNameCapacity + 1);
    if (nul == nullptr) return false;
    const size_t length = size_t(static_cast<const char *>(nul) - text);
    k.end = length < kFileNameCapacity ? length + 1 : kFileNameCapacity;
    std::memset(k.folded, 0, sizeof k.folded);
    std::memcpy(k.folded, text, length);
    for (size_t i = 0; i < k.end; i += 8) {
        const uint64_t w = FoldWord(LoadWord(k.folded + i));
        std::memcpy(k.folded + i, &w, sizeof w);
    }
    k.tail = MakeTailWord(k.folded, k.end);
    return true;
}

/* Reads the field only within [0, end). Only NUL folds to NUL, so a tail that matches also
   puts the field's terminator where the text's is. */
inline bool FoldedMatches(const FoldedKey &k, const char *field) {
    if (((FoldWord(LoadWord(field + k.tail.offset)) ^ k.tail.word) & k.tail.mask) != 0) return false;
    for (size_t i = 0; i < k.tail.offset; i += 8) /* the last word ends inside the tail */
        if (FoldWord(LoadWord(field + i)) != LoadWord(k.folded + i)) return false;
    return true;
}

#endif
