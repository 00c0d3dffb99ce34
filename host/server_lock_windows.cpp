#include "host/server_lock.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "host/errno_text.h"
#include "host/server_lock_name.h"
#include "host/windows_path.h"

namespace {

std::string temp_folder() {
    char folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof folder, folder);
    return n == 0 || n > MAX_PATH ? std::string(".\\") : std::string(folder, n);
}

} // namespace

// In the user's temporary folder, opened without sharing: a second opener
// is refused by the system, and the file goes away with the last handle,
// however the process ends.
std::string server_lock_path(const std::string &name) { return temp_folder() + "flashbox-" + name + ".lock"; }

LockOutcome server_lock_take(ServerLock *lock, const std::string &name, std::string *why) {
    server_lock_release(lock);
    if (!server_lock_name_plain(name)) {
        *why = errno_text_es(EINVAL);
        return LockOutcome::FAILED;
    }
    const std::string path = server_lock_path(name);
    if (path.size() >= sizeof lock->path) {
        *why = errno_text_es(ENAMETOOLONG);
        return LockOutcome::FAILED;
    }
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_SHARING_VIOLATION) return LockOutcome::IN_USE;
        *why = errno_text_es(errno_of_windows(err));
        return LockOutcome::FAILED;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
    if (fd < 0) {
        CloseHandle(h);
        *why = errno_text_es(EMFILE);
        return LockOutcome::FAILED;
    }
    lock->fd = fd;
    std::memcpy(lock->path, path.c_str(), path.size() + 1);
    return LockOutcome::TAKEN;
}

void server_lock_release(ServerLock *lock) {
    lock->path[0] = '\0';
    if (lock->fd >= 0) _close(lock->fd);
    lock->fd = -1;
}
