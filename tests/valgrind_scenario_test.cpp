// One whole session under valgrind's memcheck: query, programming, reading
// and verification at a real terminal, with no memory error and no leak.
// Skipped where valgrind is not installed, and in sanitizer builds (their
// binaries cannot run under it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/terminal_session.h"

namespace {

using namespace terminal_session;

bool valgrind_installed() {
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/valgrind").c_str(), X_OK) == 0) return true;
    return false;
}

TEST(Valgrind, AWholeSessionIsCleanUnderMemcheck) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build does not run under valgrind";
#endif
    if (!valgrind_installed()) GTEST_SKIP() << "valgrind is not installed";
    TerminalSession s;
    ASSERT_TRUE(s.dir.ok());
    write_bytes(s.file("img.bin"), image_bytes(0xBFC30000, 0x20, image_words(16)));
    const std::string log = s.file("memcheck.log");
    s.start("", {"valgrind", "--error-exitcode=1", "--leak-check=full", "--log-file=" + log});
    s.patience_ms = 120000; // memcheck runs the tool some fifty times slower
    s.key_after(BANNER + MENU, '2');
    s.key_after("Lectura QRY: OK\n" + MENU, '3');
    s.line_after("\nNombre del fichero: ", "img.bin");
    s.key_after("\nTodo ok ? [s/n]: ", 's');
    s.key_after("\nTerminado\n" + MENU, '4');
    s.line_after("\nDireccion de flash [hex]: ", "bfc30000");
    s.line_after("Longitud de Data word [hex]: ", "20");
    s.line_after("Nombre del fichero: ", "copia.bin");
    s.key_after("\nTodo ok ? [s/n]: ", 's');
    s.key_after(" segundos\n\n" + MENU, '7');
    s.line_after("\nNombre del fichero: ", "copia.bin");
    s.key_after("\nDireccion fin: BFC3001F\n\n" + MENU, '0');
    s.key_after(FAREWELL, 'x');
    int status = s.finish();
    Bytes report = file_bytes(log);
    EXPECT_EQ(status, 0) << "memcheck's report:\n" << std::string(report.begin(), report.end());
    // The copy holds what was programmed: the round trip went through.
    EXPECT_EQ(file_bytes(s.file("copia.bin")), image_bytes(0xBFC30000, 0x20, image_words(16)));
}

} // namespace
