// The commands for scripts as whole processes against the simulated
// receiver: what ends up in the flash, on the streams and in the exit
// status, and what the cable traffic costs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/bus_trace.h"
#include "tests/support/count_of.h"
#include "tests/vcd_bus.h"
#include "tests/pty_support.h"
#include "tests/support/flash_file.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"
#include "tests/untouched_flash.h"
#include "tests/vcd_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_words::former_word;
using test_words::image_word;
using flash_file::word_at;

using flash_file::FLASH_WORDS;
constexpr uint32_t SECTOR_WORDS = 0x8000;
constexpr uint32_t CPU_BASE = 0xBFC00000;

uint32_t cpu_of(int n) { return CPU_BASE + uint32_t(n) * 0x10000; }

Bytes header(uint32_t cpu, uint32_t byte_length) { return test_images::image_header(cpu, byte_length); }

// The words of a test image: image_word, with blank (0xFFFF) runs where
// the kind asks for them.
enum class Words { dense, half_blank };
std::vector<uint16_t> words_of(uint32_t count, Words kind) {
    std::vector<uint16_t> w(count);
    for (uint32_t i = 0; i < count; ++i)
        w[i] = kind == Words::half_blank && (i / 64) % 2 == 1 ? 0xFFFF : image_word(i);
    return w;
}

Bytes file_of(const std::vector<uint16_t> &words, bool raw, uint32_t cpu) {
    if (!raw) return test_images::image_bytes(cpu, uint32_t(2 * words.size()), words);
    Bytes b;
    test_images::append_words(&b, words);
    return b;
}

std::string hex_text(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

// A flash file seeded with former contents that no image holds, and runs
// of the tool on it.
class ScriptCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        write_bytes(flash, flash_file::flash_bytes(former_word));
    }
    std::string cable(const std::string &options = "") const {
        return "sim:" + flash + (options.empty() ? "" : "," + options);
    }
    RunResult run(std::vector<std::string> args, const std::string &options = "") const {
        args.insert(args.begin(), {"--cable", cable(options)});
        return run_flashbox(args);
    }
    std::string file(const std::string &name) const { return dir.file(name); }
    Bytes flash_now() const { return file_bytes(flash); }

    TempDir dir;
    std::string flash = dir.file("flash.bin");
};

// Program, verify and read back; image and raw; every word outside the
// image keeps its data, in the image's last block too.
struct RoundTrip {
    const char *name;
    bool raw;
    int sector;
    uint32_t words;
    Words kind;
};

class ScriptRoundTrip : public ScriptCommands, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ScriptRoundTrip, ProgramVerifyAndReadBackByteForByte) {
    const RoundTrip &c = GetParam();
    const std::vector<uint16_t> words = words_of(c.words, c.kind);
    const Bytes image = file_of(words, c.raw, cpu_of(c.sector));
    write_bytes(file("img.bin"), image);
    std::vector<std::string> where;
    if (c.raw) where = {"--raw", "--address", "0x" + hex_text(cpu_of(c.sector))};

    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), where.begin(), where.end());
        return args;
    };
    RunResult p = run(with({"--quiet", "program", file("img.bin")}));
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    RunResult v = run(with({"--quiet", "verify", file("img.bin")}));
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.out.find("la flash contiene la imagen"), std::string::npos) << v.out;

    std::vector<std::string> read_args = {"--quiet", "read", file("back.bin"), "--address", hex_text(cpu_of(c.sector)),
                                          "--length", "0x" + hex_text(2 * c.words)};
    if (c.raw) read_args.push_back("--raw");
    RunResult r = run(read_args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_bytes(file("back.bin")), image);

    // The words of its last block that the image does not cover keep what
    // they held: only what the image says changes.
    expect_untouched_outside(flash_now(), uint32_t(c.sector) * SECTOR_WORDS, uint32_t(c.sector) * SECTOR_WORDS + c.words - 1);
}

INSTANTIATE_TEST_SUITE_P(Images, ScriptRoundTrip,
                         ::testing::Values(RoundTrip{"image_one_sector", false, 3, SECTOR_WORDS, Words::dense},
                                           RoundTrip{"raw_two_sectors", true, 14, 2 * SECTOR_WORDS, Words::dense},
                                           RoundTrip{"half_blank", false, 0, SECTOR_WORDS, Words::half_blank},
                                           RoundTrip{"two_and_a_half_sectors", false, 5, 5 * SECTOR_WORDS / 2,
                                                     Words::dense}),
                         [](const auto &info) { return std::string(info.param.name); });

// --backup copies the whole flash first, as read does; --skip-unchanged
// leaves a sector alone that already holds its data.
TEST_F(ScriptCommands, BackupFirstAndSkipWhatIsUnchanged) {
    const Bytes former = flash_now();
    write_bytes(file("img.bin"), file_of(words_of(2 * SECTOR_WORDS, Words::dense), false, cpu_of(7)));
    RunResult first = run({"--quiet", "program", file("img.bin"), "--backup", file("before.bin")});
    ASSERT_EQ(first.status, 0) << first.err;
    Bytes backup = header(CPU_BASE, 2 * FLASH_WORDS);
    backup.insert(backup.end(), former.begin(), former.end());
    EXPECT_EQ(file_bytes(file("before.bin")), backup);

    Bytes changed = flash_now();
    changed[2 * (8 * SECTOR_WORDS + 9)] ^= 0x80; // one word of sector 8 no longer the image's
    write_bytes(flash, changed);
    RunResult again = run({"--quiet", "program", file("img.bin"), "--skip-unchanged"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("(sin cambios: 7)"), std::string::npos) << again.out;
    EXPECT_EQ(word_at(flash_now(), 8 * SECTOR_WORDS + 9), image_word(SECTOR_WORDS + 9));
}

// A word that cannot be programmed in the middle of the image: status 3
// naming it, the sectors before it programmed, those after it untouched.
TEST_F(ScriptCommands, AWeakWordStopsTheJobWithStatusThreeAndItsAddress) {
    const uint32_t weak = 3 * SECTOR_WORDS + 0x1234;
    write_bytes(file("img.bin"), file_of(words_of(4 * SECTOR_WORDS, Words::dense), false, cpu_of(2)));
    RunResult r = run({"--quiet", "program", file("img.bin")}, "weak=" + hex_text(weak));
    EXPECT_EQ(r.status, 3) << r.err;
    const uint16_t expected = image_word(weak - 2 * SECTOR_WORDS);
    char word[8];
    std::snprintf(word, sizeof word, "%04X", expected);
    EXPECT_NE(r.err.find("direccion " + hex_text(CPU_BASE + 2 * weak) + ": imagen " + word +
                         ", flash FFFF"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 palabras distintas"), std::string::npos) << r.err;
    const Bytes now = flash_now();
    EXPECT_EQ(word_at(now, 2 * SECTOR_WORDS), image_word(0)) << "sector 2 was programmed";
    expect_untouched_outside(now, 2 * SECTOR_WORDS, 4 * SECTOR_WORDS - 1);
}

// A word that did not take at its first program is caught by the full
// verification and programmed once more: the job ends well.
TEST_F(ScriptCommands, AWordThatTakesAtTheSecondProgramIsMended) {
    const uint32_t slow = 4 * SECTOR_WORDS + 0x777;
    write_bytes(file("img.bin"), file_of(words_of(SECTOR_WORDS, Words::dense), false, cpu_of(4)));
    RunResult r = run({"--quiet", "program", file("img.bin")}, "slow=" + hex_text(slow));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no fault of the simulated receiver either";
    EXPECT_EQ(word_at(flash_now(), slow), image_word(0x777));
    RunResult spot = run({"--quiet", "program", file("img.bin"), "--verify", "spot"}, "slow=" + hex_text(slow));
    EXPECT_EQ(spot.status, 0);
    EXPECT_EQ(word_at(flash_now(), slow), 0xFFFF) << "the menu's eight words do not see it";
}

// The erase ends by polling its status, so a slow one still succeeds where
// the menu's fixed 1.5 s would not; one that never ends is an error within
// the bound that the flash's CFI table gives (1024 ms x 2^4).
TEST_F(ScriptCommands, ASlowEraseIsWaitedForAndAStuckOneEndsAtTheCfiBound) {
    write_bytes(file("img.bin"), file_of(words_of(SECTOR_WORDS, Words::dense), false, cpu_of(6)));
    RunResult slow = run({"--quiet", "program", file("img.bin")}, "erase-ms=3000");
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(word_at(flash_now(), 6 * SECTOR_WORDS + 5), image_word(5));

    write_bytes(file("two.bin"), file_of(words_of(2 * SECTOR_WORDS, Words::dense), false, cpu_of(9)));
    RunResult stuck =
        run({"--quiet", "--trace", file("stuck.vcd"), "program", file("two.bin")}, "erase-ms=3600000");
    EXPECT_EQ(stuck.status, 1);
    EXPECT_NE(stuck.err.find("el bloque 9 no termino de borrarse en 16384 ms"), std::string::npos) << stuck.err;
    // The trace's last time stamp is the simulated time at the end (us).
    std::ifstream vcd(file("stuck.vcd"), std::ios::binary | std::ios::ate);
    std::streamoff size = vcd.tellg();
    ASSERT_GT(size, 0);
    std::streamoff tail_size = std::min<std::streamoff>(size, 4096);
    std::string tail(static_cast<size_t>(tail_size), '\0');
    vcd.seekg(size - tail_size);
    vcd.read(tail.data(), tail_size);
    size_t hash = tail.rfind('#');
    ASSERT_NE(hash, std::string::npos);
    uint64_t end_us = std::stoull(tail.substr(hash + 1));
    EXPECT_GT(end_us, 16384000u);
    EXPECT_LT(end_us, 16384000u + 2000000u) << "ends soon after the bound (start-up and polling)";
    expect_untouched_outside(flash_now(), 6 * SECTOR_WORDS, 10 * SECTOR_WORDS - 1);
}

// Nothing is written when the target or the file is wrong: the flash file
// keeps every former word.
struct Refusal {
    const char *name;
    std::string options;         // simulator options
    Bytes image;                 // written to img.bin
    std::vector<std::string> args;
    int status;
    const char *named;           // part of the error message
};

class ScriptRefusal : public ScriptCommands, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ScriptRefusal, TouchesNothing) {
    const Refusal &c = GetParam();
    write_bytes(file("img.bin"), c.image);
    std::vector<std::string> args = c.args;
    for (std::string &a : args)
        if (a == "IMG") a = file("img.bin");
    RunResult r = run(args, c.options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    expect_untouched_outside(flash_now(), 1, 0);
}

Bytes dense_image(int sector, uint32_t words) { return file_of(words_of(words, Words::dense), false, cpu_of(sector)); }
Bytes truncated_image() {
    Bytes b = dense_image(2, 0x100);
    b[10] = 0x04; // the header promises 0x400 bytes, 0x200 follow
    return b;
}
Bytes empty_image() { return header(cpu_of(2), 0); }
Bytes image_at(uint32_t cpu) { return file_of(words_of(0x100, Words::dense), false, cpu); }
Bytes raw_words(uint32_t words) { return file_of(words_of(words, Words::dense), true, 0); }

const std::vector<std::string> PROGRAM = {"--quiet", "program", "IMG"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRefusal,
    ::testing::Values(Refusal{"tdo_high", "tdo=high", dense_image(2, 0x100), PROGRAM, 1, "idcode FFFFFFFF"},
                      Refusal{"no_flash", "noflash", dense_image(2, 0x100), PROGRAM, 1,
                              "consulta CFI (fabricante FFFF, dispositivo FFFF)"},
                      Refusal{"another_chip", "idcode=12345679", dense_image(2, 0x100), PROGRAM, 1,
                              "idcode 12345679"},
                      Refusal{"erase_on_another_chip", "idcode=12345679", {}, {"erase", "all"}, 1, "L64108"},
                      Refusal{"image_shorter_than_its_header", "", truncated_image(), PROGRAM, 1, "incompleto"},
                      Refusal{"empty_image", "", empty_image(), PROGRAM, 1, "vacio"},
                      Refusal{"image_past_the_last_sector", "", dense_image(15, SECTOR_WORDS + 1), PROGRAM, 1,
                              "pasa del final de la flash"},
                      Refusal{"image_at_an_odd_address", "", image_at(cpu_of(3) + 1), PROGRAM, 1,
                              "no es una direccion de la flash"},
                      Refusal{"raw_past_the_last_sector", "", raw_words(2 * SECTOR_WORDS),
                              {"program", "IMG", "--raw", "--address", "BFCF0000"}, 1, "pasa del final"},
                      Refusal{"no_header", "", raw_words(0x100), PROGRAM, 1, "--raw"},
                      Refusal{"unknown_option", "", dense_image(2, 0x100), {"program", "IMG", "--fast"}, 2,
                              "--fast"},
                      Refusal{"odd_address", "", raw_words(0x100),
                              {"program", "IMG", "--raw", "--address", "BFC10001"}, 2, "BFC10001"},
                      Refusal{"image_past_the_flash", "", image_at(CPU_BASE + 0x100000), PROGRAM, 1,
                              "pasa del final de la flash (1048576 bytes)"},
                      Refusal{"length_past_the_end", "", {}, {"read", "IMG", "--address", "BFCF0000", "--length", "0x10002"},
                              2, "pasa del final"},
                      Refusal{"block_sixteen", "", {}, {"erase", "3,16"}, 2, "no tiene el bloque 16"},
                      Refusal{"erase_range_past_the_end", "", {}, {"erase", "--address", "BFD00000", "--length", "64k"},
                              2, "--length 64k pasa del final de la flash (1048576 bytes)"},
                      Refusal{"erase_range_inside_a_block", "", {}, {"erase", "--address", "BFC10000", "--length",
                              "0x8000"}, 2, "--length 0x8000 no empieza y acaba en limites de bloque"},
                      Refusal{"sector_list_with_a_blank", "", {}, {"erase", "3,"}, 2, "''"},
                      Refusal{"bad_verify_mode", "", dense_image(2, 0x100), {"program", "IMG", "--verify", "half"}, 2,
                              "half"},
                      Refusal{"unknown_command", "", {}, {"flash", "IMG"}, 2, "flash"}),
    [](const auto &info) { return std::string(info.param.name); });

// A child of the test with its standard error on a pipe or a terminal.
struct Child {
    pid_t pid = -1;
    int err = -1; // read end (pipe or pty master)
    std::string seen;
    bool wait_for(const std::string &text, int timeout_ms = 60000) {
        return wait_until(
            [&] {
                seen += read_available(err, 5);
                return seen.find(text) != std::string::npos;
            },
            timeout_ms);
    }
    int finish() {
        int status = wait_child(pid);
        seen += drain(err, 2000);
        close(err);
        return status;
    }
};

Child start(const std::vector<std::string> &args, Pty *pty) {
    int p[2];
    Child c;
    if (!pty && pipe2(p, O_CLOEXEC) != 0) return c;
    std::vector<std::string> owned{FLASHBOX_BINARY};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(pty ? pty->slave : p[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pty) {
        c.err = dup(pty->master);
    } else {
        close(p[1]);
        c.err = p[0];
    }
    return c;
}

// Flash writes seen in a trace, decoded as the L64108's TAP would take them.
std::vector<WriteSeen> bus_writes_of(const std::string &vcd) { return bus_of_vcd(vcd).writes; }

// An interrupted programming leaves unlock bypass and puts the flash in read
// mode before it ends with 128 + N; the flash answers the next command.
TEST_F(ScriptCommands, SigintMidProgramLeavesTheFlashAnsweringInfo) {
    write_bytes(file("img.bin"), file_of(words_of(4 * SECTOR_WORDS, Words::dense), false, cpu_of(0)));
    // On a terminal the first progress line comes with the first word
    // programmed, and the sector's words take seconds.
    Pty pty;
    Child c = start({"--cable", cable(), "--trace", file("int.vcd"), "program", file("img.bin")}, &pty);
    ASSERT_TRUE(c.wait_for("\rprograma: bloque  0 ")) << c.seen;
    kill(c.pid, SIGINT);
    pty.close_master();
    EXPECT_EQ(c.finish(), 128 + SIGINT) << c.seen;
    EXPECT_NE(c.seen.find("interrumpido por la senal 2; bloques terminados: ninguno"), std::string::npos) << c.seen;
    std::vector<WriteSeen> writes = bus_writes_of(file("int.vcd"));
    ASSERT_GE(writes.size(), 3u);
    std::vector<WriteSeen> last(writes.end() - 3, writes.end());
    EXPECT_EQ(last, (std::vector<WriteSeen>{{0x555, 0x90}, {0x2AA, 0x00}, {0x600000, 0xF0}}));
    EXPECT_EQ(writes[writes.size() - 4].data, image_word(writes[writes.size() - 4].word_address)) << "a word";
    expect_untouched_outside(flash_now(), 0, SECTOR_WORDS - 1);

    RunResult info = run({"info"});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.rfind("idcode: 6139D06D ok\nfabricante: 0001\ndispositivo: 22DA\nnombre: AMD Am29LV800BT\n"
                             "tamano: 1048576\n"
                             "sectores: 16 x 65536\n",
                             0),
              0u)
        << info.out;
}

TEST_F(ScriptCommands, SigtermMidReadLeavesNoFile) {
    write_bytes(file("copy.bin"), Bytes{1, 2, 3});
    Child c = start({"--cable", cable(), "read", file("new.bin")}, nullptr);
    ASSERT_TRUE(c.wait_for("lectura: bloque  0 ")) << c.seen;
    kill(c.pid, SIGTERM);
    EXPECT_EQ(c.finish(), 128 + SIGTERM) << c.seen;
    std::vector<std::string> left;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"copy.bin", "flash.bin"}));
}

// On a terminal one line redrawn in place, finished by one newline; in a
// log one line per sector; with --quiet nothing. A read that ends inside a
// sector reports that sector too.
TEST_F(ScriptCommands, ProgressOnATerminalOnAPipeAndQuiet) {
    // Two sectors and a half: 0x14000 words.
    const std::vector<std::string> read = {"--cable", cable(), "read", file("a.bin"), "--length", "0x28000"};
    Pty pty;
    Child on_tty = start(read, &pty);
    pty.close_master(); // the child's copy is what keeps it open
    EXPECT_EQ(on_tty.finish(), 0) << on_tty.seen;
    // The terminal turns the newline into CR LF.
    std::string line = on_tty.seen;
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << "ends with its newline";
    line.resize(line.size() - 2);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line: " << on_tty.seen;
    ASSERT_EQ(line.rfind("\rlectura: bloque ", 0), 0u) << on_tty.seen;
    // Every redraw starts at the line's beginning and is a whole progress line.
    size_t redraws = 0;
    for (size_t at = 0; at != std::string::npos; at = line.find('\r', at + 1)) {
        size_t end = line.find('\r', at + 1);
        std::string one = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        EXPECT_EQ(one.rfind("lectura: bloque ", 0), 0u) << one;
        EXPECT_NE(one.find(" palabras/s "), std::string::npos) << one;
        ++redraws;
    }
    EXPECT_GE(redraws, 4u) << "redrawn as it goes, not only at the sectors' ends";
    EXPECT_NE(line.find("\rlectura: bloque  2 100%"), std::string::npos) << on_tty.seen;
    EXPECT_LT(line.find("\rlectura: bloque  0 "), line.find("\rlectura: bloque  1 ")) << on_tty.seen;

    Child on_pipe = start(read, nullptr);
    EXPECT_EQ(on_pipe.finish(), 0);
    EXPECT_EQ(on_pipe.seen.find('\r'), std::string::npos) << on_pipe.seen;
    EXPECT_EQ(count_of(on_pipe.seen, "\n"), 3u) << on_pipe.seen;
    for (const char *line : {"lectura: bloque  0  40%", "lectura: bloque  1  80%", "lectura: bloque  2 100%"})
        EXPECT_NE(on_pipe.seen.find(line), std::string::npos) << on_pipe.seen;

    RunResult quiet = run({"--quiet", "read", file("b.bin"), "--length", "0x28000"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

uint64_t tck_cycles(const std::string &vcd) {
    VcdTrace t = read_vcd(vcd);
    EXPECT_EQ(t.error, "");
    return t.edges("tck", 1).size();
}

// A pipelined read costs one scan (384 TCK cycles: a command for scripts
// keeps EXTEST loaded, without the menu's 15-cycle reload after each scan)
// per word. (What a programmed word costs: ProgramCost, in process.)
TEST_F(ScriptCommands, TrafficCountsFromTheTrace) {
    auto read_cycles = [&](const char *length) {
        std::string vcd = file(std::string("read") + length + ".vcd");
        RunResult r = run({"--quiet", "--trace", vcd, "read", file("r.bin"), "--length", std::string("0x") + length});
        EXPECT_EQ(r.status, 0) << r.err;
        return tck_cycles(vcd);
    };
    EXPECT_EQ(read_cycles("600") - read_cycles("200"), 512u * 384u);

}

}  // namespace
