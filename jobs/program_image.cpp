#include <cstdio>

#include "flash/flash_commands.h"
#include "flash/sector_map.h"
#include "prompt/input.h"
#include "prompt/print.h"
#include "prompt/fatal_stop.h"
#include "host/clock.h"
#include "host/signals.h"
#include "jobs/image_commands.h"
#include "image/image_format.h"

namespace {

// Where a confirmed image goes.
struct ImagePlace {
    uint32_t start_word;
    uint32_t words;
    bool writable; // start_word is the first word of a sector
};

[[noreturn]] void refuse(const char *format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    console_printf(format, file_name);
#pragma GCC diagnostic pop
    fatal_stop("\n");
}

// One pass of the dialogue: opens the named file, checks it and asks. The
// file stays open when the user confirms. What is opened is a copy taken
// whole at the open: the header shown, the checks, the programming and the
// spot checks all see that one copy, whatever happens to the file on disk
// meanwhile (a copy truncated while sector 0 programs would otherwise leave
// the later sectors erased, and their spot checks would pass).
bool program_dialogue_pass(ImagePlace &place) {
    forget_typed_ahead_line(); // the name picks what is programmed
    console_printf("\nNombre del fichero: ");
    read_line(file_name);
    prepare_target();
    if (!open_image_file(file_name)) refuse("\nError, imposible abrir el fichero binario: %s");
    ImageFile header = read_image_header();
    uint32_t address = has_image_magic(header) ? header.cpu_address : 0;
    switch (check_image_length(header.byte_length)) {
    case ImageLength::empty: refuse("\nError, fichero %s vacio");
    case ImageLength::too_large: refuse("\nError, fichero %s demasiado grande");
    case ImageLength::ok: break;
    }
    // Refused before anything is erased: the sectors a truncated copy does
    // not reach would stay erased and still pass their spot checks.
    if (!image_data_complete(header.byte_length)) refuse("\nError, fichero %s incompleto");
    place.words = header.byte_length >> 1;
    int n = sector_of_cpu_address(address);
    place.start_word = n >= 0 ? SECTOR_MAP[n].first_word : address;
    // A raw address taken as a word address (0 without the magic) is only
    // written when it starts a sector; first_sector then names that sector, so
    // the spot checks find its data at offset 12.
    if (n < 0) n = sector_of_first_word(place.start_word);
    place.writable = n >= 0;
    if (n >= 0) first_sector = n;
    forget_typed_ahead_key(); // a yes starts the erase
    console_printf("\nDireccion: %08X  Longitud: %X", address, 2 * place.words);
    console_printf("\nTodo ok ? [s/n]: ");
    if (read_yes()) return true;
    std::fclose(image_file);
    image_file = nullptr;
    return false;
}

// What Ctrl-C (or any ending signal) says once the terminal is back: the
// sector that it leaves unfinished (erased, partly programmed or not yet
// spot checked), worded as the commands for scripts word their stops.
void say_on_a_stop(int sector) {
    char note[SIGNAL_END_NOTE_SIZE];
    std::snprintf(note, sizeof note, "; el sector %d ha quedado a medio programar", sector);
    set_signal_end_note(note);
}

// Erase, program and spot check, sector after sector, up to the sector that
// holds the last word or the end of the flash; the first failed check ends it
// and leaves the following sectors as they were.
void write_sectors(const ImagePlace &place) {
    if (place.words == 0 || !place.writable) return;
    uint32_t last_word = place.start_word + place.words - 1;
    for (int n = 0; n < SECTOR_COUNT; ++n) {
        if (SECTOR_MAP[n].first_word >= place.start_word) {
            say_on_a_stop(n);
            flash_erase_sector(n);
            flash_program_sector(n, next_image_word);
            if (spot_check_sector(n) != 0) break;
        }
        if (SECTOR_MAP[n].last_word >= last_word) break;
    }
}

} // namespace

void program_image() {
    console_printf("\nEscritura de la flash");
    ImagePlace place{};
    while (!program_dialogue_pass(place)) {
    }
    console_printf("\n\n");
    int64_t start = calendar_seconds();
    write_sectors(place);
    set_signal_end_note(nullptr);
    elapsed_report(start, "\nTiempo de carga %3.0f minutos et %2.0f segundos");
    console_printf("\nTerminado\n");
    std::fclose(image_file);
    image_file = nullptr;
}
