#pragma once
// Waiting for another thread in tests: the reader thread, a runner or a
// board simulator's answer path works in real time, so a test that waits for
// their effect polls in short real steps with a generous time-out. The time-out
// only bounds a failing test; a passing one returns as soon as the condition
// holds.

#include <chrono>
#include <thread>

namespace sim {

// Polls pred every millisecond until it holds (true) or timeoutMs of real
// time have passed (false). The default allows for ThreadSanitizer on a
// two-core machine, where starting a run thread was seen to take over 5 s.
template <class TPred>
bool WaitUntil(TPred pred, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace sim
