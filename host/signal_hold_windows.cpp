#include "host/signal_hold.h"

#include <mutex>

#include "host/windows_end_lock.h"

// The console's handler takes the same lock before it runs the end hooks.
std::recursive_mutex &windows_end_lock() {
    static std::recursive_mutex lock;
    return lock;
}

void hold_ending_signals() { windows_end_lock().lock(); }

void release_ending_signals() { windows_end_lock().unlock(); }
