// The cable by direct port I/O: the data register at BASE, the status
// register at BASE+1 (BASE+2, the control register, is granted with them
// but never written). Linux on x86 only; needs root or CAP_SYS_RAWIO.
#include "cable/cable.h"

#include <cerrno>

#include "cable/cable_failure.h"
#include "cable/port.h"
#include "host/program_end.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>

namespace {

unsigned direct_base = 0;

void direct_write(void *ctx, uint8_t value) { outb(value, static_cast<unsigned short>(*static_cast<unsigned *>(ctx))); }

uint8_t direct_read(void *ctx) { return inb(static_cast<unsigned short>(*static_cast<unsigned *>(ctx) + 1)); }

} // namespace

int open_direct_cable(unsigned base, std::string *error) {
    // The access right ends with the process; nothing to give back.
    if (ioperm(base, 3, 1) != 0) {
        int err = errno;
        DirectFailure why = err == EPERM    ? DirectFailure::PERMISSION
                            : err == ENOSYS ? DirectFailure::UNAVAILABLE
                                            : DirectFailure::OTHER;
        *error = direct_failure_text(base, why, errno_name(err));
        return EXIT_STATUS_FAILURE;
    }
    direct_base = base;
    port = PortBackend{direct_write, direct_read, &direct_base};
    return 0;
}

#else

int open_direct_cable(unsigned base, std::string *error) {
    *error = direct_failure_text(base, DirectFailure::NOT_X86, "");
    return EXIT_STATUS_FAILURE;
}

#endif
