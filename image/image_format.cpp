/*
 * Defines the globals of the image file code, while its functions ignore their arguments and
 * answer with fixed values: false, a header of false and zeros, and a length of empty.
 */
#include "image/image_format.h"

const char IMAGE_MAGIC[4] = {'Q', 'U', 'E', 'N'};
FILE *image_file = nullptr;
unsigned char xfer_bytes[4];
int first_sector = 0;

bool write_image_header(uint32_t, uint32_t) { return false; }
ImageHeader read_image_header() { return ImageHeader{false, 0, 0}; }
ImageLength check_image_length(uint32_t) { return ImageLength::empty; }
