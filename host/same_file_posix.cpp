#include "host/same_file.h"

#include <climits>
#include <cstdlib>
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

std::string name_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path after its last component's symbolic links, one at a time.
std::string followed(const std::string &path) {
    std::string p = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat st{};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char link[PATH_MAX];
        ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n < 0) return p;
        link[n] = '\0';
        p = link[0] == '/' ? std::string(link) : directory_of(p) + "/" + link;
    }
    return p;
}

// The folder written without links, "." and "..", then the name.
std::string spelled_out(const std::string &path) {
    char folder[PATH_MAX];
    if (!realpath(directory_of(path).c_str(), folder)) return path;
    return std::string(folder) + "/" + name_of(path);
}

} // namespace

bool paths_name_same_file(const std::string &a, const std::string &b) {
    std::string fa = followed(a), fb = followed(b);
    struct stat sa{}, sb{};
    bool a_exists = stat(fa.c_str(), &sa) == 0;
    bool b_exists = stat(fb.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_exists || b_exists) return false;
    return spelled_out(fa) == spelled_out(fb);
}
