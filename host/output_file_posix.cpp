#include "host/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/program_end.h"

namespace {

// Where the bytes go and where they end up. Static, so that an end hook run
// from a signal handler finds the temporary name without allocating.
char final_path[PATH_MAX];
char temp_path[PATH_MAX];
volatile sig_atomic_t temp_exists = 0;
bool replacing = false;
mode_t final_mode = 0;
bool keep_owner = false;
uid_t final_uid = 0;
gid_t final_gid = 0;

constexpr int MAX_LINKS = 40; // as the kernel follows at most
constexpr char TEMP_NAME[] = "/.flashbox-XXXXXX";

bool copy_path(char *to, const char *from) {
    size_t n = std::strlen(from);
    if (n >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(to, from, n + 1);
    return true;
}

// Follows the links of name to the file they lead to, which need not exist.
bool resolve_links(const char *name, char *path) {
    if (!copy_path(path, name)) return false;
    for (int hop = 0; hop < MAX_LINKS; ++hop) {
        struct stat st {};
        if (lstat(path, &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n < 0) return false;
        target[n] = '\0';
        // A relative target counts from the link's own folder.
        const char *slash = std::strrchr(path, '/');
        size_t folder = target[0] == '/' || slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
        if (folder + static_cast<size_t>(n) >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(path + folder, target, static_cast<size_t>(n) + 1);
    }
    errno = ELOOP;
    return false;
}

// Runs at any end of the program, from a signal handler too.
void remove_temp_file(void *) {
    if (temp_exists) unlink(temp_path);
}

struct SignalsHeld {
    sigset_t old;
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

FILE *open_directly(const char *path) {
    // A FIFO without a reader would block the open for ever.
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

// What the new file must be given to stand for the one it replaces.
bool take_final_attributes() {
    struct stat st {};
    if (lstat(final_path, &st) != 0) {
        if (errno != ENOENT) return false;
        mode_t mask = umask(0);
        umask(mask);
        final_mode = 0666 & ~mask;
        keep_owner = false;
        return true;
    }
    // Refused as opening it for writing would refuse it.
    int probe = open(final_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (probe < 0) return false;
    close(probe);
    final_mode = st.st_mode & 07777;
    keep_owner = true;
    final_uid = st.st_uid;
    final_gid = st.st_gid;
    return true;
}

void drop_temp_file();

FILE *open_beside() {
    // In the same folder, so that the rename never crosses file systems.
    const char *slash = std::strrchr(final_path, '/');
    const char *folder = slash == nullptr ? "." : final_path;
    size_t length = slash == nullptr ? 1 : static_cast<size_t>(slash - final_path);
    if (length + sizeof TEMP_NAME > PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(temp_path, folder, length);
    std::memcpy(temp_path + length, TEMP_NAME, sizeof TEMP_NAME);
    int fd;
    {
        // The hook and the new file come together: a signal in between
        // would leave the file behind. mkostemp creates with O_EXCL, so a
        // link planted at the name is never followed.
        SignalsHeld held;
        at_program_end(remove_temp_file, nullptr);
        fd = mkostemp(temp_path, O_CLOEXEC);
        if (fd >= 0) temp_exists = 1;
        else remove_program_end_hook(remove_temp_file, nullptr);
    }
    if (fd < 0) return nullptr;
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        int err = errno;
        close(fd);
        drop_temp_file();
        errno = err;
    }
    return file;
}

void drop_temp_file() {
    SignalsHeld held;
    if (temp_exists) unlink(temp_path);
    temp_exists = 0;
    remove_program_end_hook(remove_temp_file, nullptr);
}

} // namespace

FILE *create_output_file(const char *name) {
    replacing = false;
    if (!resolve_links(name, final_path)) return nullptr;
    struct stat st {};
    if (lstat(final_path, &st) == 0 && !S_ISREG(st.st_mode)) return open_directly(final_path);
    if (!take_final_attributes()) return nullptr;
    replacing = true;
    return open_beside();
}

bool finish_output_file(FILE *file) {
    if (!replacing) return std::fclose(file) == 0;
    int fd = fileno(file);
    bool ok = std::fflush(file) == 0 && fsync(fd) == 0;
    int err = errno;
    if (ok) {
        mode_t mode = final_mode;
        // A set-id bit is kept only with the owner it was given for.
        if (keep_owner && fchown(fd, final_uid, final_gid) != 0) mode &= 0777;
        if (fchmod(fd, mode) != 0) {
            ok = false;
            err = errno;
        }
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        SignalsHeld held;
        if (rename(temp_path, final_path) == 0) temp_exists = 0;
        else {
            ok = false;
            err = errno;
        }
    }
    drop_temp_file();
    replacing = false;
    errno = err;
    return ok;
}

void abandon_output_file(FILE *file) {
    if (file != nullptr) std::fclose(file);
    if (replacing) drop_temp_file();
    replacing = false;
}
