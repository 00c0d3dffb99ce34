#include "jobs/flash_to_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "flash/flash_part.h"
#include "flash/pipelined_read.h"
#include "host/errno_text.h"
#include "host/standard_streams.h"
#include "host/is_terminal.h"
#include "host/output_file.h"
#include "jobs/job_checksum.h"
#include "jobs/progress_line.h"
#include "image/standard_stream_file.h"
#include "jobs/script_target.h"
#include "image/image_format.h"
#include "prompt/script_print.h"

namespace {

// Words read per pipelined run: long enough that the run's extra scan costs
// a thousandth, short enough that a signal is taken within a second.
constexpr uint32_t CHUNK_WORDS = 1024;

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

int read_flash_to_file(const char *file, uint32_t cpu_address, uint32_t byte_length, bool raw, bool quiet,
                       JobChecksum *sum, bool backup) {
    const bool to_stdout = names_standard_stream(file);
    // Flash words are no text for a terminal.
    if (to_stdout && stdout_is_terminal()) {
        print_error("flashbox: la salida estandar es un terminal; para -, redirigela a un fichero o a otro programa\n");
        return 1;
    }
    FILE *out = to_stdout ? stdout : create_output_file(file);
    if (out == nullptr) {
        print_error("flashbox: no se puede crear el fichero %s: %s\n", file, errno_text_es(errno));
        return 1;
    }
    bool ok = true;
    if (!raw) {
        uint8_t header[IMAGE_HEADER_SIZE];
        std::memcpy(header, IMAGE_MAGIC, 4);
        put_be32(header + 4, cpu_address);
        put_be32(header + 8, byte_length);
        ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    }
    const FlashRecord &g = script_geometry;
    const uint32_t start_word = (cpu_address - FLASH_PART.cpu_base) / 2;
    const int first_sector = static_cast<int>(block_of_word(g, start_word));
    const uint32_t words = byte_length >> 1;
    progress_begin("lectura", words, quiet);
    std::vector<uint16_t> chunk(CHUNK_WORDS);
    std::vector<uint8_t> bytes(2 * CHUNK_WORDS);
    int sectors_done = first_sector - 1;
    for (uint32_t done = 0; ok && done < words;) {
        if (stop_requested()) {
            progress_end();
            if (!to_stdout) abandon_output_file(out);
            if (backup)
                return stop_for_signal_saying(std::string("; la copia ") + file +
                                              " no se ha completado; ningun bloque se ha tocado");
            return stop_for_signal(sector_list(first_sector, sectors_done));
        }
        uint32_t w = start_word + done;
        const int sector = static_cast<int>(block_of_word(g, w));
        const EraseBlock block = erase_block(g, static_cast<uint32_t>(sector));
        uint32_t sector_end = block.first_word + block.words;
        uint32_t n = std::min({CHUNK_WORDS, words - done, sector_end - w});
        read_words_pipelined(w, n, chunk.data());
        if (sum != nullptr) add_checksum_words(sum, chunk.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(chunk[i] >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(chunk[i]);
        }
        ok = std::fwrite(bytes.data(), 1, 2 * n, out) == 2 * n;
        done += n;
        if (w + n == sector_end || done == words) {
            sectors_done = sector;
            progress_sector_done(sector, done);
        } else {
            progress_update(sector, done);
        }
    }
    progress_end();
    if (!ok) {
        int err = errno;
        if (!to_stdout) abandon_output_file(out);
        // The reader quit: nobody reads a message either (as cat's end).
        if (to_stdout && is_closed_pipe(err)) return closed_pipe_status();
        print_error("flashbox: no se puede escribir el fichero %s: %s\n", file, errno_text_es(err));
        return 1;
    }
    if (to_stdout ? std::fflush(out) != 0 || std::ferror(out) : !finish_output_file(out)) {
        const int err = errno;
        if (to_stdout && is_closed_pipe(err)) return closed_pipe_status();
        print_error("flashbox: no se puede escribir el fichero %s: %s\n", file, errno_text_es(err));
        return 1;
    }
    return 0;
}
