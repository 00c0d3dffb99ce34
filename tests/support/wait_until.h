#pragma once
#include <functional>

// Waits (up to timeout_ms) until pred holds, looking again every 2 ms;
// false on timeout. Every wait of the tests for an event goes through here.
bool wait_until(const std::function<bool()> &pred, int timeout_ms = 20000);
