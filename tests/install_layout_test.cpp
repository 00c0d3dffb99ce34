// What cmake --install puts where, from this build: flashbox on the PATH,
// receiver-sim (a test bench) off it, the bash completion where
// bash-completion looks, and the udev rule that opens every adapter the
// ftdi layouts name to the user at the seat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "adapters/ftdi_layouts.h"
#include "tests/program_run.h"
#include "tests/support/file_text.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string SOURCE = FLASHBOX_SOURCE_DIR;
const std::string RULE = SOURCE + "/install/70-flashbox.rules";

bool is_executable(const fs::path &path) { return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0; }

TEST(InstallLayout, PutsEachFileWhereItsUsersLook) {
    TempDir dir;
    const fs::path prefix = dir.file("prefix");
    RunResult install = run_program({FLASHBOX_CMAKE_COMMAND, "--install", FLASHBOX_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(is_executable(prefix / "bin/flashbox"));
    EXPECT_FALSE(fs::exists(prefix / "bin/receiver-sim")) << "a test bench stays off the PATH";
    EXPECT_TRUE(is_executable(prefix / "libexec/flashbox/receiver-sim"));
    EXPECT_EQ(read_file(prefix / "share/bash-completion/completions/flashbox"),
              read_file(SOURCE + "/install/flashbox-completion.bash"));
    EXPECT_EQ(read_file(prefix / "lib/udev/rules.d/70-flashbox.rules"), read_file(RULE));
}

// One rule line per USB identity: "ATTRS{idVendor}==..., ATTRS{idProduct}==..."
// with the seat's tag.
TEST(InstallLayout, TheUdevRuleOpensEveryLayoutsAdapterToTheSeat) {
    std::string rule = read_file(RULE);
    ASSERT_FALSE(rule.empty());
    for (int i = 0; i < FTDI_LAYOUT_COUNT; ++i) {
        const FtdiLayout &l = FTDI_LAYOUTS[i];
        char id[96];
        std::snprintf(id, sizeof id, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\",", l.vid, l.pid);
        std::istringstream lines(rule);
        bool found = false;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(id, 0) == 0) {
                found = true;
                EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
                EXPECT_NE(line.find("GROUP=\"plugdev\""), std::string::npos) << line;
            }
        EXPECT_TRUE(found) << l.name << ": no rule line for " << id;
    }
    // The lines are reached only for USB devices being added.
    EXPECT_NE(rule.find("SUBSYSTEM!=\"usb\", GOTO=\"flashbox_rules_end\""), std::string::npos);
    EXPECT_NE(rule.find("LABEL=\"flashbox_rules_end\""), std::string::npos);
}

} // namespace
