// The image header over arbitrary files: each field is the file's bytes,
// most significant first, a byte the file lacks reading as 0 (never what an
// earlier file left in xfer_bytes); the length rule and the completeness
// test agree with the file's size; and the file is left at offset 12.
#include "fuzz/fuzz_receiver.h"
#include "fuzz/fuzz_support.h"
#include "image/image_format.h"

using namespace fuzz_receiver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &name = image_from(data, size);
    for (unsigned char &b : xfer_bytes) b = 0xA5; // what a former header left
    if (!open_image_file(name.c_str())) fuzz_fail("a regular file did not open");
    ImageFile header = read_image_header();
    if (has_image_magic(header) != has_magic(data, size)) fuzz_fail("magic");
    if (header.cpu_address != field(data, size, 4)) fuzz_fail("address field");
    if (header.byte_length != field(data, size, 8)) fuzz_fail("length field");
    if (std::ftell(image_file) != IMAGE_HEADER_SIZE) fuzz_fail("not left at the first data byte");

    uint32_t length = header.byte_length;
    ImageLength verdict = check_image_length(length);
    ImageLength expected = length == 0 ? ImageLength::empty
                           : (length >> 1) > 0x100000u ? ImageLength::too_large
                                                       : ImageLength::ok;
    if (verdict != expected) fuzz_fail("length rule");
    bool complete = size >= 12 + 2 * size_t(length >> 1);
    if (image_data_complete(length) != complete) fuzz_fail("completeness");
    if (std::ftell(image_file) != IMAGE_HEADER_SIZE) fuzz_fail("completeness test moved the file");
    std::fclose(image_file);
    image_file = nullptr;
    return 0;
}
