#pragma once
// A lock one process of this machine holds on a server it drives, so that a
// second flashbox on the same server is refused before it sends anything
// (OpenOCD 0.12 aborts when two clients interleave their scans). One file
// per server in /tmp, which every user's flashbox sees (TMPDIR may be
// private to one user), locked with flock: the kernel lets go of it however
// the process ends.
#include <string>

struct ServerLock {
    int fd = -1;
    char path[320] = {}; // empty while no lock is held (Windows: in the user's TEMP)
};

enum class LockOutcome {
    TAKEN,
    IN_USE, // another process holds it
    FAILED, // *why says why (errno's Spanish text)
};

// name: letters, digits, '.', '-' and '_' only, at most 64 of them (else
// FAILED): it becomes /tmp/flashbox-NAME.lock, nothing else.
LockOutcome server_lock_take(ServerLock *lock, const std::string &name, std::string *why);

// The file of a lock of that name, for the messages.
std::string server_lock_path(const std::string &name);

// Removes the file and lets go; nothing when none is held. Async-signal-safe.
void server_lock_release(ServerLock *lock);
