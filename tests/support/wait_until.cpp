/*
 * Tests pred before the clock, so it runs at least once, and a slow pred can overrun the bound.
 */
#include "tests/support/wait_until.h"

#include <chrono>
#include <thread>

bool wait_until(const std::function<bool()> &pred, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
