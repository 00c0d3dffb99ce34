// The lock a flashbox holds on the server it drives: one holder at a time,
// its file gone when it lets go, and a name that can only ever be a plain
// file of /tmp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/server_lock.h"
#include "tests/temp_dir.h"

namespace {

// A name of this test process, so that runs side by side never meet.
std::string own_name(const std::string &what) { return "test-" + std::to_string(getpid()) + "-" + what; }

TEST(ServerLock, OneHolderAtATimeAndTheFileGoesWithTheLastOne) {
    const std::string name = own_name("held");
    ServerLock first, second;
    std::string why;
    ASSERT_EQ(server_lock_take(&first, name, &why), LockOutcome::TAKEN) << why;
    struct stat st{};
    ASSERT_EQ(stat(server_lock_path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "every user's flashbox can open it";
    EXPECT_EQ(server_lock_take(&second, name, &why), LockOutcome::IN_USE);
    server_lock_release(&first);
    EXPECT_FALSE(file_exists(server_lock_path(name)));
    ASSERT_EQ(server_lock_take(&second, name, &why), LockOutcome::TAKEN) << why;
    server_lock_release(&second);
    server_lock_release(&second); // nothing held: nothing done
    EXPECT_FALSE(file_exists(server_lock_path(name)));
}

struct NameCase {
    const char *name;
    std::string lock_name;
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class ServerLockName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ServerLockName, ThatIsNotAPlainFileNameIsRefused) {
    ServerLock lock;
    std::string why;
    EXPECT_EQ(server_lock_take(&lock, GetParam().lock_name, &why), LockOutcome::FAILED);
    EXPECT_EQ(why, "argumento no valido");
    EXPECT_EQ(lock.fd, -1);
}

INSTANTIATE_TEST_SUITE_P(Names, ServerLockName,
                         ::testing::Values(NameCase{"Empty", ""}, NameCase{"Dot", "."}, NameCase{"DotDot", ".."},
                                           NameCase{"ASlash", "a/b"}, NameCase{"UpAndOut", "../../etc/passwd"},
                                           NameCase{"ABlank", "a b"}, NameCase{"ALineEnd", "a\nb"},
                                           NameCase{"TooLong", std::string(65, 'a')}),
                         [](const auto &info) { return std::string(info.param.name); });

// What stands at the lock's path and is no regular file is refused, not
// followed or waited on.
TEST(ServerLock, ALinkOrAFifoInItsPlaceIsRefused) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir.file("target");
    for (const std::string kind : {"link", "fifo"}) {
        const std::string name = own_name(kind);
        const std::string path = server_lock_path(name);
        ASSERT_EQ(kind == "link" ? symlink(target.c_str(), path.c_str()) : mkfifo(path.c_str(), 0600), 0) << path;
        ServerLock lock;
        std::string why;
        EXPECT_EQ(server_lock_take(&lock, name, &why), LockOutcome::FAILED) << kind;
        EXPECT_EQ(why, "operacion no permitida") << kind;
        EXPECT_FALSE(file_exists(target)) << "no file made through the link";
        std::remove(path.c_str());
    }
}

} // namespace
