#include "host/server_lock_name.h"

#include <cstddef>

namespace {

constexpr size_t MAX_NAME = 64;

} // namespace

bool server_lock_name_plain(const std::string &name) {
    if (name.empty() || name.size() > MAX_NAME) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    // No "." or "..": the name never leaves the folder anyway (no '/'), but
    // a file of that name is not one we make.
    return name.find_first_not_of('.') != std::string::npos;
}
