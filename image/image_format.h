#pragma once
#include <cstdint>
#include <cstdio>

// An image file: "QUEN", the CPU address of the first word and the byte
// length, each most significant byte first, then big-endian 16-bit words.
struct ImageFile {
    char magic[4];
    uint32_t cpu_address;
    uint32_t byte_length;
};

constexpr long IMAGE_HEADER_SIZE = 12;
constexpr uint32_t IMAGE_MAX_WORDS = 0x100000;
extern const char IMAGE_MAGIC[4];

// The image in use: the one open file, the 4-byte transfer buffer through
// which every header field and data byte passes, and the sector at which the
// image begins.
extern FILE *image_file;
extern unsigned char xfer_bytes[4];
extern int first_sector;

enum class ImageLength { ok, empty, too_large };

// The most of an image file that is ever used: the header and the longest
// byte length accepted, with room to tell a longer one.
constexpr size_t IMAGE_FILE_MAX_BYTES = IMAGE_HEADER_SIZE + 0x200002;

// Reads the named image whole into memory (at most IMAGE_FILE_MAX_BYTES) and
// opens image_file on that copy, read-only, with the seeks and reads of a
// file: the file itself may change or shrink meanwhile, and what is checked
// and programmed is still the copy. False (errno set) when it cannot be read
// or is no regular file: a folder, a device or a FIFO, which is never waited
// on. The copy stays until the next open.
bool open_image_file(const char *name);

// The copy taken by the last open_image_file.
const unsigned char *image_copy_bytes();
size_t image_copy_size();

// Writes the header at offset 0 and leaves the file at offset 12. False when
// a write failed.
bool write_image_header(uint32_t cpu_address, uint32_t byte_length);

// Reads the header from offset 0 and leaves the file at offset 12. Bytes the
// file lacks read as 0.
ImageFile read_image_header();

// The next data word of image_file at its current position, through
// xfer_bytes, most significant byte first; false at the end of the file (a
// lone last byte makes no word) and with no image open.
bool next_image_word(uint16_t *word);

// True when the header begins with "QUEN".
bool has_image_magic(const ImageFile &header);

// The length rule of both image readers.
ImageLength check_image_length(uint32_t byte_length);

// True when image_file holds every data word that byte_length promises (an
// odd last byte is not needed: it makes no word). Leaves the file at offset 12.
bool image_data_complete(uint32_t byte_length);
