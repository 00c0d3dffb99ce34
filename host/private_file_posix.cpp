#include "host/private_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/errno_text.h"

namespace {

// An absolute folder; its name may hold anything (it is quoted where it
// goes into another program's command line, OpenOCD's Tcl).
bool usable_folder(const char *dir) { return dir != nullptr && dir[0] == '/'; }

} // namespace

std::string private_file_folder(const char *suffix) {
    const char *dir = std::getenv("TMPDIR");
    if (!usable_folder(dir) || std::strlen(dir) + std::strlen(suffix) + 20 > sizeof PrivateFile{}.path) dir = "/tmp";
    return dir;
}

bool private_file_create(PrivateFile *file, const char *suffix, std::string *why) {
    return private_file_create_in(file, private_file_folder(suffix), "flashbox-", suffix, why);
}

bool private_file_create_in(PrivateFile *file, const std::string &folder, const std::string &prefix,
                            const char *suffix, std::string *why) {
    std::string pattern = folder + "/" + prefix + "XXXXXX" + suffix;
    if (pattern.size() >= sizeof file->path) {
        *why = errno_text_es(ENAMETOOLONG);
        return false;
    }
    std::memcpy(file->path, pattern.c_str(), pattern.size() + 1);
    // mkstemps makes the file 0600 whatever the umask.
    int fd = mkstemps(file->path, static_cast<int>(std::strlen(suffix)));
    if (fd < 0) {
        *why = errno_text_es(errno);
        file->path[0] = '\0';
        return false;
    }
    file->fd = fd;
    return true;
}

bool private_file_replace(PrivateFile *file, const char *data, size_t size, std::string *why) {
    if (file->fd < 0) {
        *why = errno_text_es(EBADF);
        return false;
    }
    if (ftruncate(file->fd, 0) != 0) {
        *why = errno_text_es(errno);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file->fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = errno_text_es(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool private_file_sync(PrivateFile *file, std::string *why) {
    if (file->fd < 0 || fsync(file->fd) != 0) {
        *why = errno_text_es(file->fd < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

void private_file_remove(PrivateFile *file) {
    if (file->path[0] != '\0') unlink(file->path);
    file->path[0] = '\0';
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}
