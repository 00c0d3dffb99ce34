#include "host/clock.h"

#include <cerrno>
#include <ctime>

namespace {

timespec process_start = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}();

uint32_t host_millis(void *) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative and corrects the whole seconds: from 1.9 s to 2.1
    // s gives 1000 - 800 = 200.
    int64_t ms = (now.tv_sec - process_start.tv_sec) * 1000 +
                 (now.tv_nsec - process_start.tv_nsec) / 1000000;
    // Wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

int64_t host_seconds(void *) { return static_cast<int64_t>(std::time(nullptr)); }

uint64_t host_micros(void *) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>((now.tv_sec - process_start.tv_sec) * 1000000 +
                                 (now.tv_nsec - process_start.tv_nsec) / 1000);
}

void host_sleep_ms(void *, uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

ClockSource clock_source{host_millis, host_seconds, host_micros, nullptr, host_sleep_ms};

void install_host_clocks() { clock_source = ClockSource{host_millis, host_seconds, host_micros, nullptr, host_sleep_ms}; }
