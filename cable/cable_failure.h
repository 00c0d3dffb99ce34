#pragma once
#include <string>

// Why a cable backend could not be opened, and the one line that tells the
// user. Kept apart from the system calls so that every line can be checked
// without a parallel port (and without root).

enum class PpdevFailure {
    MISSING,      // no such device node
    PERMISSION,   // the node is there but this user may not open it
    NOT_PARPORT,  // not a ppdev node (a file, a terminal, /dev/null ...)
    NO_PORT,      // a ppdev node with no parallel port behind it
    SHARED,       // exclusive access refused: another driver holds the port
    BUSY,         // another program kept the port claimed
    OTHER,        // anything else; detail names the error
};

// detail: for PERMISSION the device's group, for SHARED the drivers that
// share the port (empty when unknown), for OTHER the error's name.
std::string ppdev_failure_text(const std::string &device, PpdevFailure why, const std::string &detail);

enum class DirectFailure {
    PERMISSION,  // ioperm: EPERM, needs root or CAP_SYS_RAWIO
    UNAVAILABLE, // ioperm: ENOSYS, e.g. in a virtual machine or a sandbox
    NOT_X86,     // no I/O port instructions on this machine
    OTHER,       // detail names the error
};

std::string direct_failure_text(unsigned base, DirectFailure why, const std::string &detail);

// errno as its symbolic name ("EIO"), or its number when it has none. Not a
// cause in words (that is host/errno_text): the ppdev and ioperm failures it
// names are the driver's unexpected answers, which a user looks up by the
// kernel's own name in the driver's documentation.
std::string errno_name(int err);
