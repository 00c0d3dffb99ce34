#include "flash/boundary_scan.h"
#include "flash/flash_commands.h"
#include "flash/flash_part.h"
#include "flash/sector_map.h"
#include "prompt/input.h"
#include "prompt/print.h"
#include "prompt/fatal_stop.h"
#include "host/clock.h"
#include "host/output_file.h"
#include "jobs/image_commands.h"
#include "image/image_format.h"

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
        // Past the last word the flash's address lines wrap round: the file
        // would hold sector 0 again as if it followed.
        if (uint64_t{SECTOR_MAP[n].first_word} + (byte_length >> 1) > FLASH_PART.words) {
            console_printf("\nLa longitud %X pasa del final de la flash", byte_length);
            continue;
        }
        console_printf("Nombre del fichero: ");
        read_line(file_name);
        console_printf("\nDireccion: %08X  Longitud: %X  Fichero: %s", address, byte_length, file_name);
        console_printf("\nTodo ok ? [s/n]: ");
        if (read_yes()) return ReadRequest{address, SECTOR_MAP[n].first_word, byte_length};
    }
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
    // A file of that name keeps what it held until every word is in: an
    // interrupted or failed read never leaves a header that promises more
    // than follows, nor takes the former copy away.
    image_file = create_output_file(file_name);
    if (image_file == nullptr) {
        console_printf("\nError, imposible crear el fichero: %s", file_name);
        return;
    }
    bool written = write_image_header(request.cpu_address, request.byte_length);
    int64_t start = calendar_seconds();
    written = written && read_words_to_file(request.start_word, request.byte_length >> 1);
    if (written) written = finish_output_file(image_file);
    else abandon_output_file(image_file);
    image_file = nullptr;
    if (written) elapsed_report(start, "\n\nTiempo de lectura %3.0f minutos y %2.0f segundos\n\n");
    else console_printf("\nError, imposible escribir el fichero: %s", file_name);
}
