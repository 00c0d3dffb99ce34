/*
 * Loads an image file into memory as flash words and refuses one that does not fit where it should
 * go. load_script_image reads a file or standard input, takes address and length from the header
 * or, for raw words, from the source and the file's size, then puts both kinds through the same
 * range checks. These allow for the largest flash; once the real geometry is known,
 * image_fits_flash and image_starts_a_block check the loaded image against it.
 */
#include "image/script_image.h"

#include <cerrno>
#include <cstdio>

#include "flash/cfi_geometry.h"
#include "host/errno_text.h"
#include "flash/flash_part.h"
#include "host/is_terminal.h"
#include "host/whole_file.h"
#include "image/standard_stream_file.h"
#include "image/image_format.h"

namespace {

// The most words a flash on the L64108's 24 address lines can hold; the
// part's own size is known once its CFI query has answered.
constexpr uint32_t FLASH_WORDS = MAX_FLASH_BYTES / 2;
// A header and a whole flash, and one byte more to tell a longer file.
constexpr size_t MAX_FILE_BYTES = IMAGE_HEADER_SIZE + 2 * static_cast<size_t>(FLASH_WORDS) + 1;

// Most significant byte first: 00 08 00 00 gives 0x00080000. The casts come before the shifts
// because a uint8_t promotes to int, which a top byte of 0x80 or more shifted by 24 would
// overflow.
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

} // namespace

// Refusals use the comma operator: the message is assigned to *error, then false is returned.
// *image is not touched until the last check has passed, so a refusal leaves it as it was.
bool load_script_image(const ImageSource &source, LoadedImage *image, std::string *error) {
    const std::string &name = source.file;
    std::vector<uint8_t> bytes(MAX_FILE_BYTES);
    const bool from_stdin = names_standard_stream(name.c_str());
    // Nobody types an image: a terminal on standard input is a mistake.
    if (from_stdin && stdin_is_terminal())
        return *error = "flashbox: la imagen - es la entrada estandar y esta es un terminal", false;
    long got = from_stdin ? read_whole_descriptor(0, bytes.data(), bytes.size())
                          : read_whole_file(name.c_str(), bytes.data(), bytes.size());
    if (got < 0 && from_stdin)
        return *error = std::string("flashbox: no se puede leer la entrada estandar: ") + errno_text_es(errno), false;
    if (got < 0) return *error = "flashbox: no se puede leer el fichero " + name + ": " + errno_text_es(errno), false;
    bytes.resize(static_cast<size_t>(got));
    if (source.raw && bytes.size() > 2 * static_cast<size_t>(FLASH_WORDS))
        return *error = "flashbox: el fichero " + name + " es mayor que la flash", false;

    uint32_t cpu_address = source.cpu_address;
    size_t data_offset = 0;
    uint32_t byte_length = 0;
    if (source.raw) {
        if (bytes.size() % 2 != 0)
            return *error = "flashbox: el fichero " + name + " tiene un numero impar de bytes", false;
        byte_length = static_cast<uint32_t>(bytes.size());
    } else {
        if (bytes.size() < IMAGE_HEADER_SIZE || bytes[0] != IMAGE_MAGIC[0] || bytes[1] != IMAGE_MAGIC[1] ||
            bytes[2] != IMAGE_MAGIC[2] || bytes[3] != IMAGE_MAGIC[3])
            return *error = "flashbox: el fichero " + name + " no es una imagen (falta la cabecera QUEN; para palabras sin cabecera, --raw)", false;
        uint32_t header_address = be32(&bytes[4]);
        byte_length = be32(&bytes[8]);
        // Its last byte would be half a word: programmed as nothing, and the
        // job would still say the flash holds the image.
        if (byte_length % 2 != 0)
            return *error = "flashbox: la cabecera de " + name + " da un numero impar de bytes (" +
                            std::to_string(byte_length) + ")", false;
        if (source.has_address && header_address != cpu_address)
            return *error = "flashbox: la imagen " + name + " es para " + hex8(header_address) + ", no para " +
                            hex8(cpu_address), false;
        cpu_address = header_address;
        data_offset = IMAGE_HEADER_SIZE;
    }
    uint32_t words = byte_length >> 1;
    if (words == 0) return *error = "flashbox: el fichero " + name + " esta vacio", false;
    if (words > FLASH_WORDS)
        return *error = "flashbox: el fichero " + name + " es demasiado grande para la flash", false;
    // The subtraction cannot wrap: a file with a header has at least IMAGE_HEADER_SIZE bytes by
    // now, and raw data starts at 0. Bytes after the promised words are ignored.
    if (bytes.size() - data_offset < 2 * static_cast<size_t>(words))
        return *error = "flashbox: el fichero " + name + " esta incompleto (la cabecera promete mas datos)", false;
    const uint32_t base = FLASH_PART.cpu_base;
    // The order matters: the difference is taken only once cpu_address is known to be at or above
    // base, so it cannot wrap.
    if (cpu_address < base || cpu_address % 2 != 0 || cpu_address - base >= MAX_FLASH_BYTES)
        return *error = "flashbox: la direccion " + hex8(cpu_address) + " de " + name +
                        " no es una direccion de la flash", false;
    uint32_t start_word = (cpu_address - base) / 2;
    // Start and length can each be in range and their sum not: with 0x800000 words, a start at
    // 0x7FFFFF leaves room for one word, so two are refused.
    if (static_cast<uint64_t>(start_word) + words > FLASH_WORDS)
        return *error = "flashbox: la imagen " + name + " pasa del final de la flash", false;

    image->start_word = start_word;
    image->words.resize(words);
    // High byte first: 12 34 in the file becomes 0x1234.
    for (uint32_t i = 0; i < words; ++i)
        image->words[i] = static_cast<uint16_t>(bytes[data_offset + 2 * i] << 8 | bytes[data_offset + 2 * i + 1]);
    return true;
}

// The end may touch the flash's end: with 1 MiB, which is 0x80000 words, one word at 0x7FFFF gives
// a sum of 0x80000 and still fits.
int image_fits_flash(const ImageSource &source, const LoadedImage &image, const FlashRecord &geometry,
                     std::string *error) {
    const uint32_t flash_words = geometry.size_bytes / 2;
    // Any word may begin an image: the words of its first block before it
    // are kept, as those of its last block after it.
    if (static_cast<uint64_t>(image.start_word) + image.words.size() > flash_words)
        return *error = "flashbox: la imagen " + source.file + " pasa del final de la flash (" +
                        std::to_string(geometry.size_bytes) + " bytes)", 1;
    return 0;
}

int image_starts_a_block(const ImageSource &source, const LoadedImage &image, const FlashRecord &geometry,
                         std::string *error) {
    // Finds the erase block that holds the first word and compares the two: with blocks of 0x8000
    // words, a start at 0x8000 passes and 0x8001 is refused.
    if (erase_block(geometry, block_of_word(geometry, image.start_word)).first_word == image.start_word) return 0;
    return *error = "flashbox: la direccion " + hex8(FLASH_PART.cpu_base + 2 * image.start_word) + " de " +
                    source.file + " no es el principio de un bloque de esta flash",
           source.has_address ? 2 : 1;
}
