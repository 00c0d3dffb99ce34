#include "host/errno_text.h"

#include <cstring>

const char *errno_symbol(int err) { return strerrorname_np(err); }
