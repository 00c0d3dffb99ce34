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

#include "host/server_lock.h"
#include "sim/receiver.h"

namespace {

// Runs once, just before the next flock of this process.
void (*before_next_lock)() = nullptr;
Receiver *ending = nullptr;
ServerLock *letting_go = nullptr;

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

// The same race on a server's lock: its holder lets go (and removes the
// file) between the next one's open and its lock. The next one must lock
// the file that is there then, or a third flashbox would be let in too.
TEST(ServerLockRace, ALockFileRemovedBeforeTheLockIsOpenedAgain) {
    const std::string name = "test-" + std::to_string(getpid()) + "-race";
    ServerLock first, second, third;
    std::string why;
    ASSERT_EQ(server_lock_take(&first, name, &why), LockOutcome::TAKEN) << why;
    letting_go = &first;
    before_next_lock = [] { server_lock_release(letting_go); };
    ASSERT_EQ(server_lock_take(&second, name, &why), LockOutcome::TAKEN) << why;
    EXPECT_EQ(before_next_lock, nullptr) << "the first one let go in the middle";
    EXPECT_EQ(server_lock_take(&third, name, &why), LockOutcome::IN_USE) << "the second one holds the lock";
    server_lock_release(&third);
    server_lock_release(&second);
}

} // namespace
