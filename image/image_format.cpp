#include "image/image_format.h"

#include "host/memory_stream.h"
#include "host/whole_file.h"

const char IMAGE_MAGIC[4] = {'Q', 'U', 'E', 'N'};
FILE *image_file = nullptr;
unsigned char xfer_bytes[4];
int first_sector = 0;

namespace {

// The image in use as it was when it was opened.
unsigned char image_copy[IMAGE_FILE_MAX_BYTES];
size_t image_copy_length = 0;

} // namespace

namespace {

bool write_field(uint32_t value) {
    for (int i = 0; i < 4; ++i) xfer_bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    for (unsigned char byte : xfer_bytes)
        if (std::fputc(byte, image_file) == EOF) return false;
    return true;
}

// A byte the file lacks reads as 0, so a file shorter than the header never
// shows what an earlier field or an earlier file left in xfer_bytes.
uint32_t read_field() {
    for (unsigned char &byte : xfer_bytes) {
        int c = std::fgetc(image_file);
        byte = c == EOF ? 0 : static_cast<unsigned char>(c);
    }
    // Unsigned bytes: 0x80 and up add only their own eight bits.
    return uint32_t{xfer_bytes[0]} << 24 | uint32_t{xfer_bytes[1]} << 16 | uint32_t{xfer_bytes[2]} << 8 |
           uint32_t{xfer_bytes[3]};
}

} // namespace

bool open_image_file(const char *name) {
    image_file = nullptr;
    image_copy_length = 0;
    long got = read_whole_file(name, image_copy, sizeof image_copy);
    if (got < 0) return false;
    image_copy_length = static_cast<size_t>(got);
    image_file = open_memory_stream(image_copy, image_copy_length);
    return image_file != nullptr;
}

const unsigned char *image_copy_bytes() { return image_copy; }
size_t image_copy_size() { return image_copy_length; }

bool write_image_header(uint32_t cpu_address, uint32_t byte_length) {
    if (std::fseek(image_file, 0, SEEK_SET) != 0) return false;
    for (int i = 0; i < 4; ++i) xfer_bytes[i] = static_cast<unsigned char>(IMAGE_MAGIC[i]);
    for (unsigned char byte : xfer_bytes)
        if (std::fputc(byte, image_file) == EOF) return false;
    return write_field(cpu_address) && write_field(byte_length);
}

ImageFile read_image_header() {
    ImageFile header{};
    std::fseek(image_file, 0, SEEK_SET);
    read_field();
    for (int i = 0; i < 4; ++i) header.magic[i] = static_cast<char>(xfer_bytes[i]);
    header.cpu_address = read_field();
    header.byte_length = read_field();
    // A file shorter than the header would otherwise stand at its end.
    std::fseek(image_file, IMAGE_HEADER_SIZE, SEEK_SET);
    return header;
}

bool has_image_magic(const ImageFile &header) {
    for (int i = 0; i < 4; ++i)
        if (header.magic[i] != IMAGE_MAGIC[i]) return false;
    return true;
}

ImageLength check_image_length(uint32_t byte_length) {
    if (byte_length == 0) return ImageLength::empty;
    uint32_t words = byte_length >> 1;
    if (words > IMAGE_MAX_WORDS) return ImageLength::too_large;
    return ImageLength::ok;
}

bool image_data_complete(uint32_t byte_length) {
    long needed = IMAGE_HEADER_SIZE + 2 * static_cast<long>(byte_length >> 1);
    bool complete = std::fseek(image_file, 0, SEEK_END) == 0 && std::ftell(image_file) >= needed;
    std::fseek(image_file, IMAGE_HEADER_SIZE, SEEK_SET);
    return complete;
}

bool next_image_word(uint16_t *word) {
    if (!image_file) return false;
    int c = std::fgetc(image_file);
    if (c == EOF) return false;
    xfer_bytes[0] = static_cast<unsigned char>(c);
    c = std::fgetc(image_file);
    if (c == EOF) return false;
    xfer_bytes[1] = static_cast<unsigned char>(c);
    *word = static_cast<uint16_t>(xfer_bytes[0] << 8 | xfer_bytes[1]);
    return true;
}
