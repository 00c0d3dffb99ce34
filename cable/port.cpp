#include "cable/port.h"

namespace {
void null_write(void *, uint8_t) {}
uint8_t null_read(void *) { return 0; }
} // namespace

PortBackend port{null_write, null_read, nullptr};

void install_null_port() { port = PortBackend{null_write, null_read, nullptr}; }
