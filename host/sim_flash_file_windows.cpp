// The simulated flash's file on Windows: the same contract as on POSIX
// (sim/flash_file.h), with a byte-range lock for "in use" and MoveFileEx for
// the write-back. Windows has no symbolic links in common use here: the
// path is taken as it is.
#include "sim/flash_file.h"

#include "host/sim_flash_file_words.h"
#include "sim/program_name.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>

namespace {

const char *cause(DWORD err) {
    switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return "permiso denegado";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return "no existe la carpeta";
    case ERROR_FILENAME_EXCED_RANGE: return "nombre de fichero demasiado largo";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "no queda espacio en el disco";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "dispositivo o recurso ocupado";
    case ERROR_INVALID_NAME: return "argumento no valido";
    case ERROR_TOO_MANY_OPEN_FILES: return "demasiados ficheros abiertos";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "no queda memoria";
    default: return "error del sistema sin descripcion";
    }
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool read_all(HANDLE h, uint8_t *buffer, size_t length) {
    size_t done = 0;
    while (done < length) {
        DWORD got = 0;
        if (!ReadFile(h, buffer + done, static_cast<DWORD>(length - done), &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

bool write_all_at_start(HANDLE h, const uint8_t *buffer, size_t length) {
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    size_t done = 0;
    while (done < length) {
        DWORD wrote = 0;
        if (!WriteFile(h, buffer + done, static_cast<DWORD>(length - done), &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

void say(const char *text) {
    int ignored = _write(2, text, static_cast<unsigned>(std::strlen(text)));
    (void)ignored;
}

int fd_of(HANDLE h) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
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
    target_ = path;
    // Shared for reading, writing and replacing: the lock below is what
    // keeps a second flashbox out, and the write-back renames over it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            *error = sim_prefix() + "el fichero de flash " + path + " no se puede escribir: permiso denegado";
        else
            *error = sim_prefix() + "no se puede abrir el fichero de flash " + path + ": " + cause(err);
        return 1;
    }
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *error = sim_prefix() + "el fichero de flash " + path + " no es un fichero normal";
        return 1;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        DWORD err = GetLastError();
        CloseHandle(h);
        if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
            *error = sim_prefix() + "el fichero de flash " + path + " ya esta en uso por otro flashbox";
        else
            *error = sim_prefix() + "no se puede bloquear el fichero de flash " + path + ": " + cause(err);
        return 1;
    }
    auto refuse = [&](const std::string &message) {
        CloseHandle(h);
        if (created) DeleteFileA(path.c_str());
        *error = message;
        return 1;
    };
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    if (size.QuadPart == 0) {
        std::memset(bytes_.get(), 0xFF, size_);
        if (created && (!write_all_at_start(h, bytes_.get(), size_) || !FlushFileBuffers(h)))
            return refuse(sim_prefix() + "no se puede crear el fichero de flash " + path + ": " + cause(GetLastError()));
    } else if (static_cast<uint64_t>(size.QuadPart) != size_) {
        return refuse(sim_flash_size_refusal(path, static_cast<uint64_t>(size.QuadPart), size_));
    } else if (!read_all(h, bytes_.get(), size_)) {
        return refuse(sim_prefix() + "no se puede leer el fichero de flash " + path + ": " + cause(GetLastError()));
    }
    std::string message;
    if (!make_temporary(path, 0, 0, 0, &message)) return refuse(message);
    sim_flash_words_from_bytes(words, bytes_.get(), size_);
    lock_fd_ = fd_of(h);
    if (lock_fd_ < 0) {
        close();
        *error = sim_prefix() + "no se puede abrir el fichero de flash " + path + ": demasiados ficheros abiertos";
        return 1;
    }
    return 0;
}

bool FlashFile::make_temporary(const std::string &path, unsigned, unsigned, unsigned, std::string *error) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        std::string name = target_ + "." + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(static_cast<unsigned long long>(now.QuadPart) % 100000 + attempt);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS) continue;
            *error = sim_prefix() + "no se podra guardar la flash en la carpeta de " + path + ": " + cause(err);
            return false;
        }
        // The whole size now: a full disk shows here, not at the end.
        LARGE_INTEGER size{};
        size.QuadPart = static_cast<LONGLONG>(size_);
        if (!SetFilePointerEx(h, size, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
            DWORD err = GetLastError();
            CloseHandle(h);
            DeleteFileA(name.c_str());
            *error = sim_prefix() + "no se podra guardar la flash en la carpeta de " + path + ": " + cause(err);
            return false;
        }
        temp_ = name;
        temp_fd_ = fd_of(h);
        return temp_fd_ >= 0;
    }
    *error = sim_prefix() + "no se podra guardar la flash en la carpeta de " + path + ": ya existe";
    return false;
}

bool FlashFile::write_back(const uint16_t *words) {
    if (lock_fd_ < 0 || temp_fd_ < 0) return false;
    sim_flash_bytes_from_words(bytes_.get(), words, size_);
    DWORD err = 0;
    HANDLE temp = handle_of(temp_fd_);
    if (!write_all_at_start(temp, bytes_.get(), size_) || !FlushFileBuffers(temp)) err = GetLastError();
    _close(temp_fd_);
    temp_fd_ = -1;
    // The lock's handle goes first: Windows renames over a file only when
    // no handle of it is open.
    _close(lock_fd_);
    lock_fd_ = -1;
    if (err == 0 && !MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err != 0) {
        DeleteFileA(temp_.c_str());
        sim_flash_say_not_saved(say, target_.c_str(), cause(err));
    }
    temp_.clear();
    return err == 0;
}

void FlashFile::close() {
    if (temp_fd_ >= 0) {
        _close(temp_fd_);
        temp_fd_ = -1;
    }
    if (!temp_.empty()) DeleteFileA(temp_.c_str());
    temp_.clear();
    if (lock_fd_ >= 0) _close(lock_fd_);
    lock_fd_ = -1;
}
