/* Test controls of the reference engine: the gate every read of a sound file's samples passes,
   which a test closes to hold reads back. Open, it costs one atomic load a read. */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "refEngine.h"
#include "refTestControls.h"

namespace {

struct ReadGate {
    std::atomic<bool> closed{false};
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0; /* reads held at the gate now */
};

ReadGate &Gate() {
    static ReadGate *gate = new ReadGate;
    return *gate;
}

} // namespace

void PassReadGate() {
    ReadGate &g = Gate();
    if (!g.closed.load()) return;
    std::unique_lock<std::mutex> hold(g.lock);
    ++g.waiting;
    g.changed.notify_all();
    g.changed.wait(hold, [&g] { return !g.closed.load(); });
    --g.waiting;
}

extern "C" {

XWSOUND_API void xwRefTest_HoldReads(int hold) try {
    ReadGate &g = Gate();
    {
        std::lock_guard<std::mutex> guard(g.lock);
        g.closed = hold != 0;
    }
    g.changed.notify_all();
} catch (...) {
}

XWSOUND_API int xwRefTest_AwaitHeldReads(int readers, int timeoutMs) try {
    ReadGate &g = Gate();
    std::unique_lock<std::mutex> hold(g.lock);
    return g.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return g.waiting >= readers; })
               ? 1
               : 0;
} catch (...) {
    return 0;
}

} // extern "C"
