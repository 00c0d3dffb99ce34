/*
 * Saves a block's words as an image file ahead of its erase and removes that file later. Erase
 * only after save_kept_words returns true, and call drop_kept_words only once the words are back;
 * KeptWords carries the file between the two.
 */
#include "jobs/kept_words.h"

#include "flash/flash_part.h"
#include "cable/job_progress.h"
#include "image/standard_stream_file.h"
#include "image/image_format.h"
#include "prompt/script_print.h"

namespace {

void put32(std::string *bytes, uint32_t v) {
    // Highest byte first: 0xBFC04000 is stored as BF C0 40 00.
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(static_cast<char>(v >> shift & 0xFF));
}

std::string folder_of(const std::string &file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/a.img" the part before the slash is empty, so the root is named outright.
    return slash == 0 ? "/" : file.substr(0, slash);
}

} // namespace

bool save_kept_words(const std::string &image_file, uint32_t n, const EraseBlock &block,
                     const std::vector<uint16_t> &words, KeptWords *kept) {
    std::string bytes(IMAGE_MAGIC, sizeof IMAGE_MAGIC);
    // Addresses and lengths here count bytes, two per word.
    put32(&bytes, FLASH_PART.cpu_base + 2 * block.first_word);
    put32(&bytes, 2 * static_cast<uint32_t>(words.size()));
    for (uint16_t w : words) {
        bytes.push_back(static_cast<char>(w >> 8));
        bytes.push_back(static_cast<char>(w & 0xFF));
    }
    const std::string prefix = "flashbox-bloque-" + std::to_string(n) + "-";
    std::string why;
    bool made = !names_standard_stream(image_file.c_str()) &&
                private_file_create_in(&kept->file, folder_of(image_file), prefix, ".img", &why);
    if (!made) made = private_file_create_in(&kept->file, private_file_folder(".img"), prefix, ".img", &why);
    if (made && private_file_replace(&kept->file, bytes.data(), bytes.size(), &why) &&
        private_file_sync(&kept->file, &why)) {
        // Progress learns the path only after the sync, so it never names a half-written file.
        kept->block = static_cast<int>(n);
        job_progress_kept_words(kept->block, kept->file.path);
        return true;
    }
    // Copied before the removal, so the message does not depend on what that leaves in kept.
    const std::string where = kept->file.path[0] != '\0' ? kept->file.path : private_file_folder(".img");
    private_file_remove(&kept->file);
    print_error("flashbox: no se pueden guardar las palabras del bloque %u antes de borrarlo (%s: %s); no se ha "
                "borrado\n",
                n, where.c_str(), why.c_str());
    return false;
}

void drop_kept_words(KeptWords *kept) {
    private_file_remove(&kept->file);
    kept->block = -1;
    job_progress_kept_words(-1, "");
}
