#include "host/sim_flash_file_words.h"

#include "sim/program_name.h"

void sim_flash_words_from_bytes(uint16_t *words, const uint8_t *bytes, size_t size) {
    for (size_t w = 0; w < size / 2; ++w) words[w] = static_cast<uint16_t>(bytes[2 * w] << 8 | bytes[2 * w + 1]);
}

void sim_flash_bytes_from_words(uint8_t *bytes, const uint16_t *words, size_t size) {
    for (size_t w = 0; w < size / 2; ++w) {
        bytes[2 * w] = static_cast<uint8_t>(words[w] >> 8);
        bytes[2 * w + 1] = static_cast<uint8_t>(words[w]);
    }
}

std::string sim_flash_size_refusal(const std::string &path, uint64_t actual, size_t size) {
    return sim_prefix() + "el fichero de flash " + path + " tiene " + std::to_string(actual) + " bytes, debe tener " +
           std::to_string(size) + " (" + std::to_string(size >> 20) + " MiB)";
}

void sim_flash_say_not_saved(void (*say)(const char *), const char *target, const char *cause) {
    say(sim_program_name);
    say(": no se pudo guardar la flash simulada en ");
    say(target);
    say(": ");
    say(cause);
    say("\n");
}
