/*
 * Runs the binary in a forked child while the constructor returns at once in the test. The pid
 * member records who still has to reap the child: while it is above 0 the destructor does, and
 * wait sets it to -1 once that is done.
 */
#include "tests/background_flashbox.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "tests/support/child_stop.h"
#include "tests/support/file_text.h"

BackgroundFlashbox::BackgroundFlashbox(const std::vector<std::string> &args, const std::string &err_path_,
                                       const std::string &out_path)
    : err_path(err_path_) {
    pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        int out = out_path.empty() ? null_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null_fd, 0);
        dup2(out, 1);
        dup2(err, 2);
        setsid();
        std::vector<std::string> all{FLASHBOX_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        // The pointers refer into the strings of all, which must not grow or change from here to
        // execv.
        for (auto &a : all) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails; _exit ends the child without running the exit handlers or
        // flushing the stdio buffers it inherited from the test.
        _exit(127);
    }
}

BackgroundFlashbox::~BackgroundFlashbox() {
    if (pid > 0) stop_child(pid, SIGKILL);
}

int BackgroundFlashbox::wait(int timeout_ms) {
    int status = wait_or_kill(pid, timeout_ms);
    pid = -1;
    return status;
}

std::string BackgroundFlashbox::err() const { return read_file(err_path); }
