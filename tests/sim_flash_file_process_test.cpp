// The simulated flash file as the flashbox binary meets it: whatever would
// make its write-back fail is found before the banner, a write-back that
// fails at the end is a failed end, a link planted beside the file is never
// followed, the file keeps its permissions and owner, and files that are no
// flash file are refused without waiting.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/support/folder_entries.h"
#include "tests/temp_dir.h"
#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr size_t MIB = 0x100000;
constexpr unsigned NOBODY = 65534;

struct Finished {
    int status = -1;
    std::string output; // standard output and error together
};

// flashbox run in folder with no terminal and standard input from
// /dev/null; prepare runs in the child just before the program starts.
Finished run_in(const std::string &folder, const std::vector<std::string> &args,
                const std::function<void()> &prepare = [] {}, const std::string &binary = FLASHBOX_BINARY) {
    std::vector<std::string> owned{binary};
    owned.insert(owned.end(), args.begin(), args.end());
    int out_fd = -1;
    pid_t pid = fork_in_session(nullptr, false, &out_fd, [&]() -> int {
        if (chdir(folder.c_str()) != 0) return 126;
        prepare();
        std::vector<char *> argv;
        for (auto &a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
    Finished f;
    f.output = drain(out_fd, 20000);
    close(out_fd);
    f.status = wait_child(pid, 20000);
    return f;
}

// Menu key 0 and a key at the farewell: the end that reports success.
void end_at_key_zero(TerminalSession &s) {
    s.key_after(MENU, '0');
    s.key_after(FAREWELL, 'x');
}

// Sector 3 erased by menu key 5, back at the menu.
void erase_sector_3(TerminalSession &s) {
    s.key_after(BANNER + MENU, '5');
    s.line_after("\nNumero del sector de 0 a 15 : ", "3");
}

enum class Obstacle { name_too_long, disk_full, folder_not_writable };

struct Unsaveable {
    Obstacle obstacle;
    const char *cause;
    const char *name;
};

class AWriteBackThatCannotSucceed : public ::testing::TestWithParam<Unsaveable> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempDir dir;
};

TEST_P(AWriteBackThatCannotSucceed, IsFoundBeforeTheBanner) {
    std::string folder = dir.path();
    std::string name = "flash.bin";
    std::function<void()> prepare = [] {};
    std::string binary = FLASHBOX_BINARY;
    Bytes former = flash_bytes(former_word);
    switch (GetParam().obstacle) {
    case Obstacle::name_too_long:
        // The file's own name fits; the temporary one beside it would not.
        name = std::string(250, 'n');
        break;
    case Obstacle::disk_full:
        write_bytes(dir.file(name), former);
        prepare = [] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{MIB / 2, MIB / 2};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        break;
    case Obstacle::folder_not_writable:
        folder = dir.file("ro");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        write_bytes(folder + "/" + name, former);
        if (geteuid() == 0) {
            // root writes everywhere: the run is nobody's. nobody may not
            // enter wherever the checkout lies: a copy of the binary in the
            // temporary folder is one that nobody can run.
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            binary = dir.file("flashbox");
            std::filesystem::copy_file(FLASHBOX_BINARY, binary);
            ASSERT_EQ(chmod(binary.c_str(), 0755), 0);
            ASSERT_EQ(chown(folder.c_str(), NOBODY, NOBODY), 0);
            ASSERT_EQ(chown((folder + "/" + name).c_str(), NOBODY, NOBODY), 0);
            prepare = [] {
                if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(124);
            };
        }
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        break;
    }
    Finished f = run_in(folder, {"--cable", "sim:" + name}, prepare, binary);
    EXPECT_EQ(f.status, 1) << f.output;
    EXPECT_EQ(f.output, "flashbox: no se podra guardar la flash en la carpeta de " + name + ": " + GetParam().cause + "\n");
    if (GetParam().obstacle == Obstacle::name_too_long) {
        EXPECT_EQ(entries_of(folder), std::vector<std::string>{}) << "nothing made for a run that never began";
    } else {
        EXPECT_EQ(entries_of(folder), std::vector<std::string>{name}) << "no temporary file left";
        EXPECT_EQ(file_bytes(folder + "/" + name), former);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, AWriteBackThatCannotSucceed,
    ::testing::Values(Unsaveable{Obstacle::name_too_long, "nombre de fichero demasiado largo", "NameTooLong"},
                      Unsaveable{Obstacle::disk_full, "fichero demasiado grande", "NoRoomForTheMegabyte"},
                      Unsaveable{Obstacle::folder_not_writable, "permiso denegado", "FolderNotWritable"}),
    [](const auto &info) { return std::string(info.param.name); });

// The longest names whose temporary name still fits are written back.
TEST(SimFlashFileNames, ANameOf246CharactersIsWrittenBack) {
    TerminalSession s;
    std::string name(246, 'n');
    write_bytes(s.file(name), flash_bytes(former_word));
    s.start_with({"--cable", "sim:" + name});
    erase_sector_3(s);
    end_at_key_zero(s);
    EXPECT_EQ(s.finish(), 0) << s.screen;
    EXPECT_THAT(s.screen, Not(HasSubstr("no se pudo guardar")));
    Bytes flash = file_bytes(s.file(name));
    ASSERT_EQ(flash.size(), MIB);
    EXPECT_EQ(word_at(flash, 3 * SECTOR_WORDS), 0xFFFF) << "the erase was saved";
    EXPECT_EQ(word_at(flash, 2 * SECTOR_WORDS), former_word(2 * SECTOR_WORDS));
    EXPECT_EQ(s.folder_entries(), std::vector<std::string>{name});
}

// Something that turns up at the flash file's name during the run: the
// write-back cannot rename over it, and the end says so in its status.
TEST(SimFlashFileAtTheEnd, AFailedWriteBackEndsWithStatusOne) {
    TerminalSession s;
    s.start();
    ASSERT_TRUE(s.await(BANNER + MENU));
    ASSERT_EQ(unlink(s.flash.c_str()), 0);
    ASSERT_EQ(mkdir(s.flash.c_str(), 0755), 0);
    write_bytes(s.flash + "/inside", {1});
    s.key_after("", '0');
    s.key_after(FAREWELL, 'x');
    EXPECT_EQ(s.finish(), 1) << s.screen;
    EXPECT_THAT(s.screen, HasSubstr(on_terminal("flashbox: no se pudo guardar la flash simulada en flash.bin: es una "
                                                "carpeta\n")));
    EXPECT_EQ(s.folder_entries(), std::vector<std::string>{"flash.bin"}) << "no temporary file left";
}

// The names a write-back once used beside the flash file, linked to a file
// that must not be touched: the write-back makes its own file, never through
// a link, and the flash file stays a plain file.
TEST(SimFlashFileTemporaryName, ALinkPlantedBesideTheFileIsNeverFollowed) {
    TempDir dir;
    const std::string victim = dir.file("precious.txt");
    write_bytes(victim, {'k', 'e', 'e', 'p'});
    Finished f = run_in(dir.path(), {"--cable", "sim:flash.bin"}, [&] {
        // The program keeps this process's number.
        std::string pid = std::to_string(getpid());
        for (const std::string &name : std::vector<std::string>{"flash.bin." + pid + ".tmp", ".flash.bin." + pid + ".tmp",
                                                                "flash.bin.tmp", "flash.bin~"})
            if (symlink(victim.c_str(), name.c_str()) != 0) _exit(123);
    });
    EXPECT_EQ(f.status, 1) << "the console is gone: " << f.output;
    EXPECT_THAT(f.output, Not(HasSubstr("no se pudo guardar")));
    EXPECT_EQ(file_bytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st{};
    ASSERT_EQ(lstat(dir.file("flash.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the flash file is no link";
    EXPECT_EQ(file_bytes(dir.file("flash.bin")), Bytes(MIB, 0xFF));
    EXPECT_EQ(entries_of(dir.path()).size(), 6u) << "the links stay, nothing else was added";
}

// While the menu runs, the write-back's file is already there, whole and
// dressed as the flash file; after the end the flash file is still so.
TEST(SimFlashFileWriteBack, KeepsThePermissionsAndTheOwner) {
    TerminalSession s;
    write_bytes(s.flash, flash_bytes(former_word));
    ASSERT_EQ(chmod(s.flash.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    const unsigned owner = root ? 4321 : geteuid(), group = root ? 4322 : getegid();
    if (root) {
        ASSERT_EQ(chown(s.flash.c_str(), owner, group), 0);
    }
    s.start();
    ASSERT_TRUE(s.await(BANNER + MENU));
    std::vector<std::string> during = s.folder_entries();
    ASSERT_EQ(during.size(), 2u) << "the flash file and the one its write-back goes to";
    std::string temporary = during[0] == "flash.bin" ? during[1] : during[0];
    struct stat st{};
    ASSERT_EQ(lstat(s.file(temporary).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_GE(uint64_t(st.st_blocks) * 512, MIB) << "the megabyte is given to it at start-up";
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    s.key_after("", '0');
    s.key_after(FAREWELL, 'x');
    EXPECT_EQ(s.finish(), 0) << s.screen;
    ASSERT_EQ(lstat(s.flash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(s.folder_entries(), std::vector<std::string>{"flash.bin"});
}

// Files that cannot serve as the flash: refused before the banner, at once,
// and left as they were.
enum class Unfit { read_only, fifo };

struct Refusal {
    Unfit kind;
    const char *message; // after "flashbox: el fichero de flash flash.bin "
    const char *name;
};

class AnUnfitFlashFile : public ::testing::TestWithParam<Refusal> {};

TEST_P(AnUnfitFlashFile, IsRefusedBeforeTheBanner) {
    TempDir dir;
    std::string flash = dir.file("flash.bin");
    Bytes former = flash_bytes(former_word);
    if (GetParam().kind == Unfit::read_only) {
        write_bytes(flash, former);
        ASSERT_EQ(chmod(flash.c_str(), 0444), 0);
    } else {
        ASSERT_EQ(mkfifo(flash.c_str(), 0644), 0);
    }
    Finished f = run_in(dir.path(), {"--cable", "sim:flash.bin"});
    EXPECT_EQ(f.status, 1) << "ended by itself, without waiting for a writer";
    EXPECT_EQ(f.output, std::string("flashbox: el fichero de flash flash.bin ") + GetParam().message + "\n");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"flash.bin"});
    if (GetParam().kind == Unfit::read_only) {
        EXPECT_EQ(file_bytes(flash), former);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, AnUnfitFlashFile,
    ::testing::Values(Refusal{Unfit::read_only, "no se puede escribir: permiso denegado", "ReadOnly"},
                      Refusal{Unfit::fifo, "no es un fichero normal", "Fifo"}),
    [](const auto &info) { return std::string(info.param.name); });

// A run that ended right after making its flash file, or two runs that
// started together on a missing one, leave it empty: the next run takes it
// as the new, erased flash it was going to be.
TEST(SimFlashFileEmpty, IsANewErasedFlash) {
    TempDir dir;
    write_bytes(dir.file("flash.bin"), {});
    Finished f = run_in(dir.path(), {"--cable", "sim:flash.bin"});
    EXPECT_EQ(f.status, 1) << "the console is gone: " << f.output;
    EXPECT_THAT(f.output, HasSubstr("Quenvar-Flashbox")) << "it ran";
    EXPECT_THAT(f.output, Not(HasSubstr("bytes, debe tener")));
    EXPECT_EQ(file_bytes(dir.file("flash.bin")), Bytes(MIB, 0xFF));
}

} // namespace
