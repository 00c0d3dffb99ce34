#include "host/private_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "host/errno_text.h"
#include "host/windows_path.h"

namespace {

// Six characters nobody can know beforehand: the time and the process mixed
// up, tried again under another name when the file exists.
std::string random_part(unsigned attempt) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long long v = static_cast<unsigned long long>(now.QuadPart) * 6364136223846793005ULL +
                           GetCurrentProcessId() * 1442695040888963407ULL + attempt;
    const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 6; ++i, v /= 36) s += digits[v % 36];
    return s;
}

} // namespace

std::string private_file_folder(const char *) {
    char folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH) return ".";
    std::string s(folder, n);
    while (s.size() > 3 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    return s;
}

bool private_file_create(PrivateFile *file, const char *suffix, std::string *why) {
    return private_file_create_in(file, private_file_folder(suffix), "flashbox-", suffix, why);
}

bool private_file_create_in(PrivateFile *file, const std::string &folder, const std::string &prefix,
                            const char *suffix, std::string *why) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "\\" + prefix + random_part(attempt) + suffix;
        if (name.size() >= sizeof file->path) {
            *why = errno_text_es(ENAMETOOLONG);
            return false;
        }
        // Shared for reading and writing: another program (OpenOCD) reads it
        // by name while this one holds it.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS) continue;
            *why = errno_text_es(errno_of_windows(err));
            file->path[0] = '\0';
            return false;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileA(name.c_str());
            *why = errno_text_es(EMFILE);
            return false;
        }
        std::memcpy(file->path, name.c_str(), name.size() + 1);
        file->fd = fd;
        return true;
    }
    *why = errno_text_es(EEXIST);
    return false;
}

bool private_file_replace(PrivateFile *file, const char *data, size_t size, std::string *why) {
    if (file->fd < 0) {
        *why = errno_text_es(EBADF);
        return false;
    }
    if (_chsize_s(file->fd, 0) != 0 || _lseeki64(file->fd, 0, SEEK_SET) != 0) {
        *why = errno_text_es(errno);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        size_t want = size - done > (1u << 30) ? (1u << 30) : size - done;
        int n = _write(file->fd, data + done, static_cast<unsigned>(want));
        if (n <= 0) {
            *why = errno_text_es(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool private_file_sync(PrivateFile *file, std::string *why) {
    if (file->fd < 0 || _commit(file->fd) != 0) {
        *why = errno_text_es(file->fd < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

void private_file_remove(PrivateFile *file) {
    if (file->fd >= 0) _close(file->fd);
    file->fd = -1;
    if (file->path[0] != '\0') DeleteFileA(file->path);
    file->path[0] = '\0';
}
