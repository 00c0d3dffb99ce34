#pragma once
#include <cstddef>
#include <string>

// A private scratch file of this process (mode 0600, made by mkstemp in
// $TMPDIR, else /tmp) that another program of the same user on this machine
// reads by name: its contents are replaced whole, and it is removed by
// private_file_remove, which is async-signal-safe so that the program's end
// hooks may call it on every way out.
struct PrivateFile {
    int fd = -1;
    char path[256] = {}; // empty while no file exists
};

// The folder a file of that suffix goes in: $TMPDIR when it is an absolute
// path short enough, else /tmp (Windows: the user's TEMP folder).
std::string private_file_folder(const char *suffix);

// Creates the file; suffix ends its name (".svf"). False with errno's
// Spanish text in *why.
bool private_file_create(PrivateFile *file, const char *suffix, std::string *why);

// The same in folder, its name prefix, six random characters and suffix
// ("/img/kept-block-3-XXXXXX.img"); the file stays until it is removed.
bool private_file_create_in(PrivateFile *file, const std::string &folder, const std::string &prefix,
                            const char *suffix, std::string *why);

// Its contents on the disk before anything else happens: false with *why.
bool private_file_sync(PrivateFile *file, std::string *why);

// Replaces the contents with size bytes of data; false with *why.
bool private_file_replace(PrivateFile *file, const char *data, size_t size, std::string *why);

// Closes and removes the file; nothing when there is none. Async-signal-safe.
void private_file_remove(PrivateFile *file);
