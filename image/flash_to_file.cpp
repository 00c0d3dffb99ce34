#include "image/flash_to_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "bscan/pipelined_read.h"
#include "bscan/sector_map.h"
#include "host/errno_text.h"
#include "host/program_end.h"
#include "host/temp_file.h"
#include "image/progress_line.h"
#include "image/script_target.h"
#include "imagefile/image_format.h"
#include "prompt/script_print.h"

namespace {

// Words read per pipelined run: long enough that the run's extra scan costs
// a thousandth, short enough that a signal is taken within a second.
constexpr uint32_t CHUNK_WORDS = 1024;
constexpr uint32_t SECTOR_WORDS = 0x8000;

// The temporary file's name, for the end hook (a signal that ends the
// program at once): unlink is safe in a signal handler.
char temp_name[TEMP_NAME_SIZE];

void remove_temp(void *) { unlink(temp_name); }

// High byte first whatever the host's byte order: 0x00123456 is stored as 00 12 34 56.
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

int give_up(int fd, int status) {
    close(fd);
    unlink(temp_name);
    remove_program_end_hook(remove_temp, nullptr);
    return status;
}

} // namespace

int read_flash_to_file(const char *file, uint32_t cpu_address, uint32_t byte_length, bool raw, bool quiet) {
    int fd = create_temp_beside(file, temp_name, sizeof temp_name);
    if (fd < 0) {
        print_error("flashbox: no se puede crear el fichero %s: %s\n", file, errno_text_es(errno));
        return 1;
    }
    at_program_end(remove_temp, nullptr);
    bool ok = true;
    if (!raw) {
        uint8_t header[IMAGE_HEADER_SIZE];
        std::memcpy(header, IMAGE_MAGIC, 4);
        put_be32(header + 4, cpu_address);
        put_be32(header + 8, byte_length);
        ok = write_all(fd, header, sizeof header);
    }
    const int first_sector = sector_of_cpu_address(cpu_address);
    const uint32_t start_word = SECTOR_MAP[first_sector].first_word;
    const uint32_t words = byte_length >> 1;
    progress_begin("lectura", words, quiet);
    std::vector<uint16_t> chunk(CHUNK_WORDS);
    std::vector<uint8_t> bytes(2 * CHUNK_WORDS);
    int sectors_done = first_sector - 1;
    for (uint32_t done = 0; ok && done < words;) {
        if (stop_requested()) {
            progress_end();
            return give_up(fd, stop_for_signal(sector_list(first_sector, sectors_done)));
        }
        uint32_t w = start_word + done;
        uint32_t sector_end = (w / SECTOR_WORDS + 1) * SECTOR_WORDS;
        uint32_t n = std::min({CHUNK_WORDS, words - done, sector_end - w});
        read_words_pipelined(w, n, chunk.data());
        for (uint32_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(chunk[i] >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(chunk[i]);
        }
        ok = write_all(fd, bytes.data(), 2 * n);
        done += n;
        int sector = static_cast<int>(w / SECTOR_WORDS);
        if (w + n == sector_end || done == words) {
            sectors_done = sector;
            progress_sector_done(sector, done);
        } else {
            progress_update(sector, done);
        }
    }
    progress_end();
    if (!ok) {
        print_error("flashbox: no se puede escribir el fichero %s: %s\n", file, errno_text_es(errno));
        return give_up(fd, 1);
    }
    if (!finish_temp(fd, temp_name, file)) {
        print_error("flashbox: no se puede escribir el fichero %s: %s\n", file, errno_text_es(errno));
        unlink(temp_name);
        remove_program_end_hook(remove_temp, nullptr);
        return 1;
    }
    remove_program_end_hook(remove_temp, nullptr);
    return 0;
}
