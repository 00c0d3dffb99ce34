// The image of key "3" changed on disk while it is being programmed, and
// image and output names that are FIFOs: the real binary at a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/count_of.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

constexpr uint32_t IMAGE_SECTORS = 4;

enum class Change { truncated, rewritten_in_place };

struct ImageChange {
    Change change;
    const char *name;
};

void PrintTo(const ImageChange &c, std::ostream *os) { *os << c.name; }

class ImageChangedWhileProgramming : public ::testing::TestWithParam<ImageChange> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(s.dir.ok());
        write_bytes(s.flash, flash_bytes(former_word));
    }

    void change_image(const std::string &path) {
        if (GetParam().change == Change::truncated) {
            ASSERT_EQ(truncate(path.c_str(), 12 + 0x100), 0);
            return;
        }
        // Other words over the same bytes: a spot check that reads the file
        // again would find them and agree with what it programmed.
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> other(2 * size_t(IMAGE_SECTORS) * SECTOR_WORDS, 0x12);
        ASSERT_EQ(pwrite(fd, other.data(), other.size(), 12), ssize_t(other.size()));
        close(fd);
    }

    TerminalSession s;
};

// What was confirmed is what is programmed: every sector the image covers
// holds the image, and its spot check compares it with the same copy.
TEST_P(ImageChangedWhileProgramming, ProgramsTheConfirmedCopy) {
    std::string img = s.file("img.bin");
    write_bytes(img, image_bytes(0xBFC00000, IMAGE_SECTORS * 0x10000, image_words(IMAGE_SECTORS * SECTOR_WORDS)));
    s.start();
    s.key_after(BANNER + MENU, '3');
    s.line_after("\nNombre del fichero: ", "img.bin");
    s.key_after("\nTodo ok ? [s/n]: ", 's');
    ASSERT_TRUE(wait_until([&] {
        s.poll_screen(0);
        return s.screen.find("Programando el sector:  0 direccion: BFC01000 \r") != std::string::npos;
    }));
    // Held still while the file changes, so that the change comes while
    // sector 0 is being programmed.
    ASSERT_EQ(kill(s.pid, SIGSTOP), 0);
    change_image(img);
    ASSERT_EQ(kill(s.pid, SIGCONT), 0);
    ASSERT_TRUE(s.key_after("\nTerminado\n" + MENU, '0'));
    s.key_after(FAREWELL, 'k');
    EXPECT_EQ(s.finish(), 0);

    EXPECT_EQ(count_of(s.screen, "Borrando el sector:"), size_t(IMAGE_SECTORS));
    EXPECT_EQ(count_of(s.screen, "  ok\r\n"), size_t(IMAGE_SECTORS)) << "a Test line with ok per sector";
    EXPECT_EQ(count_of(s.screen, " error"), 0u);
    Bytes flash = file_bytes(s.flash);
    ASSERT_EQ(flash.size(), 2u * FLASH_WORDS);
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        uint16_t want = w < IMAGE_SECTORS * SECTOR_WORDS ? image_word(w) : former_word(w);
        ASSERT_EQ(word_at(flash, w), want) << format("flash word %05X", w);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ImageChangedWhileProgramming,
                         ::testing::Values(ImageChange{Change::truncated, "Truncated"},
                                           ImageChange{Change::rewritten_in_place, "RewrittenInPlace"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FifoImage {
    char key;
    const char *message; // ends the program after it
    const char *name;
};

void PrintTo(const FifoImage &c, std::ostream *os) { *os << c.name; }

class FifoAsImage : public ::testing::TestWithParam<FifoImage> {};

// Opening a FIFO for reading waits for a writer that never comes: it is
// refused at once as a file that cannot be opened.
TEST_P(FifoAsImage, IsRefusedWithoutWaiting) {
    TerminalSession s;
    s.patience_ms = 10000;
    ASSERT_EQ(mkfifo(s.file("fifo").c_str(), 0600), 0);
    s.start();
    s.key_after(BANNER + MENU, GetParam().key);
    s.line_after("\nNombre del fichero: ", "fifo");
    ASSERT_TRUE(s.key_after(std::string(GetParam().message) + FATAL_TAIL, 'k'));
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(file_bytes(s.flash), Bytes(2 * size_t(FLASH_WORDS), 0xFF)) << "nothing was erased";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FifoAsImage,
    ::testing::Values(FifoImage{'3', "\nError, imposible abrir el fichero binario: fifo\n\n", "Programming"},
                      FifoImage{'7', "\nError, imposible abrir el fichero binario: firmware.bin\n", "QuickVerify"}),
    [](const auto &info) { return std::string(info.param.name); });

// Key "4" to a FIFO that nobody reads: refused as a file that cannot be
// created, and the menu comes back.
TEST(FifoAsReadTarget, WithoutAReaderIsRefusedWithoutWaiting) {
    TerminalSession s;
    s.patience_ms = 10000;
    ASSERT_EQ(mkfifo(s.file("fifo").c_str(), 0600), 0);
    s.start();
    s.key_after(BANNER + MENU, '4');
    s.line_after("\nDireccion de flash [hex]: ", "bfc00000");
    s.line_after("Longitud de Data word [hex]: ", "10");
    s.line_after("Nombre del fichero: ", "fifo");
    s.key_after("\nTodo ok ? [s/n]: ", 's');
    ASSERT_TRUE(s.key_after("\n\n\nError, imposible crear el fichero: fifo" + MENU, '0'));
    s.key_after(FAREWELL, 'k');
    EXPECT_EQ(s.finish(), 0);
    EXPECT_EQ(s.folder_entries(), (std::vector<std::string>{"fifo", "flash.bin"}));
}

} // namespace
