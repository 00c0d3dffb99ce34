#pragma once
#include <string>

// Whether name may name a server's lock file (server_lock_take): letters,
// digits, '.', '-' and '_' only, at most 64 of them, and not dots alone.
bool server_lock_name_plain(const std::string &name);
