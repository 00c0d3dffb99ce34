// A machine with only cmake and a C++ compiler: the README's first command
// builds flashbox alone, which runs against the simulated receiver; the
// whole build gives both programs and the fuzz targets, leaves the tests and
// benchmarks out with one line each,
// the test command refuses to pass without a suite, and the install puts the
// programs, the OpenOCD configurations and the manual in place.
//
// The source tree is copied and built from scratch with GoogleTest and
// Google Benchmark hidden from CMake; it takes a plain build's time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/terminal_session.h"

namespace {

namespace fs = std::filesystem;
using namespace terminal_session;

const std::string CMAKE = FLASHBOX_CMAKE_COMMAND;
const std::string CTEST = (fs::path(FLASHBOX_CMAKE_COMMAND).parent_path() / "ctest").string();
constexpr int BUILD_PATIENCE_MS = 240000;

// The tree as a fresh checkout has it: no build folders, no git metadata.
void copy_source_tree(const fs::path &from, const fs::path &to) {
    fs::create_directories(to);
    for (const auto &entry : fs::directory_iterator(from)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("build", 0) == 0 || name.rfind(".git", 0) == 0) continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

int lines_containing(const std::string &text, const std::string &needle) {
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

bool is_executable(const fs::path &path) { return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0; }

std::vector<std::string> fuzz_targets(const fs::path &source) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(source / "fuzz")) {
        std::string stem = entry.path().stem().string();
        if (entry.path().extension() == ".cpp" && stem.size() > 5 && stem.ends_with("_fuzz")) names.push_back(stem);
    }
    return names;
}

std::vector<std::string> openocd_configs(const fs::path &source) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(source / "openocd"))
        if (entry.path().extension() == ".cfg") names.push_back(entry.path().filename().string());
    return names;
}

TEST(FreshMachine, BuildsRunsAndInstallsWithoutTheTestLibraries) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the plain build checks the build itself; sanitizer flags do not change it";
#endif
    TerminalSession s;
    ASSERT_TRUE(s.dir.ok());
    const fs::path src = s.file("src");
    copy_source_tree(FLASHBOX_SOURCE_DIR, src);

    RunResult configure = run_program({CMAKE, "--preset", "default", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                       "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                                       "-DCMAKE_CXX_COMPILER=" FLASHBOX_CXX_COMPILER},
                                      src, BUILD_PATIENCE_MS);
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    EXPECT_EQ(lines_containing(configure.out, "GoogleTest not found"), 1) << configure.out;
    EXPECT_EQ(lines_containing(configure.out, "Google Benchmark not found"), 1) << configure.out;

    // The README's first command: only what it runs, then the menu on a
    // terminal against the simulated receiver.
    RunResult first = run_program({CMAKE, "--build", "--preset", "default", "--target", "flashbox", "-j", "3"}, src,
                                  BUILD_PATIENCE_MS);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_TRUE(is_executable(src / "build/flashbox"));
    EXPECT_FALSE(fs::exists(src / "build/receiver-sim")) << "built only what it runs";
    for (const std::string &target : fuzz_targets(src)) EXPECT_FALSE(fs::exists(src / "build" / target)) << target;
    s.program = (src / "build/flashbox").string();
    s.start();
    s.key_after(BANNER + MENU, '0');
    s.key_after(FAREWELL, 'x');
    EXPECT_EQ(s.finish(), 0) << s.screen;
    EXPECT_EQ(fs::file_size(s.flash), 0x100000u);

    RunResult build = run_program({CMAKE, "--build", "--preset", "default", "-j", "3"}, src, BUILD_PATIENCE_MS);
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    EXPECT_TRUE(is_executable(src / "build/flashbox"));
    EXPECT_TRUE(is_executable(src / "build/receiver-sim"));
    for (const std::string &target : fuzz_targets(src)) EXPECT_TRUE(is_executable(src / "build" / target)) << target;
    EXPECT_FALSE(fs::exists(src / "build/flashbox_tests"));
    EXPECT_FALSE(fs::exists(src / "build/flashbox_bench"));

    // The README's test command must not pass for want of a suite.
    RunResult test = run_program({CTEST, "--preset", "default"}, src, BUILD_PATIENCE_MS);
    EXPECT_NE(test.status, 0) << test.out;
    EXPECT_NE((test.out + test.err).find("No tests were found"), std::string::npos) << test.out << test.err;

    const fs::path prefix = s.file("prefix");
    RunResult install = run_program({CMAKE, "--install", "build", "--prefix", prefix.string()}, src, BUILD_PATIENCE_MS);
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(is_executable(prefix / "bin/flashbox"));
    EXPECT_TRUE(is_executable(prefix / "libexec/flashbox/receiver-sim"));
    for (const char *page : {"flashbox.1", "receiver-sim.1"})
        EXPECT_EQ(file_bytes(prefix / "share/man/man1" / page), file_bytes(src / "doc" / page)) << page;
    std::vector<std::string> configs = openocd_configs(src);
    EXPECT_FALSE(configs.empty());
    for (const std::string &name : configs)
        EXPECT_EQ(file_bytes(prefix / "share/flashbox/openocd" / name), file_bytes(src / "openocd" / name)) << name;
    RunResult version = run_program({(prefix / "bin/flashbox").string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("flashbox ", 0), 0u) << version.out;
}

} // namespace
