#include "sim/flash_file.h"

#include "sim/program_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MAX_LINKS = 40; // as the kernel's own limit on a path's symbolic links

std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string cause(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return "permiso denegado";
    case ENOENT: return "no existe la carpeta";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case EISDIR: return "es una carpeta";
    case ELOOP: return "demasiados enlaces simbolicos";
    case ENOSPC: return "no queda espacio en el disco";
    case EROFS: return "sistema de ficheros de solo lectura";
    default: return std::strerror(err);
    }
}

// Follows symbolic links one at a time, so that a link to a file that does
// not exist yet still names where the file will be created.
bool follow_links(const std::string &path, std::string *target, std::string *error) {
    std::string p = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat st{};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = p;
            return true;
        }
        char link[4096];
        ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *error = sim_prefix() + "no se puede leer el enlace " + p + ": " + cause(errno);
            return false;
        }
        link[n] = '\0';
        p = link[0] == '/' ? std::string(link) : directory_of(p) + "/" + link;
    }
    *error = sim_prefix() + "el fichero de flash " + path + " tiene demasiados enlaces simbolicos";
    return false;
}

bool read_all(int fd, uint8_t *buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const uint8_t *buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void say(const char *text) {
    size_t length = std::strlen(text);
    ssize_t ignored = ::write(STDERR_FILENO, text, length);
    (void)ignored;
}

// Why the write-back failed, from a signal handler too: fixed texts, and
// the number written by hand for the rest.
void say_cause(int err) {
    switch (err) {
    case EACCES:
    case EPERM: say("permiso denegado"); return;
    case ENOENT: say("no existe la carpeta"); return;
    case EISDIR: say("es una carpeta"); return;
    case ENOSPC:
    case EDQUOT: say("no queda espacio en el disco"); return;
    case EROFS: say("sistema de ficheros de solo lectura"); return;
    case EIO: say("error de entrada/salida"); return;
    default: break;
    }
    char text[24] = "error ";
    char digits[12];
    int n = 0;
    unsigned v = err > 0 ? static_cast<unsigned>(err) : 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 11);
    size_t at = 6;
    while (n > 0) text[at++] = digits[--n];
    text[at] = '\0';
    say(text);
}

} // namespace

FlashFile::~FlashFile() { close(); }

int FlashFile::open(const std::string &path, uint16_t *words, std::string *error) {
    close();
    if (path.empty()) {
        *error = sim_prefix() + "falta el fichero de flash";
        return 1;
    }
    if (!follow_links(path, &target_, error)) return 1;
    temp_ = target_ + "." + std::to_string(getpid()) + ".tmp";
    bytes_ = std::make_unique<uint8_t[]>(BYTES);

    // Two attempts: the file may appear between our look and our creation.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
        bool created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(target_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            created = fd >= 0;
        }
        if (fd < 0) {
            *error = sim_prefix() + "no se puede abrir el fichero de flash " + path + ": " + cause(errno);
            return 1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK)
                *error = sim_prefix() + "el fichero de flash " + path + " ya esta en uso por otro flashbox";
            else
                *error = sim_prefix() + "no se puede bloquear el fichero de flash " + path + ": " + cause(err);
            return 1;
        }
        struct stat st{};
        fstat(fd, &st);
        // A flashbox that ended between our open and our lock has renamed
        // its write-back over the file: what we hold is the old copy, and
        // the lock on it keeps nobody out. Open the file that is there now.
        struct stat now{};
        if (stat(target_.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        mode_ = st.st_mode & 07777;
        if (created) {
            // A new flash is erased; write it at once, so that the file is
            // whole even if the program is killed before its end.
            std::memset(bytes_.get(), 0xFF, BYTES);
            if (!write_all(fd, bytes_.get(), BYTES) || fsync(fd) != 0) {
                int err = errno;
                ::close(fd);
                unlink(target_.c_str());
                *error = sim_prefix() + "no se puede crear el fichero de flash " + path + ": " + cause(err);
                return 1;
            }
        } else {
            if (!S_ISREG(st.st_mode)) {
                ::close(fd);
                *error = sim_prefix() + "el fichero de flash " + path + " no es un fichero normal";
                return 1;
            }
            if (static_cast<uint64_t>(st.st_size) != BYTES) {
                ::close(fd);
                *error = sim_prefix() + "el fichero de flash " + path + " tiene " + std::to_string(st.st_size) +
                         " bytes, debe tener 1048576 (1 MiB)";
                return 1;
            }
            if (!read_all(fd, bytes_.get(), BYTES)) {
                int err = errno;
                ::close(fd);
                *error = sim_prefix() + "no se puede leer el fichero de flash " + path + ": " + cause(err);
                return 1;
            }
        }
        if (access(directory_of(target_).c_str(), W_OK | X_OK) != 0) {
            int err = errno;
            ::close(fd);
            *error = sim_prefix() + "no se podra guardar la flash en la carpeta de " + path + ": " + cause(err);
            return 1;
        }
        for (size_t w = 0; w < BYTES / 2; ++w)
            words[w] = static_cast<uint16_t>(bytes_[2 * w] << 8 | bytes_[2 * w + 1]);
        lock_fd_ = fd;
        return 0;
    }
    *error = sim_prefix() + "no se puede abrir el fichero de flash " + path;
    return 1;
}

bool FlashFile::write_back(const uint16_t *words) {
    if (lock_fd_ < 0) return false;
    for (size_t w = 0; w < BYTES / 2; ++w) {
        bytes_[2 * w] = static_cast<uint8_t>(words[w] >> 8);
        bytes_[2 * w + 1] = static_cast<uint8_t>(words[w]);
    }
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = fd < 0 ? errno : 0;
    // The file keeps its permissions; one we may not chmod still holds the data.
    if (fd >= 0 && fchmod(fd, mode_) != 0) {
    }
    errno = 0; // a write that takes nothing sets none
    if (err == 0 && !write_all(fd, bytes_.get(), BYTES)) err = errno != 0 ? errno : EIO;
    if (err == 0 && fsync(fd) != 0) err = errno;
    if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    bool ok = err == 0;
    if (!ok) {
        if (fd >= 0) unlink(temp_.c_str());
        say(sim_program_name);
        say(": no se pudo guardar la flash simulada en ");
        say(target_.c_str());
        say(": ");
        say_cause(err);
        say("\n");
    }
    return ok;
}

void FlashFile::close() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}
