// No output of a command for scripts may be one of its inputs or another
// of its outputs, whatever the spelling: the job is refused as a usage
// error before any file is created or truncated, and every file keeps its
// bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/temp_dir.h"
#include "tests/test_images.h"
#include "tests/test_words.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Names in a case: IMG the image, FLASH the simulated flash file, DIR/ the
// test's folder; a link or a second name made before the run, from the
// folder's own names to the one it leads to.
struct OverlappingFiles {
    const char *name;
    // An argument that is exactly IMG or FLASH, or that starts with DIR/, is turned into a real
    // path before the run; anything else is passed as it stands.
    std::vector<std::string> args;
    // The target is stored as written, so it is resolved from the link's own folder and need not
    // exist: {"sub", "."} makes DIR/sub/flash.bin another path to flash.bin.
    std::vector<std::pair<std::string, std::string>> symlinks; // link name, target
    // Here the second name must already exist, since a hard link is made to a file and not to a
    // path.
    std::vector<std::pair<std::string, std::string>> hard_links;
    // Part of the error message, which ties the refusal to the expected clash and not to some
    // other usage error.
    const char *said;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const OverlappingFiles &c, std::ostream *os) { *os << c.name; }

class OutputOverAnInput : public ::testing::TestWithParam<OverlappingFiles> {
  protected:
    // File name to contents. A symlink is recorded as the single byte 'L' and never followed,
    // because it may dangle (link.bin before new.bin exists) or lead to a folder (sub).
    std::map<std::string, Bytes> folder() const {
        std::map<std::string, Bytes> files;
        for (auto &e : std::filesystem::directory_iterator(dir.path()))
            files[e.path().filename().string()] =
                e.is_symlink() ? Bytes{'L'} : file_bytes(e.path().string());
        return files;
    }
    TempDir dir;
};

TEST_P(OutputOverAnInput, IsAUsageErrorThatTouchesNothing) {
    const OverlappingFiles &c = GetParam();
    ASSERT_TRUE(dir.ok());
    std::vector<uint16_t> words(0x100);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = test_words::image_word(i);
    // A well-formed image, 0x100 words making 0x200 bytes, so that the overlap is what there is to
    // refuse.
    write_bytes(dir.file("img.bin"), test_images::image_bytes(0xBFC20000, 0x200, words));
    Bytes flash(0x100000);
    // A pattern that varies from byte to byte, cut to 8 bits: byte 37 holds 259 - 256 = 3.
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = uint8_t(i * 7);
    write_bytes(dir.file("flash.bin"), flash);
    for (auto &[name, target] : c.symlinks) ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
    for (auto &[name, target] : c.hard_links)
        ASSERT_EQ(link(dir.file(target).c_str(), dir.file(name).c_str()), 0);
    // Taken once the links are in place, so they belong to the state that must survive.
    const std::map<std::string, Bytes> before = folder();

    std::vector<std::string> args = {"--cable", "sim:" + dir.file("flash.bin")};
    for (std::string a : c.args) {
        if (a == "IMG") a = dir.file("img.bin");
        else if (a == "FLASH") a = dir.file("flash.bin");
        else if (a.rfind("DIR/", 0) == 0) a = dir.path() + a.substr(3);
        args.push_back(a);
    }
    RunResult r = run_flashbox(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // A created file adds a key and a truncated one changes its value, so either breaks equality;
    // comparing inside EXPECT_TRUE keeps the megabyte of flash out of the failure text.
    EXPECT_TRUE(folder() == before) << "every file as it was, nothing created:\n" << r.err;
}

// In BackupAndTraceStillToBeMade neither output exists yet, so the clash has to be found from
// where link.bin leads.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputOverAnInput,
    ::testing::Values(
        OverlappingFiles{"TraceOverTheImage", {"--trace", "IMG", "program", "IMG"}, {}, {},
                         "la traza"},
        OverlappingFiles{"BackupOverTheImageSpelledOtherwise", {"program", "IMG", "--backup", "DIR/./img.bin"}, {}, {},
                         "la copia de --backup"},
        OverlappingFiles{"BackupThroughAHardLinkToTheImage", {"program", "IMG", "--backup", "DIR/otra.bin"}, {},
                         {{"otra.bin", "img.bin"}}, "es el mismo fichero que la imagen"},
        OverlappingFiles{"SvfOverTheImage", {"svf", "program", "IMG", "DIR/./img.bin"}, {}, {},
                         "la salida SVF"},
        OverlappingFiles{"SvfThroughALinkToTheImage", {"svf", "program", "IMG", "DIR/job.svf"},
                         {{"job.svf", "img.bin"}}, {}, "es el mismo fichero que la imagen"},
        OverlappingFiles{"BackupOverTheFlashFile", {"program", "IMG", "--backup", "DIR/sub/flash.bin"},
                         {{"sub", "."}}, {}, "es el mismo fichero que el fichero de la flash simulada"},
        OverlappingFiles{"ReadIntoTheFlashFile", {"read", "DIR/copia.bin"}, {{"copia.bin", "flash.bin"}}, {},
                         "la salida de read"},
        OverlappingFiles{"ReadIntoItsOwnTrace", {"--trace", "DIR/r.bin", "read", "DIR/./r.bin"}, {}, {},
                         "es el mismo fichero que la salida de read"},
        OverlappingFiles{"BackupAndTraceStillToBeMade", {"--trace", "DIR/new.bin", "program", "IMG", "--backup",
                                                          "DIR/link.bin"},
                         {{"link.bin", "new.bin"}}, {}, "es el mismo fichero que la copia de --backup"},
        OverlappingFiles{"VerifyTracedOverItsImage", {"--trace", "DIR/./img.bin", "verify", "IMG"}, {}, {},
                         "es el mismo fichero que la imagen"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
