// The flashbox binary on the sim: cable, on a pseudo-terminal as a user runs
// it: the flash file is written back at every end, and locked meanwhile.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/console_texts.h"
#include "tests/pty_support.h"
#include "tests/temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t MIB = 0x100000;
constexpr uint32_t SECTOR_BYTES = 0x10000;

class SimBinary : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        flash = dir.file("flash.bin");
        // Former contents that an erase visibly changes.
        std::vector<uint8_t> bytes(MIB);
        for (size_t i = 0; i < MIB; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        write_bytes(flash, bytes);
    }
    void TearDown() override {
        if (out_fd >= 0) close(out_fd);
    }
    pid_t start(const std::string &cable) { return start_flashbox_on_pty(&pty, {"--cable", cable}, false, &out_fd); }
    // Collects the program's output until it holds text.
    bool wait_for_output(const std::string &text) {
        return wait_until([&] { return output.append(read_available(out_fd, 50)).find(text) != std::string::npos; },
                          60000);
    }
    // Key "5" and the sector number, then back at the menu.
    void erase_sector(int n) {
        ASSERT_TRUE(pty.waits_for_a_key());
        pty.type("5");
        // The number is a typed line, typed once its prompt is shown (the
        // prompt drops what came before it) and the key mode is over.
        ASSERT_TRUE(wait_for_output("Numero del sector de 0 a 15 : "));
        ASSERT_TRUE(wait_until([&] { return !in_key_mode(pty.settings()); }));
        pty.type(std::to_string(n) + "\n");
        ASSERT_TRUE(wait_for_output(std::string("direccion: BFC") + "0123456789ABCDEF"[n] + "0000 ok\n"));
    }
    bool sector_erased(const std::vector<uint8_t> &bytes, int n) {
        for (uint32_t i = n * SECTOR_BYTES; i < (n + 1) * SECTOR_BYTES; ++i)
            if (bytes[i] != 0xFF) return false;
        return true;
    }
    TempDir dir;
    std::string flash;
    Pty pty;
    int out_fd = -1;
    std::string output;
};

TEST_F(SimBinary, StartsShowsTheMenuAndWritesTheFlashBackAtKeyZero) {
    pid_t pid = start("sim:" + flash);
    erase_sector(3);
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.type("0");
    ASSERT_TRUE(wait_for_output("finalizar."));
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.type("x");
    EXPECT_EQ(wait_child(pid), 0);
    output += drain(out_fd);
    EXPECT_THAT(output, HasSubstr("|                Quenvar-Flashbox                |"));
    EXPECT_THAT(output, HasSubstr("0 -> Fin\n"));
    EXPECT_THAT(output, HasSubstr(console_texts::IDENT_OK));
    EXPECT_THAT(output, Not(HasSubstr("receptor simulado"))) << "no fault, no summary";
    std::vector<uint8_t> bytes = file_bytes(flash);
    ASSERT_EQ(bytes.size(), MIB);
    EXPECT_TRUE(sector_erased(bytes, 3));
    EXPECT_FALSE(sector_erased(bytes, 2));
    EXPECT_FALSE(sector_erased(bytes, 4));
}

TEST_F(SimBinary, ASignalWritesTheFlashBack) {
    pid_t pid = start("sim:" + flash);
    erase_sector(7);
    ASSERT_TRUE(pty.waits_for_a_key());
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_child(pid), 128 + SIGTERM);
    std::vector<uint8_t> bytes = file_bytes(flash);
    ASSERT_EQ(bytes.size(), MIB);
    EXPECT_TRUE(sector_erased(bytes, 7));
}

TEST_F(SimBinary, ASecondFlashboxOnTheSameFileIsRefused) {
    pid_t pid = start("sim:" + flash);
    ASSERT_TRUE(pty.waits_for_a_key());
    RunResult second = run_flashbox({"--cable", "sim:" + flash});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "flashbox: el fichero de flash " + flash + " ya esta en uso por otro flashbox\n");
    EXPECT_EQ(second.out, "") << "refused before the banner";
    kill(pid, SIGTERM);
    wait_child(pid);
}

TEST_F(SimBinary, FaultsAreSummedUpOnStandardErrorAtTheEnd) {
    // The tool waits 1.5 s after an erase command; a slower chip is still
    // busy when the next command's reset write comes.
    pid_t pid = start("sim:" + flash + ",erase-ms=3000");
    erase_sector(1);
    ASSERT_TRUE(pty.waits_for_a_key());
    pty.type("6"); // the quick view's target preparation writes while the erase runs
    ASSERT_TRUE(pty.waits_for_a_key());
    std::string before = output + read_available(out_fd, 100);
    EXPECT_THAT(before, Not(HasSubstr("receptor simulado"))) << "nothing printed during the run";
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_child(pid), 128 + SIGTERM);
    std::string rest = drain(out_fd);
    EXPECT_THAT(rest, HasSubstr("flashbox: el receptor simulado registro 1 fallo:\n"
                                "  1 x escritura con la flash ocupada, ignorada (palabra 00000: 00F0) a los "));
}

// A flash file or option the simulated receiver cannot take: one line (and
// the usage line for a bad option) before the banner, and the file as it was.
struct Refused {
    const char *name;
    long size;           // the flash file's size, or -1 for a folder in its place
    const char *options; // after the file name
    int status;
    const char *message; // after "flashbox: ", FILE standing for the flash file's name
};

void PrintTo(const Refused &c, std::ostream *os) { *os << c.name; }

class SimBinaryRefusal : public SimBinary, public ::testing::WithParamInterface<Refused> {};

TEST_P(SimBinaryRefusal, BeforeTheBannerLeavingTheFileAlone) {
    const Refused &c = GetParam();
    if (c.size >= 0) {
        write_bytes(flash, std::vector<uint8_t>(size_t(c.size), 0x5A));
    } else {
        ASSERT_EQ(std::remove(flash.c_str()), 0);
        ASSERT_EQ(mkdir(flash.c_str(), 0755), 0);
    }
    RunResult r = run_flashbox({"--cable", "sim:" + flash + c.options});
    EXPECT_EQ(r.status, c.status);
    std::string message = c.message;
    size_t at = message.find("FILE");
    if (at != std::string::npos) message.replace(at, 4, flash);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "flashbox: " + message + "\n") << r.err;
    if (c.status == 2) {
        EXPECT_THAT(r.err, HasSubstr("Uso: flashbox"));
    } else {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(r.out, "") << "refused before the banner";
    if (c.size >= 0) {
        EXPECT_EQ(file_bytes(flash), std::vector<uint8_t>(size_t(c.size), 0x5A));
    }
    std::vector<std::string> left;
    for (auto &e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"flash.bin"}) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimBinaryRefusal,
    ::testing::Values(
        Refused{"OneByte", 1, "", 1, "el fichero de flash FILE tiene 1 bytes, debe tener 1048576 (1 MiB)"},
        Refused{"ThousandBytes", 1000, "", 1, "el fichero de flash FILE tiene 1000 bytes, debe tener 1048576 (1 MiB)"},
        Refused{"OneByteShort", long(MIB - 1), "", 1,
                "el fichero de flash FILE tiene 1048575 bytes, debe tener 1048576 (1 MiB)"},
        Refused{"OneByteOver", long(MIB + 1), "", 1,
                "el fichero de flash FILE tiene 1048577 bytes, debe tener 1048576 (1 MiB)"},
        Refused{"TwoMegabytes", long(2 * MIB), "", 1,
                "el fichero de flash FILE tiene 2097152 bytes, debe tener 1048576 (1 MiB)"},
        Refused{"AFolder", -1, "", 1, "el fichero de flash FILE no es un fichero normal"},
        Refused{"BadOption", long(MIB), ",erase-ms=soon", 2,
                "opcion no valida del receptor simulado: erase-ms=soon (se espera un numero decimal de milisegundos, "
                "hasta 3600000)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimBinary, APartOptionGivesANewFlashFileThePartsSize) {
    std::string fresh = dir.file("part.bin");
    RunResult r = run_flashbox({"--cable", "sim:" + fresh + ",part=mx29lv640eb"});
    EXPECT_EQ(r.status, 1) << "no console";
    EXPECT_EQ(file_bytes(fresh), std::vector<uint8_t>(8 * MIB, 0xFF));
}

TEST_F(SimBinary, AConsoleThatIsGoneStillWritesTheFlashBack) {
    std::string fresh = dir.file("new.bin");
    RunResult r = run_flashbox({"--cable", "sim:" + fresh});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_bytes(fresh), std::vector<uint8_t>(MIB, 0xFF)) << "created erased";
}

} // namespace
