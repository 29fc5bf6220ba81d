/* The reference engine's one lock: a plain mutex that, where checks are built in (debug builds),
   knows which thread holds it and stops the program when that thread takes it again, enters
   a path meant to run without it, or a thread enters a path that needs it without holding it. */
#ifndef ENGINELOCK_H
#define ENGINELOCK_H

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifndef XWREF_LOCK_CHECKS
#ifdef NDEBUG
#define XWREF_LOCK_CHECKS 0
#else
#define XWREF_LOCK_CHECKS 1
#endif
#endif

class EngineLock {
public:
    void lock() {
        Check(!HeldHere(), "taken again by the thread that holds it");
        mutex_.lock();
        SetOwner(std::this_thread::get_id());
    }
    void unlock() {
        SetOwner(std::thread::id());
        mutex_.unlock();
    }
    /* At the start of every path that works without the lock and takes it only for short
       steps (logging a sound in, decoding a file, the engine's thread reading from disk). */
    void ExpectNotHeld() const { Check(!HeldHere(), "held on entering a path that runs without it"); }
    /* At the start of the steps that change voices from the engine's own thread as well as a
       caller's (the fade steps), where a missing lock would race the caller unseen. */
    void ExpectHeld() const { Check(HeldHere(), "not held on entering a path that needs it"); }

private:
#if XWREF_LOCK_CHECKS
    /* Only the owner stores its own id, so a thread reading its own id here holds the lock. */
    bool HeldHere() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void SetOwner(std::thread::id id) { owner_.store(id, std::memory_order_relaxed); }
    static void Check(bool ok, const char *what) {
        if (ok) return;
        std::fprintf(stderr, "reference engine: the engine's lock is %s\n", what);
        std::abort();
    }
    std::atomic<std::thread::id> owner_{};
#else
    static bool HeldHere() { return false; }
    static void SetOwner(std::thread::id) {}
    static void Check(bool, const char *) {}
#endif
    std::mutex mutex_;
};

#endif
