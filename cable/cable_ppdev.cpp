// The cable through Linux ppdev: the kernel's parport driver does the port
// accesses, so no root is needed, only read and write access to the device
// node (usually the group lp).
#include "cable/cable.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include "cable/cable_failure.h"
#include "cable/port.h"
#include "host/program_end.h"

namespace {

// PPCLAIM sleeps while another program holds the port; give up after this.
constexpr int CLAIM_WAIT_S = 3;

int ppdev_fd = -1;

// The per-cycle path: one ioctl each, errors taken as success like the
// direct port accesses they stand for.
void ppdev_write(void *ctx, uint8_t value) {
    unsigned char byte = value;
    ioctl(*static_cast<int *>(ctx), PPWDATA, &byte);
}

uint8_t ppdev_read(void *ctx) {
    unsigned char byte = 0;
    ioctl(*static_cast<int *>(ctx), PPRSTATUS, &byte);
    return byte;
}

// Runs at every program end, also from a signal handler: ioctl and close
// are async-signal-safe. Releasing hands the port back to other users.
void release_ppdev(void *) {
    if (ppdev_fd < 0) return;
    ioctl(ppdev_fd, PPRELEASE);
    close(ppdev_fd);
    ppdev_fd = -1;
}

volatile sig_atomic_t claim_timed_out = 0;

void on_claim_alarm(int) { claim_timed_out = 1; }

// PPCLAIM, bounded. The timer repeats after its first expiry, so an alarm
// that lands just before the ioctl goes to sleep is followed by another one.
int claim_with_timeout(int fd) {
    struct sigaction alarm_action{}, old_action{};
    alarm_action.sa_handler = on_claim_alarm;
    sigemptyset(&alarm_action.sa_mask);
    alarm_action.sa_flags = 0; // no SA_RESTART: the ioctl must return EINTR
    sigaction(SIGALRM, &alarm_action, &old_action);
    itimerval timer{};
    timer.it_value.tv_sec = CLAIM_WAIT_S;
    timer.it_interval.tv_usec = 200000;
    claim_timed_out = 0;
    setitimer(ITIMER_REAL, &timer, nullptr);
    int err = 0;
    while (ioctl(fd, PPCLAIM) != 0) {
        err = errno;
        if (err == EINTR && !claim_timed_out) continue;
        break;
    }
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_action, nullptr);
    return err == EINTR ? ETIMEDOUT : err;
}

std::string group_name(gid_t gid) {
    if (const group *g = getgrgid(gid)) return g->gr_name;
    return std::to_string(gid);
}

// The drivers registered on parallel port number, as the kernel lists them
// under /proc/sys/dev/parport/parportN/devices (besides "active").
bool port_sharers(unsigned number, std::string *names) {
    std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(number);
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0) return false;
    if (DIR *d = opendir((dir + "/devices").c_str())) {
        while (const dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "active") continue;
            if (!names->empty()) *names += ", ";
            *names += name;
        }
        closedir(d);
    }
    return true;
}

int fail(std::string *error, const std::string &device, PpdevFailure why, const std::string &detail = "") {
    *error = ppdev_failure_text(device, why, detail);
    return EXIT_STATUS_FAILURE;
}

} // namespace

int open_ppdev_cable(const std::string &device, std::string *error) {
    struct stat st{};
    if (stat(device.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail(error, device, PpdevFailure::MISSING);
        if (errno == EACCES) return fail(error, device, PpdevFailure::PERMISSION, "lp");
        return fail(error, device, PpdevFailure::OTHER, errno_name(errno));
    }
    // Refused before open: opening a FIFO would block, a terminal would hang up.
    if (!S_ISCHR(st.st_mode)) return fail(error, device, PpdevFailure::NOT_PARPORT);

    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case EACCES:
        case EPERM: return fail(error, device, PpdevFailure::PERMISSION, group_name(st.st_gid));
        case ENXIO:
        case ENODEV: return fail(error, device, PpdevFailure::NO_PORT);
        case ENOENT: return fail(error, device, PpdevFailure::MISSING);
        default: return fail(error, device, PpdevFailure::OTHER, errno_name(errno));
        }
    }
    // Exclusive: no printer driver may put its strobes between our cycles.
    if (ioctl(fd, PPEXCL) != 0) {
        int err = errno;
        close(fd);
        if (err == ENOTTY || err == EINVAL) return fail(error, device, PpdevFailure::NOT_PARPORT);
        return fail(error, device, PpdevFailure::OTHER, errno_name(err));
    }
    int err = claim_with_timeout(fd);
    if (err != 0) {
        close(fd);
        if (err == ETIMEDOUT) return fail(error, device, PpdevFailure::BUSY);
        if (err == ENXIO) {
            // The port number is the device's minor number.
            std::string sharers;
            if (!port_sharers(minor(st.st_rdev), &sharers)) return fail(error, device, PpdevFailure::NO_PORT);
            // Registered through ppdev itself: another program, not a driver.
            if (sharers.rfind("ppdev", 0) == 0 && sharers.find(", ") == std::string::npos)
                return fail(error, device, PpdevFailure::BUSY);
            return fail(error, device, PpdevFailure::SHARED, sharers);
        }
        return fail(error, device, PpdevFailure::OTHER, errno_name(err));
    }
    // Data lines as outputs, whatever a previous program left.
    int forward = 0;
    ioctl(fd, PPDATADIR, &forward);

    ppdev_fd = fd;
    at_program_end(release_ppdev, nullptr);
    port = PortBackend{ppdev_write, ppdev_read, &ppdev_fd};
    return 0;
}
