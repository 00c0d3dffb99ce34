/*
 * Runs a program on a pseudo-terminal and compares what the screen showed with an expected
 * transcript. start builds the cable argument and start_with forks the program; from then on
 * poll_screen appends whatever the master side receives to screen, which the waiting methods
 * search. await also moves awaited_ forward, so that each wait needs new output. finish collects
 * the exit status and the last output, and should come before a whole-screen comparison.
 */
#include "tests/terminal_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace terminal_session {

std::string on_terminal(const std::string &text) {
    std::string shown;
    shown.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

namespace {

// Bytes are taken as unsigned, so those from 0x80 up are escaped instead of passing for negative
// values. ANY_DIGIT is tested before the control characters, which would otherwise claim it.
std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == ANY_DIGIT) out += "<digit>";
        else if (c < 0x20 || c >= 0x7F) out += format("\\x%02X", c);
        else out += static_cast<char>(c);
    }
    return out;
}

} // namespace

bool transcript_matches(const std::string &expected, const std::string &actual, std::string *where) {
    size_t i = 0;
    for (; i < expected.size() && i < actual.size(); ++i) {
        char e = expected[i], a = actual[i];
        bool same = e == ANY_DIGIT ? (a == ' ' || (a >= '0' && a <= '9')) : e == a;
        if (!same) break;
    }
    // Both texts must be used up: one that is merely the beginning of the other does not match.
    if (i == expected.size() && i == actual.size()) return true;
    // The excerpt begins 120 bytes before the difference: 80 for a difference at 200. At 50 it
    // begins at 0, as the unsigned subtraction would wrap.
    size_t from = i > 120 ? i - 120 : 0;
    *where = format("transcripts part at byte %zu of %zu expected, %zu shown\n  expected: ...%s\n  shown:    ...%s", i,
                    expected.size(), actual.size(), printable(expected.substr(from, i - from + 80)).c_str(),
                    printable(actual.substr(from, i - from + 80)).c_str());
    return false;
}

// The result holds at most 511 characters; vsnprintf cuts the rest.
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A word 0x1234 at w = 3 puts 0x12 in byte 6 and 0x34 in byte 7.
Bytes flash_bytes(uint16_t (*word)(uint32_t)) {
    Bytes b(2 * size_t(FLASH_WORDS));
    for (uint32_t w = 0; w < FLASH_WORDS; ++w) {
        b[2 * w] = uint8_t(word(w) >> 8);
        b[2 * w + 1] = uint8_t(word(w));
    }
    return b;
}

// at() throws when the file is too short to hold the word.
uint16_t word_at(const Bytes &flash_file, uint32_t w) {
    return uint16_t(flash_file.at(2 * size_t(w)) << 8 | flash_file.at(2 * size_t(w) + 1));
}

TerminalSession::TerminalSession() {
    flash = dir.file("flash.bin");
    // Taken before any program runs, as the reference for terminal_restored.
    original = pty.settings();
}

TerminalSession::~TerminalSession() {
    // A program that a failed test left running is killed and reaped.
    if (pid > 0) wait_child(pid, 0);
    if (out_fd_ >= 0) close(out_fd_);
}

void TerminalSession::start(const std::string &sim_options, const std::vector<std::string> &prefix) {
    std::string cable = "sim:flash.bin";
    if (!sim_options.empty()) cable += "," + sim_options;
    start_with({"--cable", cable}, prefix);
}

void TerminalSession::start_with(const std::vector<std::string> &args, const std::vector<std::string> &prefix) {
    std::vector<std::string> owned = prefix;
    owned.push_back(program);
    owned.insert(owned.end(), args.begin(), args.end());
    std::string folder = dir.path();
    Pty *terminal = &pty;
    // The child works on its own copies of the strings. argv points into them, so the lambda is
    // mutable and owned must not change once argv is filled.
    pid = fork_in_session(&pty, true, &out_fd_, [owned, folder, terminal]() mutable {
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Entering the folder first makes the relative name in "sim:flash.bin" resolve there.
        if (chdir(folder.c_str()) != 0) return 126;
        dup2(terminal->slave, 0);
        dup2(terminal->slave, 1);
        dup2(terminal->slave, 2);
        // execvp looks a bare name such as valgrind up in PATH, and returns only when it fails.
        execvp(argv[0], argv.data());
        return 127;
    });
    ASSERT_GT(pid, 0);
}

void TerminalSession::poll_screen(int wait_ms) {
    if (pty.master >= 0) screen += read_available(pty.master, wait_ms);
}

// Searches the whole screen, earlier text included, and leaves awaited_ alone, so a later await
// can still match the same text.
bool TerminalSession::shows(const std::string &text, int timeout_ms) {
    return wait_until(
        [&] {
            poll_screen(0);
            return screen.find(text) != std::string::npos;
        },
        timeout_ms);
}

bool TerminalSession::await(const std::string &text, int timeout_ms) {
    const std::string shown = on_terminal(text);
    bool arrived = wait_until(
        [&] {
            poll_screen(0);
            // The match must lie wholly past awaited_: with awaited_ at 100 and 10 bytes to find,
            // the screen needs at least 110. A prompt already answered therefore cannot satisfy
            // the wait for its repetition.
            return screen.size() >= awaited_ + shown.size() &&
                   screen.compare(screen.size() - shown.size(), shown.size(), shown) == 0;
        },
        timeout_ms);
    EXPECT_TRUE(arrived) << "waited for \"" << printable(text) << "\"; the screen ends with \""
                         << printable(screen.substr(screen.size() > 300 ? screen.size() - 300 : 0)) << "\"";
    if (arrived) awaited_ = screen.size();
    return arrived;
}

bool TerminalSession::keys_after(const std::string &text, const std::string &keys) {
    if (!await(text)) return false;
    // The prompt can arrive before the program has switched the terminal's mode, so its text alone
    // is no sign that keys may be sent.
    bool reading = wait_until([&] { return in_key_mode(pty.settings()); }, 30000);
    EXPECT_TRUE(reading) << "no key read after \"" << printable(text) << "\"";
    if (reading) type(keys);
    return reading;
}

bool TerminalSession::line_after(const std::string &text, const std::string &line) {
    if (!await(text)) return false;
    bool lines = wait_until([&] { return !in_key_mode(pty.settings()); }, 30000);
    EXPECT_TRUE(lines) << "the terminal stays in key mode after \"" << printable(text) << "\"";
    if (lines) type(line + "\n");
    return lines;
}

void TerminalSession::type(const std::string &bytes) { pty.type(bytes); }

int TerminalSession::finish(int timeout_ms) {
    int status = -1;
    // Keep reading while waiting: a program whose output fills the terminal
    // would otherwise block and never end.
    int raw = 0;
    bool ended = wait_until(
        [&] {
            poll_screen(0);
            // WNOHANG lets the loop return to reading the screen while the program still runs.
            return waitpid(pid, &raw, WNOHANG) == pid;
        },
        timeout_ms);
    EXPECT_TRUE(ended) << "the program did not end";
    if (!ended) status = wait_child(pid, 0); // kills it
    else if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw)) status = KILLED_BY_SIGNAL + WTERMSIG(raw);
    // The child is reaped by now; clearing pid keeps the destructor from acting on a number the
    // system may reuse.
    pid = -1;
    // Picks up output the program wrote just before it ended.
    poll_screen(50);
    return status;
}

// Compares the local, input and output flags and the two read limits; the other settings are not
// looked at.
bool TerminalSession::terminal_restored() const {
    termios now = pty.settings();
    return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag && now.c_oflag == original.c_oflag &&
           now.c_cc[VMIN] == original.c_cc[VMIN] && now.c_cc[VTIME] == original.c_cc[VTIME];
}

std::vector<std::string> TerminalSession::folder_entries() const {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting gives tests a fixed list to compare.
    std::sort(names.begin(), names.end());
    return names;
}

void TerminalScenario::SetUp() {
    ASSERT_TRUE(s.dir.ok());
    write_bytes(s.flash, flash_bytes(former_word));
}

// Expected text is written with plain line feeds, converted here. It must cover the screen from
// its first byte, not just the latest output.
void TerminalScenario::expect_screen(const std::string &expected) {
    std::string where;
    EXPECT_TRUE(transcript_matches(on_terminal(expected), s.screen, &where)) << where;
}

} // namespace terminal_session
