#pragma once
#include <mutex>

// Windows: what the console's handler thread and the program's own code
// share to keep an end from running inside a step that must finish first
// (see host/signal_hold.h).
std::recursive_mutex &windows_end_lock();
