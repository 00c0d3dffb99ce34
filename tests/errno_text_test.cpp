// The causes the tool prints after a failed system call are the user's
// words: Spanish, plain ASCII, never the C library's English text, for
// every error number the system has.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/errno_text.h"

namespace {

TEST(ErrnoText, EveryErrorNumberReadsInSpanishPlainAscii) {
    for (int err = 1; err < 134; ++err) {
        const char *text = errno_text_es(err);
        ASSERT_NE(text, nullptr) << err;
        ASSERT_GT(std::strlen(text), 0u) << err;
        for (const char *p = text; *p; ++p) ASSERT_TRUE(*p >= 0x20 && *p < 0x7f) << err << ": " << text;
        const char *english = strerrordesc_np(err);
        if (english) {
            EXPECT_STRNE(text, english) << "errno " << err << " printed in the C library's English";
        }
    }
}

struct Cause {
    int err;
    const char *text;
};

class ErrnoCause : public ::testing::TestWithParam<Cause> {};

// The ones a user meets with cables, files and OpenOCD.
TEST_P(ErrnoCause, SaysWhatHappened) { EXPECT_STREQ(errno_text_es(GetParam().err), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Causes, ErrnoCause,
                         ::testing::Values(Cause{ENODEV, "no existe ese dispositivo"},
                                           Cause{ENXIO, "no existe el dispositivo"},
                                           Cause{EISDIR, "es un directorio"}, Cause{ENOENT, "no existe"},
                                           Cause{EACCES, "permiso denegado"},
                                           Cause{ECONNREFUSED, "conexion rechazada"},
                                           Cause{EWOULDBLOCK, "recurso no disponible por ahora"},
                                           Cause{ENOTTY, "no es un terminal ni admite esa operacion"}));

} // namespace
