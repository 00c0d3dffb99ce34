#include "sim/flash_file.h"

#include "host/sim_flash_file_words.h"
#include "sim/program_name.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MAX_LINKS = 40; // as the kernel's own limit on a path's symbolic links
constexpr int OPEN_ATTEMPTS = 8; // the file may appear, vanish or be replaced while we look

std::string directory_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Why a call failed, in words; fixed texts only, so that the signal path
// can say it too. The simulator is written from the hardware's side and
// includes nothing of the tool, so it keeps these words of its own instead
// of the tool's host/errno_text; they speak of the flash file's folder.
const char *cause(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return "permiso denegado";
    case ENOENT: return "no existe la carpeta";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case EISDIR: return "es una carpeta";
    case ELOOP: return "demasiados enlaces simbolicos";
    case ENAMETOOLONG: return "nombre de fichero demasiado largo";
    case ENOSPC:
    case EDQUOT: return "no queda espacio en el disco";
    case EFBIG: return "fichero demasiado grande";
    case EROFS: return "sistema de ficheros de solo lectura";
    case EIO: return "error de entrada/salida";
    case EBUSY: return "dispositivo o recurso ocupado";
    case ENXIO: return "no existe el dispositivo";
    case ETXTBSY: return "fichero de texto ocupado";
    case ENODEV: return "no existe ese dispositivo";
    case EINVAL: return "argumento no valido";
    case EMFILE:
    case ENFILE: return "demasiados ficheros abiertos";
    case ENOMEM: return "no queda memoria";
    case EAGAIN: return "recurso no disponible por ahora";
    case EXDEV: return "enlace entre sistemas de ficheros distintos";
    case ESTALE: return "fichero de red caducado";
    case EOVERFLOW: return "fichero demasiado grande";
    default: break;
    }
    // The C library's texts are English: none of them reaches the user.
    return "error del sistema sin descripcion";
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

// Writes at offset 0 whatever the file position: a stray write to the same
// descriptor can never move the flash inside its file.
bool write_all_at_start(int fd, const uint8_t *buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, buffer + done, length - done, static_cast<off_t>(done));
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

} // namespace

FlashFile::~FlashFile() { close(); }

int FlashFile::open(const std::string &path, uint16_t *words, size_t bytes, std::string *error) {
    close();
    if (path.empty()) {
        *error = sim_prefix() + "falta el fichero de flash";
        return 1;
    }
    size_ = bytes;
    bytes_ = std::make_unique<uint8_t[]>(size_);

    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        if (!follow_links(path, &target_, error)) return 1;
        // Without blocking: a FIFO or a device would wait here for a writer
        // or a carrier. No link followed: one put there since we looked is
        // looked at again.
        int fd = ::open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        bool created = false;
        if (fd < 0 && errno == ELOOP) continue;
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(target_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            created = fd >= 0;
        }
        if (fd < 0) {
            *error = sim_prefix() + "no se puede abrir el fichero de flash " + path + ": " + cause(errno);
            return 1;
        }
        struct stat st{};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            *error = sim_prefix() + "el fichero de flash " + path + " no es un fichero normal";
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
        // A flashbox that ended between our open and our lock has renamed
        // its write-back over the file: what we hold is the old copy, and
        // the lock on it keeps nobody out. Open the file that is there now.
        struct stat now{};
        if (fstat(fd, &st) != 0 || lstat(target_.c_str(), &now) != 0 || now.st_dev != st.st_dev ||
            now.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        // The lock is ours from here: a file we made and then give up is
        // taken away again.
        auto refuse = [&](const std::string &message) {
            if (created) unlink(target_.c_str());
            ::close(fd);
            *error = message;
            return 1;
        };
        // A file nobody may write is one the user keeps as it is; the
        // write-back by rename would replace it all the same.
        if ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            int err = (st.st_mode & 0222) == 0 ? EACCES : errno;
            return refuse(sim_prefix() + "el fichero de flash " + path + " no se puede escribir: " + cause(err));
        }
        if (st.st_size == 0) {
            // A new flash, or one whose first run ended before its file was
            // filled: erased.
            std::memset(bytes_.get(), 0xFF, size_);
            if (created && (!write_all_at_start(fd, bytes_.get(), size_) || fsync(fd) != 0)) {
                // Whole at once, so that even a killed program leaves a
                // flash file a later run takes.
                return refuse(sim_prefix() + "no se puede crear el fichero de flash " + path + ": " + cause(errno));
            }
        } else if (static_cast<uint64_t>(st.st_size) != size_) {
            return refuse(sim_flash_size_refusal(path, static_cast<uint64_t>(st.st_size), size_));
        } else if (!read_all(fd, bytes_.get(), size_)) {
            return refuse(sim_prefix() + "no se puede leer el fichero de flash " + path + ": " + cause(errno));
        }
        std::string message;
        if (!make_temporary(path, st.st_mode & 07777, st.st_uid, st.st_gid, &message)) return refuse(message);
        sim_flash_words_from_bytes(words, bytes_.get(), size_);
        lock_fd_ = fd;
        return 0;
    }
    *error = sim_prefix() + "no se puede abrir el fichero de flash " + path + ": cambia sin parar";
    return 1;
}

// The temporary file gets a name nobody can know beforehand, is created
// only where nothing exists (no symbolic link followed), holds the flash's
// size from the start, and wears the flash file's owner and permissions, which
// the rename hands on.
bool FlashFile::make_temporary(const std::string &path, unsigned mode, unsigned owner, unsigned group,
                               std::string *error) {
    std::string name = target_ + ".XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = sim_prefix() + "no se podra guardar la flash en la carpeta de " + path + ": " + cause(errno);
        return false;
    }
    int err = posix_fallocate(fd, 0, static_cast<off_t>(size_));
    if (err != 0) {
        ::close(fd);
        unlink(name.c_str());
        *error = sim_prefix() + "no se podra guardar la flash en la carpeta de " + path + ": " + cause(err);
        return false;
    }
    // Only root may give a file away; anyone may pass on its group if he
    // belongs to it. The owner goes first: a change of owner clears the
    // set-id bits that fchmod then puts back.
    if (fchown(fd, owner, group) != 0 && fchown(fd, static_cast<uid_t>(-1), group) != 0) {
    }
    if (fchmod(fd, mode) != 0) {
    }
    temp_ = name;
    temp_fd_ = fd;
    return true;
}

bool FlashFile::write_back(const uint16_t *words) {
    if (lock_fd_ < 0 || temp_fd_ < 0) return false;
    sim_flash_bytes_from_words(bytes_.get(), words, size_);
    int err = 0;
    errno = 0; // a write that takes nothing sets none
    if (!write_all_at_start(temp_fd_, bytes_.get(), size_)) err = errno != 0 ? errno : EIO;
    if (err == 0 && fsync(temp_fd_) != 0) err = errno;
    if (::close(temp_fd_) != 0 && err == 0) err = errno;
    temp_fd_ = -1;
    if (err == 0 && rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(temp_.c_str());
        sim_flash_say_not_saved(say, target_.c_str(), cause(err));
    }
    temp_.clear();
    return err == 0;
}

void FlashFile::close() {
    if (temp_fd_ >= 0) {
        ::close(temp_fd_);
        temp_fd_ = -1;
    }
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}
