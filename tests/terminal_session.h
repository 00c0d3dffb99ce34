#pragma once
// The real flashbox binary at a real terminal: a pseudo-terminal whose slave
// is the program's controlling terminal, standard input, output and error,
// so that the master reads what a user would see on the screen, in order:
// the program's output, the terminal's echo of typed lines (keys are read
// without echo) and the kernel's own output processing (a line feed shows as
// carriage return and line feed). The flash file and image files live in a
// temporary folder that is also the program's working folder.
//
// Driven expect-style: each key or line is sent only after the text that
// must come before it has arrived and the terminal is in the mode the
// program reads it in.
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_texts.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace terminal_session {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t FLASH_WORDS = 0x80000;
constexpr uint32_t SECTOR_WORDS = 0x8000;

// The texts every session shows.
using console_texts::BANNER;
using console_texts::MENU;
using console_texts::FAREWELL;
using console_texts::IDENT_OK;
using console_texts::CONSOLE_LOST;
using console_texts::FATAL_TAIL;
using console_texts::ident_failed;

// In an expected transcript, stands for one digit or blank (the seconds of
// an elapsed-time report, which depend on the calendar clock).
constexpr char ANY_DIGIT = '\x01';

// What the screen shows for text written by the program or echoed by the
// terminal: every line feed arrives as carriage return and line feed.
std::string on_terminal(const std::string &text);

// True when actual is expected, ANY_DIGIT matching a digit or a blank;
// otherwise *where says where they part.
bool transcript_matches(const std::string &expected, const std::string &actual, std::string *where);

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

using test_words::former_word;
using test_words::image_word;

// The flash file's bytes: word w at offset 2w, high byte first.
Bytes flash_bytes(uint16_t (*word)(uint32_t));
uint16_t word_at(const Bytes &flash_file, uint32_t w);

using test_images::image_bytes;
using test_images::image_words;

class TerminalSession {
  public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    // Starts `prefix... flashbox --cable sim:flash.bin[,options]` (prefix:
    // e.g. valgrind and its options).
    void start(const std::string &sim_options = "", const std::vector<std::string> &prefix = {});
    // Starts flashbox with exactly these arguments.
    void start_with(const std::vector<std::string> &args, const std::vector<std::string> &prefix = {});

    // Waits until the screen, past everything awaited before, ends with
    // on_terminal(text). False (and a test failure) on timeout.
    bool await(const std::string &text) { return await(text, patience_ms); }
    bool await(const std::string &text, int timeout_ms);
    // Waits for text as above, then for a key read, then presses the key.
    bool key_after(const std::string &text, char key) { return keys_after(text, std::string(1, key)); }
    // The same with several keys in one go, all arriving during that read
    // (so that none is echoed as typed-ahead text).
    bool keys_after(const std::string &text, const std::string &keys);
    // Waits for text as above and a terminal reading lines, then types
    // line and Enter.
    bool line_after(const std::string &text, const std::string &line);
    // Waits until the screen holds text (as it is, anywhere: a line being
    // redrawn in place has not ended); false on timeout, no test failure.
    bool shows(const std::string &text, int timeout_ms);
    // Sends raw bytes to the terminal now.
    void type(const std::string &bytes);

    // Waits for the program's end; its status (see wait_child) and the rest
    // of the screen.
    int finish() { return finish(3 * patience_ms); }
    int finish(int timeout_ms);

    // Reads what the screen received so far, without waiting.
    void poll_screen(int wait_ms = 0);

    bool terminal_restored() const;
    std::string file(const std::string &name) const { return dir.file(name); }
    std::vector<std::string> folder_entries() const;

    TempDir dir;
    Pty pty;
    termios original{};
    std::string flash;  // the simulated flash file
    std::string screen; // everything the terminal showed
    pid_t pid = -1;
    // How long to wait for any one text: a whole programming run on a 2-core
    // machine under the sanitizers takes longer than 20 s.
    int patience_ms = 90000;
    std::string program = FLASHBOX_BINARY; // the binary start() runs

  private:
    size_t awaited_ = 0; // screen position up to which text was awaited
    int out_fd_ = -1;
};

// A session whose flash file starts with former_word in every word, and the
// whole-screen comparison of what it showed.
class TerminalScenario : public ::testing::Test {
  protected:
    void SetUp() override;
    void expect_screen(const std::string &expected);

    TerminalSession s;
};

} // namespace terminal_session
