/* The places of the reference engine's sounds and streams, each used again once its occupant is
   deleted, and the handles callers hold: a place and the generation it was given out in. */
#ifndef HANDLEPLACES_H
#define HANDLEPLACES_H

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

/* A handle holds its place plus 1 in the low bits and the place's generation above them, so it
   is never null, and an old handle finds a newer generation in its place and leads nowhere.
   64-bit builds have 2^32 - 1 places of 2^32 generations; 32-bit ones 2^20 - 1 places of 2^12
   generations. A place whose generations are spent is not used again. Objects keep their
   address while they live; T has a member `handle`. */
template <typename T>
class Places {
public:
    static constexpr unsigned kPlaceBits = sizeof(uintptr_t) >= 8 ? 32 : 20;
    static constexpr uintptr_t kPlaceMask = (uintptr_t(1) << kPlaceBits) - 1;
    static constexpr uintptr_t kLastGeneration = ~uintptr_t(0) >> kPlaceBits;

    /* A new object, in a free place or a new one; throws when no place is left (or memory). */
    T &Make() {
        size_t index = 0;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (places_.size() >= kPlaceMask) throw std::length_error("no place left for another handle");
            free_.reserve(places_.size() + 1); /* so that Free never allocates */
            places_.emplace_back();
            index = places_.size() - 1;
        }
        Place &p = places_[index];
        p.live = true;
        p.object.handle = (p.generation << kPlaceBits) | uintptr_t(index + 1);
        return p.object;
    }

    /* Empties the object's place (what it held is given back) for a later Make. */
    void Free(T &object) noexcept {
        const size_t index = size_t(object.handle & kPlaceMask) - 1;
        Place &p = places_[index];
        p.object = T();
        p.live = false;
        if (p.generation == kLastGeneration) return;
        ++p.generation;
        free_.push_back(uint32_t(index));
    }

    /* The live object a handle leads to, or null (null, never given, or of an older generation). */
    T *Find(uintptr_t handle) {
        const uintptr_t place = handle & kPlaceMask;
        if (place == 0 || place > places_.size()) return nullptr;
        Place &p = places_[size_t(place - 1)];
        return p.live && p.object.handle == handle ? &p.object : nullptr;
    }

    template <typename F>
    void ForEach(F f) {
        for (Place &p : places_)
            if (p.live) f(p.object);
    }

    /* Frees every object; the places and their generations stay, so no handle given out before
       leads anywhere after. */
    void Clear() noexcept {
        for (Place &p : places_)
            if (p.live) Free(p.object);
    }

private:
    struct Place {
        T object;
        uintptr_t generation = 0;
        bool live = false;
    };
    std::deque<Place> places_;
    std::vector<uint32_t> free_;
};

#endif
