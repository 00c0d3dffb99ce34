#include "host/same_file.h"

#include <windows.h>

#include <cctype>

namespace {

struct FileId {
    DWORD volume, high, low;
};

bool id_of(const std::string &path, FileId *id) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) *id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

// The full path, separators and case made alike (Windows names ignore case).
std::string spelled_out(const std::string &path) {
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string s = n > 0 && n < sizeof full ? std::string(full, n) : path;
    for (char &c : s) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

bool paths_name_same_file(const std::string &a, const std::string &b) {
    FileId ia{}, ib{};
    bool a_exists = id_of(a, &ia);
    bool b_exists = id_of(b, &ib);
    if (a_exists && b_exists) return ia.volume == ib.volume && ia.high == ib.high && ia.low == ib.low;
    if (a_exists || b_exists) return false;
    return spelled_out(a) == spelled_out(b);
}
