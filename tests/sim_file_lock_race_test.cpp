// A flashbox that ends while a second one opens the same flash file: the
// first replaces the file (write-back by rename) and lets go of its lock
// between the second one's open and its lock. The second must then work on
// the new file, not on the replaced one it happened to open: that copy is
// stale, and its own write-back would undo the first one's work.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "sim/receiver.h"

namespace {

// Runs once, just before the next flock of this process.
void (*before_next_lock)() = nullptr;
Receiver *ending = nullptr;

} // namespace

// The process's flock, with a moment put in front of it where another
// program can act.
extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    if (void (*hook)() = before_next_lock) {
        before_next_lock = nullptr;
        hook();
    }
    return real(fd, operation);
}

namespace {

TEST(FlashFileLockRace, AFileReplacedBeforeTheLockIsOpenedAgain) {
    std::string dir = ::testing::TempDir() + "flashbox-race-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/flash.bin";
    std::string error;
    {
        Receiver first;
        ASSERT_EQ(first.open(path, "", &error), 0) << error;
        first.flash().array()[0] = 0x1234;
        ending = &first;
        before_next_lock = [] { ending->finish(); };
        Receiver second;
        ASSERT_EQ(second.open(path, "", &error), 0) << error;
        EXPECT_EQ(before_next_lock, nullptr) << "the first one ended in the middle";
        EXPECT_EQ(second.flash().array()[0], 0x1234) << "the second one sees what the first one wrote back";
        second.finish();
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
}

} // namespace
