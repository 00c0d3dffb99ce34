#include "host/output_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/program_end.h"
#include "host/signal_hold.h"
#include "host/windows_path.h"

namespace {

// Where the bytes go and where they end up; the end hook (run by the
// console's handler thread too) finds the temporary name here.
char final_path[MAX_PATH * 4];
char temp_path[MAX_PATH * 4];
bool temp_exists = false;
bool replacing = false;
bool final_exists = false;

void remove_temp_file(void *) {
    if (temp_exists) DeleteFileA(temp_path);
    temp_exists = false;
}

FILE *stream_of(HANDLE h) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    FILE *file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

// A device (NUL, CON, a serial port): written as it is.
FILE *open_directly(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of_windows(GetLastError());
        return nullptr;
    }
    return stream_of(h);
}

bool is_device(const char *path) {
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool device = GetFileType(h) != FILE_TYPE_DISK;
    CloseHandle(h);
    return device;
}

void drop_temp_file() {
    EndingSignalsHeld held;
    if (temp_exists) DeleteFileA(temp_path);
    temp_exists = false;
    remove_program_end_hook(remove_temp_file, nullptr);
}

FILE *open_beside() {
    const std::string folder = windows_folder_of(final_path);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const std::string name = folder + "\\.flashbox-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(static_cast<unsigned long long>(now.QuadPart) % 1000000) + "-" +
                                 std::to_string(attempt);
        if (name.size() >= sizeof temp_path) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        HANDLE h;
        {
            EndingSignalsHeld held;
            std::memcpy(temp_path, name.c_str(), name.size() + 1);
            at_program_end(remove_temp_file, nullptr);
            h = CreateFileA(temp_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) temp_exists = true;
            else remove_program_end_hook(remove_temp_file, nullptr);
        }
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS) continue;
            errno = errno_of_windows(err);
            return nullptr;
        }
        FILE *file = stream_of(h);
        if (file == nullptr) {
            int err = errno;
            drop_temp_file();
            errno = err;
        }
        return file;
    }
    errno = EEXIST;
    return nullptr;
}

} // namespace

FILE *create_output_file(const char *name) {
    replacing = false;
    if (std::strlen(name) >= sizeof final_path) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::strcpy(final_path, name);
    DWORD attributes = GetFileAttributesA(final_path);
    final_exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!final_exists) {
        DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && is_device(final_path)) return open_directly(final_path);
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
            errno = errno_of_windows(err);
            return nullptr;
        }
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return nullptr;
    } else if (is_device(final_path)) {
        return open_directly(final_path);
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
        // Refused as opening it for writing would refuse it.
        errno = EACCES;
        return nullptr;
    }
    replacing = true;
    return open_beside();
}

bool finish_output_file(FILE *file) {
    if (!replacing) return std::fclose(file) == 0;
    bool ok = std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
    int err = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        EndingSignalsHeld held;
        // ReplaceFile keeps what the old file had that a rename would lose
        // (its attributes, its access rules); a new name is only moved.
        BOOL moved = final_exists ? ReplaceFileA(final_path, temp_path, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                                 nullptr, nullptr)
                                  : FALSE;
        if (!moved) moved = MoveFileExA(temp_path, final_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (moved) temp_exists = false;
        else {
            ok = false;
            err = errno_of_windows(GetLastError());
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
