#include "flash/flash_commands.h"
#include "flash/sector_map.h"
#include "prompt/input.h"
#include "prompt/print.h"
#include "prompt/fatal_stop.h"
#include "jobs/image_commands.h"
#include "image/image_format.h"

// Its messages name firmware.bin whatever name was typed.
void quick_verify() {
    console_printf("\nVerificacion rapida de la flash ");
    console_printf("\nNombre del fichero: ");
    read_line(file_name);
    prepare_target();
    if (!open_image_file(file_name)) fatal_stop("\nError, imposible abrir el fichero binario: firmware.bin");
    // The magic is not looked at: the address field is always used.
    ImageFile header = read_image_header();
    int n = sector_of_cpu_address(header.cpu_address);
    if (n < 0) {
        // Without a sector of its own the image's data has no place to be
        // compared with; the user can name another file.
        console_printf("\nLa direccion %08X no existe", header.cpu_address);
        std::fclose(image_file);
        image_file = nullptr;
        return;
    }
    first_sector = n;
    switch (check_image_length(header.byte_length)) {
    case ImageLength::empty: fatal_stop("\nError, el fichero firmware.bin esta vacio");
    case ImageLength::too_large: fatal_stop("\nError, el fichero firmware.bin es demasiado grande");
    case ImageLength::ok: break;
    }
    // A truncated copy would show " ok" for the sectors it lacks, since
    // missing bytes compare as erased flash.
    if (!image_data_complete(header.byte_length)) fatal_stop("\nError, el fichero firmware.bin esta incompleto");
    uint32_t words = header.byte_length >> 1;
    uint32_t end = header.cpu_address + 2 * words - 1;
    console_printf("\nDireccion inicio: %08X", header.cpu_address);
    console_printf("\nDireccion fin: %08X", end);
    // Whole sectors only, and none past the last sector of the flash.
    int count = static_cast<int>(words >> 15);
    for (int s = first_sector; s < first_sector + count && s < SECTOR_COUNT; ++s) spot_check_sector(s);
    console_printf("\n\n");
    std::fclose(image_file);
    image_file = nullptr;
}
