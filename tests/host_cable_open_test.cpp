// Cables that cannot be opened: each says why in one line that names the
// device, and leaves the port as it was. No test here ever reaches a real
// parallel port: the ppdev nodes made here have a minor number no port can
// have, and direct I/O is only ever seen through its message.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cable/cable.h"
#include "cable/cable_failure.h"
#include "cable/port.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

constexpr unsigned PPDEV_MAJOR = 99;
constexpr unsigned NO_SUCH_PORT_MINOR = 200; // ppdev knows minors 0 to 15 only

// One line, plain ASCII, naming the device, with the cause in it.
void expect_one_line(const std::string &text, const std::string &device, const std::string &cause) {
    EXPECT_EQ(text.rfind("flashbox: " + device + ": ", 0), 0u) << text;
    EXPECT_NE(text.find(cause), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << text;
}

class PpdevOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/flashbox-ppdev-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        chmod(dir.c_str(), 0755);
        install_null_port();
    }
    void TearDown() override {
        for (const auto &p : made) unlink(p.c_str());
        rmdir(dir.c_str());
    }
    std::string path(const char *name) {
        made.push_back(dir + "/" + name);
        return made.back();
    }
    // A ppdev node that can never be a port; false when nodes cannot be made here.
    bool make_node(const std::string &p, mode_t mode, gid_t gid) {
        if (mknod(p.c_str(), S_IFCHR | mode, makedev(PPDEV_MAJOR, NO_SUCH_PORT_MINOR)) != 0) return false;
        return chown(p.c_str(), 0, gid) == 0 && chmod(p.c_str(), mode) == 0;
    }
    std::string dir;
    std::vector<std::string> made;
};

struct NotACable {
    const char *name;
    const char *cause;
};

void PrintTo(const NotACable &c, std::ostream *os) { *os << c.name; }

class PpdevNotACable : public PpdevOpen, public ::testing::WithParamInterface<NotACable> {};

TEST_P(PpdevNotACable, SaysWhyInOneLine) {
    std::string name = GetParam().name;
    std::string device;
    if (name == "missing") device = dir + "/parport9";
    if (name == "null") device = "/dev/null";
    if (name == "directory") device = dir;
    if (name == "regular_file") {
        device = path("image.bin");
        close(open(device.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    if (name == "fifo") { // opening it would block for ever
        device = path("fifo");
        ASSERT_EQ(mkfifo(device.c_str(), 0644), 0);
    }
    if (name == "no_port_behind_node") {
        device = path("parport200");
        if (!make_node(device, 0660, 0)) GTEST_SKIP() << "device nodes cannot be made here";
    }
    PortBackend before = port;
    std::string error;
    EXPECT_EQ(open_ppdev_cable(device, &error), 1);
    expect_one_line(error, device, GetParam().cause);
    EXPECT_EQ(port.write_data, before.write_data) << "the port stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Cases, PpdevNotACable,
                         ::testing::Values(NotACable{"missing", "no existe"},
                                           NotACable{"null", "no es un puerto paralelo"},
                                           NotACable{"directory", "no es un puerto paralelo"},
                                           NotACable{"regular_file", "no es un puerto paralelo"},
                                           NotACable{"fifo", "no es un puerto paralelo"},
                                           NotACable{"no_port_behind_node", "no hay ningun puerto paralelo"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PpdevOpen, PermissionDeniedNamesTheDevicesGroup) {
    // A user outside the node's group, as on a desktop where the user was
    // never added to lp.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the node and change user";
    const group *lp = getgrnam("lp");
    gid_t gid = lp ? lp->gr_gid : 7;
    std::string group_name = lp ? lp->gr_name : "7";
    std::string device = path("parport0");
    if (!make_node(device, 0660, gid)) GTEST_SKIP() << "device nodes cannot be made here";
    int out = -1;
    pid_t pid = fork_in_session(nullptr, false, &out, [device] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 125;
        std::string error;
        int status = open_ppdev_cable(device, &error);
        std::printf("%s", error.c_str());
        return status;
    });
    std::string error = drain(out);
    close(out);
    EXPECT_EQ(wait_child(pid), 1);
    expect_one_line(error, device, "permiso denegado");
    EXPECT_NE(error.find("grupo " + group_name), std::string::npos) << error;
}

struct FailureLine {
    const char *name;
    std::string text;
    std::string device;
    std::vector<std::string> causes;
};

void PrintTo(const FailureLine &c, std::ostream *os) { *os << c.name; }

class CableFailureLine : public ::testing::TestWithParam<FailureLine> {};

// The lines no test machine can provoke safely: direct I/O is never opened
// in a test (it would reach a real port when it succeeds), and ppdev's busy
// and shared ports need a real port in use.
TEST_P(CableFailureLine, NamesTheDeviceAndTheCause) {
    const FailureLine &c = GetParam();
    for (const auto &cause : c.causes) expect_one_line(c.text, c.device, cause);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CableFailureLine,
    ::testing::Values(
        FailureLine{"direct_eperm", direct_failure_text(0x378, DirectFailure::PERMISSION, "EPERM"), "puerto 0x378",
                    {"permiso denegado", "root", "CAP_SYS_RAWIO"}},
        FailureLine{"direct_enosys", direct_failure_text(0x3BC, DirectFailure::UNAVAILABLE, "ENOSYS"),
                    "puerto 0x3BC", {"no esta disponible", "maquina virtual"}},
        FailureLine{"direct_not_x86", direct_failure_text(0x278, DirectFailure::NOT_X86, ""), "puerto 0x278",
                    {"x86"}},
        FailureLine{"direct_other", direct_failure_text(0xD010, DirectFailure::OTHER, errno_name(EINVAL)),
                    "puerto 0xD010", {"EINVAL"}},
        FailureLine{"ppdev_busy", ppdev_failure_text("/dev/parport0", PpdevFailure::BUSY, ""), "/dev/parport0",
                    {"ocupado"}},
        FailureLine{"ppdev_shared_by_lp", ppdev_failure_text("/dev/parport0", PpdevFailure::SHARED, "lp0"),
                    "/dev/parport0", {"lp0", "comparte el puerto"}},
        FailureLine{"ppdev_shared_unknown", ppdev_failure_text("/dev/parport1", PpdevFailure::SHARED, ""),
                    "/dev/parport1", {"normalmente lp"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
