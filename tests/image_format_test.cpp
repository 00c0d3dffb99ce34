// The image file's header: its bytes, how they read back, the length rule and
// the test for a file that lacks data its header promises.
#include <gtest/gtest.h>

#include <cstring>

#include "image/image_format.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header_bytes(const char *magic, uint32_t address, uint32_t length) {
    return test_images::image_header(address, length, magic);
}

class ImageFormat : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    void TearDown() override { close(); }

    void open(const Bytes &contents, const char *mode = "rb") {
        write_bytes(path, contents);
        image_file = std::fopen(path.c_str(), mode);
        ASSERT_NE(image_file, nullptr);
    }
    void close() {
        if (image_file) std::fclose(image_file);
        image_file = nullptr;
    }

    TempDir dir;
    std::string path = dir.file("image.bin");
};

struct HeaderCase {
    uint32_t address;
    uint32_t length;
    ImageLength verdict;
};

class HeaderFields : public ImageFormat, public ::testing::WithParamInterface<HeaderCase> {};

// Written most significant byte first after "QUEN", read back as the same
// unsigned values whatever their top bits; the length rule halves the byte
// length before comparing with 0x100000 words, but tests 0 before halving.
TEST_P(HeaderFields, WrittenBigEndianAndReadBackUnsigned) {
    const HeaderCase c = GetParam();
    open({}, "w+b");
    ASSERT_TRUE(write_image_header(c.address, c.length));
    EXPECT_EQ(std::ftell(image_file), 12);
    close();
    Bytes expected = header_bytes("QUEN", c.address, c.length);
    EXPECT_EQ(file_bytes(path), expected);

    std::memset(xfer_bytes, 0xFF, sizeof xfer_bytes);
    image_file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(image_file, nullptr);
    ImageFile h = read_image_header();
    EXPECT_TRUE(has_image_magic(h));
    EXPECT_EQ(h.cpu_address, c.address);
    EXPECT_EQ(h.byte_length, c.length);
    EXPECT_EQ(std::ftell(image_file), 12);
    EXPECT_EQ(check_image_length(h.byte_length), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HeaderFields,
                         ::testing::Values(HeaderCase{0xBFC30000, 0, ImageLength::empty},
                                           HeaderCase{0xBFC30000, 1, ImageLength::ok},
                                           HeaderCase{0xBFC00000, 0x200000, ImageLength::ok},
                                           HeaderCase{0xBFC00000, 0x200001, ImageLength::ok},
                                           HeaderCase{0xBFC00000, 0x200002, ImageLength::too_large},
                                           HeaderCase{0xBFC10000, 0x00018000, ImageLength::ok},
                                           HeaderCase{0xBFC10000, 0x000000FF, ImageLength::ok},
                                           HeaderCase{0x80808080, 0x00808080, ImageLength::too_large},
                                           HeaderCase{0xFFFFFFFF, 0xFFFFFFFF, ImageLength::too_large}));

TEST_F(ImageFormat, HeaderGoesToTheStartOfAFileThatHoldsData) {
    open(Bytes(20, 0x5A), "r+b");
    std::fseek(image_file, 0, SEEK_END);
    ASSERT_TRUE(write_image_header(0xBFC20000, 0x11));
    EXPECT_EQ(std::ftell(image_file), 12);
    close();
    Bytes expected = header_bytes("QUEN", 0xBFC20000, 0x11);
    expected.resize(20, 0x5A);
    EXPECT_EQ(file_bytes(path), expected);
}

TEST_F(ImageFormat, MagicMustBeQuenInThatOrder) {
    for (const char *magic : {"QUEM", "quen", "NEUQ", "QUE\x80"}) {
        open(header_bytes(magic, 0xBFC30000, 0x10000));
        ImageFile h = read_image_header();
        EXPECT_FALSE(has_image_magic(h)) << magic;
        // The fields are read all the same; the caller decides.
        EXPECT_EQ(h.cpu_address, 0xBFC30000u) << magic;
        EXPECT_EQ(h.byte_length, 0x10000u) << magic;
        close();
    }
}

class ShortHeader : public ImageFormat, public ::testing::WithParamInterface<int> {};

// A file shorter than the header reads its missing bytes as 0, never what an
// earlier file left in the transfer buffer.
TEST_P(ShortHeader, MissingBytesReadAsZero) {
    const size_t size = static_cast<size_t>(GetParam());
    Bytes full = header_bytes("QUEN", 0xBFC30000, 0x00018000);
    open(header_bytes("QUEN", 0xA5A5A5A5, 0x5A5A5A5A));
    read_image_header(); // leaves stale, non-zero bytes behind
    close();

    open(Bytes(full.begin(), full.begin() + static_cast<long>(size)));
    ImageFile h = read_image_header();
    Bytes seen = full;
    for (size_t i = size; i < seen.size(); ++i) seen[i] = 0;
    EXPECT_EQ(has_image_magic(h), size >= 4);
    EXPECT_EQ(h.cpu_address, uint32_t(seen[4]) << 24 | seen[5] << 16 | seen[6] << 8 | seen[7]);
    EXPECT_EQ(h.byte_length, uint32_t(seen[8]) << 24 | seen[9] << 16 | seen[10] << 8 | seen[11]);
    // So such a file meets the empty refusal, or, when its length bytes are
    // there, the incomplete one.
    if (size <= 9) EXPECT_EQ(check_image_length(h.byte_length), ImageLength::empty);
    else EXPECT_FALSE(image_data_complete(h.byte_length));
    EXPECT_EQ(std::ftell(image_file), 12);
    EXPECT_EQ(std::fgetc(image_file), EOF);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortHeader, ::testing::Range(0, 12));

struct CompletenessCase {
    uint32_t length;
    size_t data_bytes;
    bool complete;
};

class DataComplete : public ImageFormat, public ::testing::WithParamInterface<CompletenessCase> {};

// Complete when every word the length promises follows the header; an odd
// length's last byte makes no word, and more data than promised is fine.
TEST_P(DataComplete, FileMustHoldEveryPromisedWord) {
    const CompletenessCase c = GetParam();
    Bytes b = header_bytes("QUEN", 0xBFC30000, c.length);
    for (size_t i = 0; i < c.data_bytes; ++i) b.push_back(uint8_t(i));
    open(b);
    read_image_header();
    EXPECT_EQ(image_data_complete(c.length), c.complete);
    EXPECT_EQ(std::ftell(image_file), 12) << "the data still begins at offset 12";
    EXPECT_EQ(std::fgetc(image_file), c.data_bytes > 0 ? 0 : EOF);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataComplete,
                         ::testing::Values(CompletenessCase{0x10, 0x10, true}, CompletenessCase{0x10, 0x0F, false},
                                           CompletenessCase{0x11, 0x10, true}, CompletenessCase{0x11, 0x11, true},
                                           CompletenessCase{0x10, 0x30, true}, CompletenessCase{1, 0, true},
                                           CompletenessCase{2, 0, false}, CompletenessCase{2, 1, false},
                                           CompletenessCase{0x18000, 0x17FFE, false},
                                           CompletenessCase{0x18000, 0x18000, true}));

} // namespace

namespace {

TEST(OpenImageFile, AFolderOrAMissingFileIsNoImage) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    EXPECT_FALSE(open_image_file(dir.path().c_str()));
    EXPECT_EQ(image_file, nullptr);
    EXPECT_FALSE(open_image_file(dir.file("missing.bin").c_str()));
    EXPECT_EQ(image_file, nullptr);
    write_bytes(dir.file("a.bin"), {'Q', 'U', 'E', 'N'});
    ASSERT_TRUE(open_image_file(dir.file("a.bin").c_str()));
    EXPECT_EQ(std::fgetc(image_file), 'Q');
    std::fclose(image_file);
    image_file = nullptr;
}

// The image is the copy taken at the open: a file emptied afterwards still
// reads whole, and the copy seeks as a file does, past its end too (the spot
// check of a partly filled last sector seeks there and must meet the end).
TEST(OpenImageFile, ReadsTheCopyTakenAtTheOpenAsAFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Bytes bytes = header_bytes("QUEN", 0xBFC30000, 0x1C);
    for (uint8_t i = 0; i < 28; ++i) bytes.push_back(uint8_t(0xA0 + i));
    write_bytes(dir.file("a.bin"), bytes);
    ASSERT_TRUE(open_image_file(dir.file("a.bin").c_str()));
    write_bytes(dir.file("a.bin"), {});
    ImageFile header = read_image_header();
    EXPECT_TRUE(has_image_magic(header));
    EXPECT_EQ(header.cpu_address, 0xBFC30000u);
    EXPECT_EQ(header.byte_length, 0x1Cu);
    EXPECT_TRUE(image_data_complete(header.byte_length));
    EXPECT_EQ(std::fgetc(image_file), 0xA0);
    EXPECT_EQ(std::fgetc(image_file), 0xA1);
    ASSERT_EQ(std::fseek(image_file, 0x10006, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(image_file), EOF);
    ASSERT_EQ(std::fseek(image_file, 39, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(image_file), 0xA0 + 27);
    EXPECT_EQ(std::fgetc(image_file), EOF);
    ASSERT_EQ(std::fseek(image_file, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(image_file), 40);
    EXPECT_EQ(image_copy_size(), 40u);
    EXPECT_EQ(image_copy_bytes()[12], 0xA0);
    std::fclose(image_file);
    image_file = nullptr;
}

} // namespace
