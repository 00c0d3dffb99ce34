#pragma once
#include <string>

// True when both paths name the same file: the same device and inode when
// both exist; when neither exists yet, the same name in the same folder
// once symbolic links are followed (a link to a file still to be created
// names where it will be).
bool paths_name_same_file(const std::string &a, const std::string &b);
