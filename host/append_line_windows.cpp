#include "host/append_line.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "host/windows_path.h"

int open_for_appending(const std::string &name) {
    // Append-only access: the system puts every write at the end whole, so
    // lines of programs that append at the same time never mix.
    HANDLE h = CreateFileA(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of_windows(GetLastError());
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool append_line_and_close(int fd, const std::string &text) {
    int n = _write(fd, text.data(), static_cast<unsigned>(text.size()));
    int err = errno;
    bool ok = n == static_cast<int>(text.size());
    if (n >= 0 && !ok) err = ENOSPC;
    if (_close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    errno = err;
    return ok;
}
