/* Shared by the in-process tests of the reference engine: handshakes that do not depend on the
   machine's speed. Hold the engine's file reads, run calls beside a held read, wait for a state. */
#ifndef ENGINEHANDSHAKES_H
#define ENGINEHANDSHAKES_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "refTestControls.h"

namespace rendertest {

/* Generous: a step that waits this long is taken to wait forever, whatever the machine's load. */
constexpr int kHandshakeMs = 60000;

/* Closes the engine's read gate for the scope: every file read of any thread waits there. */
struct HeldReads {
    HeldReads() { xwRefTest_HoldReads(1); }
    ~HeldReads() { xwRefTest_HoldReads(0); }
    HeldReads(const HeldReads &) = delete;
    HeldReads &operator=(const HeldReads &) = delete;
};

/* Runs `call` on a thread of its own and waits for it; false when it has not returned within
   kHandshakeMs (then the read gate is opened, so that a call stuck behind a held read ends). */
inline bool Completes(const std::function<void()> &call) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread t([&] {
        call();
        done.set_value();
    });
    const bool inTime =
        finished.wait_for(std::chrono::milliseconds(kHandshakeMs)) == std::future_status::ready;
    if (!inTime) xwRefTest_HoldReads(0);
    t.join();
    return inTime;
}

/* Polls `state` until it holds; false when it has not within kHandshakeMs. */
inline bool WaitUntil(const std::function<bool()> &state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeMs);
    while (!state()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace rendertest

#endif
