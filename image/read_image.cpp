#include <sys/stat.h>
#include <unistd.h>

#include "bscan/boundary_scan.h"
#include "bscan/flash_commands.h"
#include "bscan/flash_part.h"
#include "bscan/sector_map.h"
#include "prompt/input.h"
#include "prompt/print.h"
#include "prompt/fatal_stop.h"
#include "host/clock.h"
#include "host/program_end.h"
#include "image/image_commands.h"
#include "imagefile/image_format.h"

namespace {

// The typed entries of one confirmed dialogue.
struct ReadRequest {
    uint32_t cpu_address;
    uint32_t start_word;
    uint32_t byte_length;
};

ReadRequest read_dialogue() {
    for (;;) {
        console_printf("\nDireccion de flash [hex]: ");
        read_line(number_text);
        uint32_t address = parse_unsigned(number_text, 16);
        int n = sector_of_cpu_address(address);
        if (n < 0) {
            console_printf("\nLa direccion %08X no existe", address);
            continue;
        }
        console_printf("Longitud de Data word [hex]: ");
        read_line(number_text);
        uint32_t byte_length = parse_unsigned(number_text, 16);
        if (byte_length == 0) byte_length = 2 * FLASH_PART.sector_words; // one whole sector
        console_printf("Nombre del fichero: ");
        read_line(file_name);
        console_printf("\nDireccion: %08X  Longitud: %X  Fichero: %s", address, byte_length, file_name);
        console_printf("\nTodo ok ? [s/n]: ");
        if (read_yes()) return ReadRequest{address, SECTOR_MAP[n].first_word, byte_length};
    }
}

// What the name of the new file points at, taken while it is open.
struct CreatedFile {
    bool regular; // a regular file, not a device such as /dev/full
    bool direct;  // the name itself is that file, not a link to it
};

CreatedFile created_file() {
    struct stat opened {};
    struct stat named {};
    CreatedFile f{};
    f.regular = fstat(fileno(image_file), &opened) == 0 && S_ISREG(opened.st_mode);
    f.direct = lstat(file_name, &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == opened.st_dev &&
               named.st_ino == opened.st_ino;
    return f;
}

// A header that promises more data than follows would later be programmed as
// an image, so a file that failed part-way goes. A device stays what it is;
// behind a link the link stays and its target is emptied.
void drop_incomplete_file(CreatedFile f) {
    if (!f.regular) return;
    if (f.direct) unlink(file_name);
    else if (truncate(file_name, 0) != 0) {
        // Nothing more can be done; the failure has been reported.
    }
}

// A read cut short by a signal leaves a header that promises more than
// follows: the file goes like one whose writes failed. unlink is safe in a
// signal handler, and file_name holds the name until the command returns.
void remove_interrupted_image(void *) { unlink(file_name); }

void report_write_failure(CreatedFile f) {
    console_printf("\nError, imposible escribir el fichero: %s", file_name);
    drop_incomplete_file(f);
}

} // namespace

bool read_words_to_file(uint32_t start_word, uint32_t count) {
    uint32_t progress = FLASH_PART.cpu_base + 2 * start_word;
    for (uint32_t w = start_word; w < start_word + count; ++w) {
        progress += 2;
        console_printf("Leyendo direccion: %04X \r", progress);
        uint16_t word = bus_read_word(w);
        xfer_bytes[0] = static_cast<unsigned char>(word >> 8);
        xfer_bytes[1] = static_cast<unsigned char>(word);
        if (std::fputc(xfer_bytes[0], image_file) == EOF || std::fputc(xfer_bytes[1], image_file) == EOF)
            return false;
    }
    // Buffered bytes still may not fit: find out before reporting the end.
    if (std::fflush(image_file) != 0) return false;
    console_printf("\nFin de lectura\n");
    return true;
}

void read_image() {
    prepare_target();
    console_printf("\nLectura de la flash");
    ReadRequest request = read_dialogue();
    console_printf("\n\n");
    image_file = std::fopen(file_name, "wb");
    if (image_file == nullptr) {
        console_printf("\nError, imposible crear el fichero: %s", file_name);
        return;
    }
    CreatedFile created = created_file();
    bool removable = created.regular && created.direct;
    if (removable) at_program_end(remove_interrupted_image, nullptr);
    bool written = write_image_header(request.cpu_address, request.byte_length);
    int64_t start = calendar_seconds();
    written = written && read_words_to_file(request.start_word, request.byte_length >> 1);
    if (removable) remove_program_end_hook(remove_interrupted_image, nullptr);
    if (written) elapsed_report(start, "\n\nTiempo de lectura %3.0f minutos y %2.0f segundos\n\n");
    bool closed = std::fclose(image_file) == 0;
    image_file = nullptr;
    if (!written || !closed) report_write_failure(created);
}
