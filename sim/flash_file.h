#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The file that holds the simulated flash between runs: exactly the part's
// size (1 MiB for the receiver's own), flash word w at offset 2w, high byte
// first, so that a read image's data and the file compare byte for byte. A missing or empty file is a new, erased flash.
// While open the file is locked, so that a second flashbox on it is refused.
class FlashFile {
  public:
    FlashFile() = default;
    FlashFile(const FlashFile &) = delete;
    FlashFile &operator=(const FlashFile &) = delete;
    ~FlashFile();

    // Loads words[0 .. bytes/2) from path, locks it and makes the temporary
    // file of the write-back beside it, with the whole size already given
    // to it: what would make the write-back fail (a full disk, a
    // folder we may not write, a name too long) is found now, not at the
    // end. Returns 0, or 1 with a one-line Spanish message in *error.
    int open(const std::string &path, uint16_t *words, size_t bytes, std::string *error);

    // Writes words back atomically: into the temporary file, then rename
    // over the target (a symbolic link is followed, so the link stays).
    // Only async-signal-safe calls, with the file and buffer prepared by
    // open; a failure is reported on standard error. Returns true on success.
    bool write_back(const uint16_t *words);

    // Releases the lock and removes the temporary file; nothing is written.
    void close();

    bool is_open() const { return lock_fd_ >= 0; }
    const std::string &target_path() const { return target_; }

  private:
    bool make_temporary(const std::string &path, unsigned mode, unsigned owner, unsigned group, std::string *error);

    std::string target_;           // the path with symbolic links followed
    std::string temp_;             // beside the target, made by mkstemp
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;              // the flash's bytes
    int lock_fd_ = -1;
    int temp_fd_ = -1;
};
