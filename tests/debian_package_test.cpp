// install/check-deb on this build: cpack -G DEB, unpacked into a scratch
// root, and flashbox, its page and a job on the simulated receiver run from
// there (.ci/run runs the same after the tests).
#include <gtest/gtest.h>

#include <string>

#include "tests/program_run.h"

namespace {

TEST(DebianPackage, RunsFromAScratchRoot) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the plain build is packaged; sanitizer flags do not change the package";
#endif
    for (const char *tool : {"cpack", "dpkg-shlibdeps", "dpkg-deb", "man"})
        if (!program_installed(tool)) GTEST_SKIP() << tool << " is not installed (Debian: dpkg-dev man-db)";
    RunResult r = run_program({std::string(FLASHBOX_SOURCE_DIR) + "/install/check-deb", FLASHBOX_BUILD_DIR}, "",
                              240000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("package ok: flashbox_" FLASHBOX_PROJECT_VERSION "_"), std::string::npos) << r.out;
}

} // namespace
