#include "host/server_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/errno_text.h"
#include "host/server_lock_name.h"

namespace {

constexpr const char *FOLDER = "/tmp";
// A holder that lets go between our open and our lock removes the file, and
// a third may make a new one: the open is tried again, a few times.
constexpr int ATTEMPTS = 8;

} // namespace

std::string server_lock_path(const std::string &name) { return std::string(FOLDER) + "/flashbox-" + name + ".lock"; }

LockOutcome server_lock_take(ServerLock *lock, const std::string &name, std::string *why) {
    server_lock_release(lock);
    if (!server_lock_name_plain(name)) {
        *why = errno_text_es(EINVAL);
        return LockOutcome::FAILED;
    }
    const std::string path = server_lock_path(name);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // Read-only is enough for flock; another user's file in the sticky
        // /tmp can be opened so, not with O_CREAT (fs.protected_regular).
        // No link followed, no FIFO waited on.
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST) continue;
            // Whatever the umask, every user's flashbox must open it.
            if (fd >= 0) (void)fchmod(fd, 0644);
        }
        if (fd < 0) {
            *why = errno_text_es(errno == ELOOP ? EPERM : errno);
            return LockOutcome::FAILED;
        }
        struct stat held{};
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            *why = errno_text_es(EPERM);
            return LockOutcome::FAILED;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd);
            if (err == EWOULDBLOCK) return LockOutcome::IN_USE;
            *why = errno_text_es(err);
            return LockOutcome::FAILED;
        }
        // The file may have been removed by the holder that let go after
        // our open: a lock on it keeps nobody out.
        struct stat now{};
        if (lstat(path.c_str(), &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
            close(fd);
            continue;
        }
        lock->fd = fd;
        std::memcpy(lock->path, path.c_str(), path.size() + 1);
        return LockOutcome::TAKEN;
    }
    *why = errno_text_es(EAGAIN);
    return LockOutcome::FAILED;
}

void server_lock_release(ServerLock *lock) {
    // Removed while still held, so that whoever opened it meanwhile finds it
    // gone after locking and opens the next one. Another user's file in the
    // sticky /tmp stays (EPERM): harmless.
    if (lock->path[0] != '\0' && lock->fd >= 0) unlink(lock->path);
    lock->path[0] = '\0';
    if (lock->fd >= 0) close(lock->fd);
    lock->fd = -1;
}
