#include "host/memory_stream.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

// Windows' C library has no stream over memory: the bytes go to a
// temporary file that the system removes when the stream is closed (or the
// program ends), and the stream reads that file.
FILE *open_memory_stream(const unsigned char *bytes, size_t size) {
    static unsigned counter = 0;
    char folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH) return nullptr;
    std::string name = std::string(folder) + "flashbox-image-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(++counter) + ".tmp";
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    size_t done = 0;
    while (done < size) {
        DWORD wrote = 0;
        DWORD chunk = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
        if (!WriteFile(h, bytes + done, chunk, &wrote, nullptr) || wrote == 0) {
            CloseHandle(h);
            return nullptr;
        }
        done += wrote;
    }
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, "rb");
    if (stream == nullptr) _close(fd);
    return stream;
}
